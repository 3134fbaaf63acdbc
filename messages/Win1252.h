#pragma once
// Windows-1252, the character set the authority's free-text fields are restricted to.
// Internal text is UTF-8; these helpers move between it and one byte per character.
#include <string>
#include <string_view>

namespace fiscal {

// UTF-8 text to Windows-1252 bytes. A character without a Windows-1252 byte, and every byte of an
// invalid UTF-8 sequence, becomes "?".
std::string Utf8ToWin1252(std::string_view utf8);

// Windows-1252 bytes to UTF-8 text. The five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same number.
std::string Win1252ToUtf8(std::string_view bytes);

// UTF-8 text reduced to what Windows-1252 can hold, still as UTF-8.
std::string ReduceToWin1252(std::string_view utf8);

// Bytes decoded as UTF-8; every invalid sequence becomes U+FFFD. Valid input comes out unchanged.
std::string SanitizeUtf8(std::string_view bytes);

}  // namespace fiscal
