// The presence text from a title and artists, widened for the game, and the
// two hooks around one call: the text keeps its bounds, the UTF-16 is well
// formed, and the post-hook frees what the pre-hook wrote.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "EngineWideString.h"
#include "FuzzHost.h"
#include "StatusImpl.h"
#include "StatusText.h"
#include "Utf16.h"
#include "spotify/SpotifyAPI.h"

namespace {
// True when every high surrogate (D800–DBFF) is directly followed by a low one (DC00–DFFF) and no
// low one stands alone: {D83D, DE00} passes, {DE00} or a trailing D83D fails.
bool WellFormed(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            // Skips the low half already checked.
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzHost();
    FuzzedDataProvider input(data, size);
    // The title takes a random-length prefix and the artists take the rest, so one input drives
    // both fields.
    const std::string title = input.ConsumeRandomLengthString();
    const std::string artists = input.ConsumeRemainingBytesAsString();

    const std::string text = BuildStatusText(title, artists);
    // c_str() stops at the title's first NUL, so text longer than 30 bytes must equal this
    // truncated form.
    const std::string shortForm = std::string("LT: ") + title.c_str();
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    FUZZ_CHECK(text.size() <= 30 || text == shortForm);
    const std::u16string wide = Utf8ToUtf16(text);
    FUZZ_CHECK(wide.size() <= text.size());
    FUZZ_CHECK(WellFormed(wide));

    // Static, so one status object and its SpotifyAPI carry over between inputs; the fields are
    // written under dataMutex.
    static auto spotify = std::make_shared<SpotifyAPI>();
    static auto status = std::make_shared<StatusImpl>(nullptr, spotify);
    {
        std::scoped_lock lock(spotify->dataMutex);
        spotify->displayCustomStatus = true;
        spotify->trackTitle = title;
        spotify->artists = artists;
    }
    // Zeroed, so the record read back holds only what the hook wrote.
    alignas(8) unsigned char block[32] = {};
    status->InjectStatusText(block);
    EngineWideString record;
    std::memcpy(&record, block + kPresenceTextOffset, sizeof record);
    // The count includes a terminator: a five-unit text gives 6.
    FUZZ_CHECK(record.data != nullptr && record.count == static_cast<std::int32_t>(wide.size()) + 1);
    FUZZ_CHECK(std::u16string(record.data, record.count - 1) == wide);
    status->ReleaseStatusText(block);
    std::memcpy(&record, block + kPresenceTextOffset, sizeof record);
    FUZZ_CHECK(record.data == nullptr);
    return 0;
}
