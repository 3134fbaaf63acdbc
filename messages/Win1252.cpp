/*
 * Converts text between UTF-8 and Windows-1252 one code point at a time. NextCodePoint is the one
 * strict UTF-8 decoder behind both Utf8ToWin1252 and SanitizeUtf8. On a bad sequence it consumes
 * only the first byte, so decoding starts again at the next byte and each bad byte is handled on
 * its own. kHigh serves both directions: Win1252ToUtf8 indexes it by byte, and ToWin1252Byte
 * searches it for the code point.
 */
#include "messages/Win1252.h"

#include <array>
#include <cstdint>

namespace fiscal {
namespace {

// Code points of the bytes 0x80-0x9F; the rest of Windows-1252 equals Latin-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// No decoded value reaches this, since valid results stop at U+10FFFF.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Reads one UTF-8 sequence at s[i]; advances i past it (one byte on an invalid sequence).
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // 0xC0 and 0xC1 are refused here because every two-byte form they begin is overlong; longer
  // forms are checked after decoding.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return kInvalid;
  }
  // A sequence cut short by the end of the text is invalid, and only its lead byte is consumed.
  if (i + len > s.size()) {
    ++i;
    return kInvalid;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are invalid.
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++i;
    return kInvalid;
  }
  i += len;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char ToWin1252Byte(char32_t cp) {
  // Code points 0x80-0x9F are not copied directly; they get a byte only when kHigh lists them.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (size_t k = 0; k < kHigh.size(); ++k) {
    if (kHigh[k] == cp) return static_cast<char>(0x80 + k);
  }
  // Any character with no Windows-1252 byte becomes '?'.
  return '?';
}

}  // namespace

std::string Utf8ToWin1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, i);
    out += cp == kInvalid ? '?' : ToWin1252Byte(cp);
  }
  return out;
}

std::string Win1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    AppendUtf8(out, b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : static_cast<char32_t>(b));
  }
  return out;
}

// The round trip keeps the text UTF-8 but turns each character with no Windows-1252 byte into '?';
// Latin-1 letters survive unchanged.
std::string ReduceToWin1252(std::string_view utf8) { return Win1252ToUtf8(Utf8ToWin1252(utf8)); }

std::string SanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t start = i;
    const char32_t cp = NextCodePoint(bytes, i);
    if (cp == kInvalid) {
      AppendUtf8(out, 0xFFFD);
    } else {
      // Valid sequences are copied from the input byte for byte, not re-encoded.
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace fiscal
