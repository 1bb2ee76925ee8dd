#pragma once
// What one save of LatestSave.json writes: a copy of the settings and of the
// client fields the file holds, taken under settingsMutex, and the folder.
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "OverlaySettings.h"

struct SettingsClientFields {
    std::string clientId;
    std::string clientSecret;
    std::string accessToken;
    std::string refreshToken;
    std::int64_t tokenExpiry = 0;
    bool displayCustomStatus = false;
};

struct SettingsSnapshot {
    std::filesystem::path folder;  // the data folder joined with "Melvory"
    OverlaySettings settings;
    SettingsClientFields client;
};

// What a load leaves for the saves, so that no save destroys what the load
// could not read: a file that did not parse is kept beside the new one, and a
// protected value that did not open is written back exactly as it was read
// until the user gives that value another content. Thread-safe.
class SettingsFileState {
public:
    enum Secret { kClientSecret, kAccessToken, kRefreshToken, kSecretCount };

    void MarkRejected();
    // `clearAtLoad`: the member's value when the protected text did not open.
    void KeepUnopened(Secret which, std::string text, std::string clearAtLoad);
    // The user dropped the tokens: their unopened texts go too.
    void ForgetTokens();

    // Writer side. True once per mark, until KeptRejected.
    bool RejectedPending();
    void KeptRejected();
    // The text to write for `clear`: the unopened one while `clear` is still
    // the value it was read over; empty when the value is to be protected anew.
    std::string UnopenedText(Secret which, const std::string& clear);

private:
    struct Unopened {
        std::string text;
        std::string clearAtLoad;
    };
    std::mutex mutex_;
    bool rejected_ = false;
    std::array<Unopened, kSecretCount> unopened_;
};
