#include "SettingsSnapshot.h"

#include <utility>

void SettingsFileState::MarkRejected() {
    std::scoped_lock lock(mutex_);
    rejected_ = true;
}

void SettingsFileState::KeepUnopened(Secret which, std::string text, std::string clearAtLoad) {
    std::scoped_lock lock(mutex_);
    unopened_[which] = {std::move(text), std::move(clearAtLoad)};
}

void SettingsFileState::ForgetTokens() {
    std::scoped_lock lock(mutex_);
    unopened_[kAccessToken] = {};
    unopened_[kRefreshToken] = {};
}

bool SettingsFileState::RejectedPending() {
    std::scoped_lock lock(mutex_);
    return rejected_;
}

void SettingsFileState::KeptRejected() {
    std::scoped_lock lock(mutex_);
    rejected_ = false;
}

std::string SettingsFileState::UnopenedText(Secret which, const std::string& clear) {
    std::scoped_lock lock(mutex_);
    Unopened& kept = unopened_[which];
    if (kept.text.empty()) return {};
    // Once the value has changed the old text is gone for good, even if the
    // value later returns to what it was.
    if (clear != kept.clearAtLoad) kept = {};
    return kept.text;
}
