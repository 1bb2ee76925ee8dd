/*
 * Plays out one call: it builds a parameter block filled with a filler byte and places a text
 * record at the fixed offset, pointing at a copy of the game's text. It runs the pre-hooks, reads
 * the text as the game function would, and runs the post-hooks. Finally it compares the buffer,
 * the block and the record with their starting state to report what the hooks changed. Utf16ToUtf8
 * turns UTF-16 text into UTF-8.
 */
#include "RichPresenceCall.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "GameString.h"

namespace {
constexpr unsigned char kFiller = 0xA5;

GameString ReadRecord(const unsigned char* block) {
    GameString record;
    std::memcpy(&record, block + kRichPresenceTextOffset, sizeof(record));
    return record;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        // Each range takes one to four bytes; 0xE9 becomes 0xC3 0xA9.
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
}  // namespace

RichPresenceResult CallRichPresence(const std::u16string& gameText,
                                    const std::function<void(bool post, void* params)>& runHooks) {
    // The game's buffer, allocated by the game with room to spare.
    std::vector<char16_t> gameBuffer(gameText.begin(), gameText.end());
    gameBuffer.push_back(u'\0');
    // The terminated text is kept for the later comparison, and 8 spare units follow it. For "abc"
    // the record gets a count of 4, terminator included, and a third field of 12.
    const std::vector<char16_t> original = gameBuffer;
    gameBuffer.resize(gameBuffer.size() + 8, u'\0');

    alignas(8) std::array<unsigned char, kRichPresenceBlockSize> block;
    block.fill(kFiller);
    const GameString gameRecord{gameBuffer.data(), static_cast<std::int32_t>(original.size()),
                                static_cast<std::int32_t>(gameBuffer.size())};
    std::memcpy(block.data() + kRichPresenceTextOffset, &gameRecord, sizeof(gameRecord));

    RichPresenceResult result;
    runHooks(false, block.data());

    // The game function: reads the text it was given, at most `count` units.
    const GameString given = ReadRecord(block.data());
    if (given.data != nullptr && given.count > 0) {
        const char16_t* begin = given.data;
        // Reading stops at the first null or after count units, whichever comes first, so a record
        // without a terminator is still read only within count.
        const char16_t* end = std::find(begin, begin + given.count, u'\0');
        result.received.assign(begin, end);
    }

    runHooks(true, block.data());

    result.gameTextIntact = std::equal(original.begin(), original.end(), gameBuffer.begin());
    for (std::size_t i = 0; i < block.size(); ++i) {
        // The record's own bytes are left out of this check, since the hooks may replace the
        // record.
        const bool inRecord = i >= kRichPresenceTextOffset && i < kRichPresenceTextOffset + sizeof(GameString);
        if (!inRecord && block[i] != kFiller) result.blockIntact = false;
    }
    const GameString after = ReadRecord(block.data());
    // A hook that put in its own text must restore the game's pointer or clear it; any other
    // pointer makes this false.
    result.recordReleased = after.data == nullptr || after.data == gameRecord.data;
    return result;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one is joined and both units are used: 0xD83D 0xDE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}
