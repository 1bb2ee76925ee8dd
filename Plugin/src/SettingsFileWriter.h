#pragma once
// Writes one snapshot to LatestSave.json (format version 2) with the secrets
// protected, and logs the outcome: "Saved Settings!" for a file written, an
// Error line naming the file or folder that failed otherwise. Runs on the
// settings writer thread; takes no lock of the plugin.
#include "SettingsSnapshot.h"

void WriteSettingsFile(const SettingsSnapshot& snapshot, SettingsFileState& state) noexcept;
