#pragma once
#include <string>

#include "bakkesmod/sdk_export.h"

// The host console.
class PLUGINSDK_API CVarManagerWrapper {
public:
    // One console line.
    void log(const std::string& text);
    // Runs a console command ("openmenu Melvory", ...).
    void executeCommand(const std::string& command, bool log = true);
};
