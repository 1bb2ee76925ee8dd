#pragma once
#include <string>
#include <string_view>

// Decodes UTF-8 into UTF-16. Each malformed sequence (a stray continuation
// byte, a truncated or overlong sequence, a surrogate or a value past U+10FFFF)
// becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
