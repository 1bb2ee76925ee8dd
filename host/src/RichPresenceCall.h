#pragma once
// One call of the game's SetRichPresence, as the game makes it: a parameter
// block holding the game's text at byte offset 8, the pre-hooks, the game
// function reading the text, the post-hooks.
#include <functional>
#include <string>

inline constexpr const char* kRichPresenceFunction =
    "Function OnlineSubsystemEOS.OnlinePlayerInterfaceEOS.SetRichPresence";
inline constexpr std::size_t kRichPresenceTextOffset = 8;
inline constexpr std::size_t kRichPresenceBlockSize = 48;

struct RichPresenceResult {
    std::u16string received;      // what the game function read
    bool gameTextIntact = true;   // the game's own buffer came back unchanged
    bool blockIntact = true;      // no byte outside the record was written
    bool recordReleased = true;   // after the post-hooks the record is the game's again, or empty
};

// `runHooks(post, params)` runs the pre-hooks (post false) or post-hooks.
RichPresenceResult CallRichPresence(const std::u16string& gameText,
                                    const std::function<void(bool post, void* params)>& runHooks);

// Decodes UTF-16 (lone surrogates become U+FFFD) into UTF-8.
std::string Utf16ToUtf8(const std::u16string& text);
