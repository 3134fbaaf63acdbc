/*
 * Implements the text helpers that field values pass through: trimming, ASCII case folding, digit
 * filtering, code-point-aware left padding, decimal and date formatting, accent stripping and XML
 * escaping. Character-set work goes to the Windows-1252 helpers. Escaping first reduces text to
 * what that set can hold and then replaces markup characters. Unescaping first decodes the bytes
 * as UTF-8 or Windows-1252 and then replaces the kEntities names in table order. FilterXmlText
 * runs its steps in a fixed order: strip accents, escape, collapse blanks, replace line breaks,
 * trim. Blanks produced by stripping are therefore collapsed and trimmed too.
 */
#include "messages/TextFunctions.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "messages/Win1252.h"

namespace fiscal {
namespace {

// Every byte up to 0x20 is blank, so tabs, CR, LF and other control bytes are trimmed along with
// spaces. Bytes of 0x80 and above are never blank, so UTF-8 sequences are never trimmed into.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Only a-z change, so the bytes of a multibyte UTF-8 character are never altered by case folding.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Bytes of the form 10xxxxxx continue a sequence; PadLeftTo skips them to count code points
// instead of bytes.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Every occurrence of `from` in `text` replaced by `to`, scanning left to right once.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    // The search resumes after each match, so matches never overlap and inserted `to` text is
    // never searched again: replacing "aa" with "b" in "aaa" gives "ba".
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The letters that the accented Windows-1252 bytes 0xC0-0xFF lose their accents to.
constexpr std::string_view kAccentless =
    "AAAAAAACEEEEIIII"   // C0-CF
    "DNOOOOOx0UUUUYbB"   // D0-DF
    "aaaaaaaceeeeiiii"   // E0-EF
    "onooooo/0uuuuyby";  // F0-FF

// One entity name and the UTF-8 text that replaces it when unescaping.
struct Entity {
  std::string_view name;
  std::string_view text;  // UTF-8
};

// Unescaped in this order; "&amp;" first, so a doubly escaped sequence is unescaped twice.
constexpr std::array<Entity, 32> kEntities = {{
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
    {"&aacute;", "\xC3\xA1"},
    {"&Aacute;", "\xC3\x81"},
    {"&acirc;", "\xC3\xA2"},
    {"&Acirc;", "\xC3\x82"},
    {"&atilde;", "\xC3\xA3"},
    {"&Atilde;", "\xC3\x83"},
    {"&agrave;", "\xC3\xA0"},
    {"&Agrave;", "\xC3\x80"},
    {"&eacute;", "\xC3\xA9"},
    {"&Eacute;", "\xC3\x89"},
    {"&ecirc;", "\xC3\xAA"},
    {"&Ecirc;", "\xC3\x8A"},
    {"&iacute;", "\xC3\xAD"},
    {"&Iacute;", "\xC3\x8D"},
    {"&oacute;", "\xC3\xB3"},
    {"&Oacute;", "\xC3\x93"},
    {"&otilde;", "\xC3\xB5"},
    {"&Otilde;", "\xC3\x95"},
    {"&ocirc;", "\xC3\xB4"},
    {"&Ocirc;", "\xC3\x94"},
    {"&uacute;", "\xC3\xBA"},
    {"&Uacute;", "\xC3\x9A"},
    {"&uuml;", "\xC3\xBC"},
    {"&Uuml;", "\xC3\x9C"},
    {"&ccedil;", "\xC3\xA7"},
    {"&Ccedil;", "\xC3\x87"},
    {"&apos;", "'"},
}};

// Adds one to a string of decimal digits ("" counts as 0).
void IncrementDigits(std::string& digits) {
  // Carries from the right: "129" becomes "130". When every digit was 9, all of them are zeroed
  // and a 1 is put in front, so "99" becomes "100" and "" becomes "1".
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

// Zero-pads on the left up to `width` but never cuts, so a four-digit value with width 2 keeps all
// four digits; 16 bytes hold any int with its sign.
void AppendNumber(std::string& out, int value, int width) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  const std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
  for (int k = static_cast<int>(digits.size()); k < width; ++k) out += '0';
  out.append(digits);
}

}  // namespace

// Returns a view into `text`, valid only while the caller's text lives.
std::string_view Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string_view TrimRight(std::string_view text) {
  std::size_t e = text.size();
  while (e > 0 && IsBlank(text[e - 1])) --e;
  return text.substr(0, e);
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

// Folding keeps the byte length, so texts of different lengths are never equal.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

std::string KeepDigits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// When the count reaches n at the start of a further character, the text is cut before that
// character, so a multibyte character is never split. With n=3, "ação" becomes "açã" and "7" with
// fill '0' becomes "007".
std::string PadLeftTo(std::string_view text, int n, char fill) {
  // A width of zero or less yields an empty string whatever the text.
  if (n <= 0) return {};
  const auto want = static_cast<std::size_t>(n);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsUtf8Continuation(text[i])) continue;
    if (chars == want) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(want - chars, fill) + std::string(text);
}

std::string IntToZeroPadded(long long value, int n) {
  return PadLeftTo(std::to_string(value), n, '0');
}

std::string DecimalMask(int n) { return n <= 0 ? "0" : "0." + std::string(n, '0'); }

std::string FormatDecimal(char decimalChar, std::string_view mask, double value) {
  const std::size_t point = mask.find('.');
  int minInt = 0, decimals = 0;
  // Each '0' before the point, or anywhere in a mask without one, adds a minimum integer digit;
  // each '0' after it adds a decimal place; other characters are ignored. "0.00" gives minInt 1
  // and decimals 2.
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i] == '0') (point == std::string_view::npos || i < point ? minInt : decimals)++;

  char buf[64];
  // The shortest text that reads back as `value`: digits d1.d2d3... and a decimal exponent.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // Infinity and NaN come back in the library's spelling, with no mask or separator applied.
  if (!std::isfinite(value)) return std::string(sci);
  bool negative = false;
  if (!sci.empty() && sci.front() == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  const std::size_t ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos))
    if (c != '.') digits += c;
  // For 2.675 the scientific text is "2.675e+00", giving digits "2675" and exponent 0.
  const int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());

  // Digits of |value| x 10^decimals, rounded half away from zero.
  const long long keep = static_cast<long long>(exponent) + 1 + decimals;
  std::string scaled;
  // keep counts the leading digits down to the last decimal place. For 2.675 with two decimals,
  // keep = 0+1+2 = 3, so scaled is "267"; the next digit is 5, so it becomes "268". For 0.005,
  // keep is 0: the empty scaled is incremented to "1", which prints as "0.01". A negative keep
  // leaves scaled empty, meaning zero.
  if (keep >= static_cast<long long>(digits.size())) {
    scaled = digits + std::string(static_cast<std::size_t>(keep) - digits.size(), '0');
  } else if (keep >= 0) {
    scaled = digits.substr(0, static_cast<std::size_t>(keep));
    if (digits[static_cast<std::size_t>(keep)] >= '5') IncrementDigits(scaled);
  }
  // Dropping leading zeros shows whether the value rounded to nothing. -0.001 with "0.00" is then
  // printed "0.00", without a minus sign.
  const std::size_t start = scaled.find_first_not_of('0');
  scaled = start == std::string::npos ? std::string() : scaled.substr(start);
  const bool isZero = scaled.empty();

  const std::size_t width = static_cast<std::size_t>(decimals) + static_cast<std::size_t>(minInt);
  // Pads to minInt integer digits plus every decimal digit: 0.068 with "0.000" has scaled "68",
  // padded to "0068", giving "0.068".
  if (scaled.size() < width) scaled.insert(0, width - scaled.size(), '0');
  std::string out = negative && !isZero ? "-" : "";
  // Everything before the last `decimals` digits is the integer part, which may be longer than
  // minInt: 12345.6 with "0.0" gives "12345.6".
  const std::size_t intLen = scaled.size() - static_cast<std::size_t>(decimals);
  out.append(scaled, 0, intLen);
  if (decimals > 0) {
    out += decimalChar;
    out.append(scaled, intLen, std::string::npos);
  }
  return out;
}

// Reads the format once. A quoted run is copied without its quotes; an unclosed quote copies to
// the end. Each run of one repeated letter, in either case, is a single token.
std::string DateTimeToDisplay(std::string_view format, TDateTime value) {
  if (format.empty()) format = "dd/mm/yyyy hh:nn:ss";
  const TDateTime::Fields f = value.Decode();
  std::string out;
  bool afterHour = false;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = format.find(c, i + 1);
      const std::size_t end = close == std::string_view::npos ? format.size() : close;
      out.append(format.substr(i + 1, end - i - 1));
      i = end == format.size() ? end : end + 1;
      continue;
    }
    const char u = UpperAscii(c);
    std::size_t run = 1;
    while (i + run < format.size() && UpperAscii(format[i + run]) == u) ++run;
    // Runs of two or more letters zero-pad to two digits, so "ddd" prints like "dd".
    const int width = run >= 2 ? 2 : 1;
    // "m" means minutes only as the next field after an hour.
    const bool minutes = afterHour;
    // Only the seven field letters update the flag, so separators are skipped over: in "hh:mm" the
    // "mm" prints minutes, in "dd/mm" the month.
    if (u == 'D' || u == 'M' || u == 'Y' || u == 'H' || u == 'N' || u == 'S' || u == 'Z')
      afterHour = u == 'H';
    switch (u) {
      case 'D':
        AppendNumber(out, f.day, width);
        break;
      case 'M':
        AppendNumber(out, minutes ? f.minute : f.month, width);
        break;
      case 'Y':
        // One or two y's give the year modulo 100 on two digits; three or more give the year
        // padded to four.
        if (run <= 2) {
          AppendNumber(out, f.year % 100, 2);
        } else {
          AppendNumber(out, f.year, 4);
        }
        break;
      case 'H':
        AppendNumber(out, f.hour, width);
        break;
      case 'N':
        AppendNumber(out, f.minute, width);
        break;
      case 'S':
        AppendNumber(out, f.second, width);
        break;
      case 'Z':
        // Only a run of three or more pads milliseconds, to three digits; "z" and "zz" both print
        // unpadded.
        AppendNumber(out, f.millisecond, run >= 3 ? 3 : 1);
        break;
      default:
        // Any other run, such as "/", ":" or an unknown letter, is copied as written.
        out.append(format.substr(i, run));
        break;
    }
    i += run;
  }
  return out;
}

// Works on Windows-1252 bytes, so a character outside that set is already '?' here. Every byte
// from 0xC0 up is mapped through kAccentless, whose letters are all printable ASCII. Bytes
// 0x80-0xBF fall to blanks.
std::string StripAccents(std::string_view text) {
  std::string bytes = Utf8ToWin1252(text);
  for (char& c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0xC0) b = static_cast<unsigned char>(kAccentless[b - 0xC0]);
    const bool kept = b == 8 || b == 10 || b == 13 || (b >= 32 && b <= 126);
    c = kept ? static_cast<char>(b) : ' ';
  }
  return bytes;
}

std::string ConvertXmlEntities(std::string_view bytes, bool decode, bool utf8) {
  if (!decode) {
    // Characters Windows-1252 lacks become '?' before escaping; the escaped result is still UTF-8.
    const std::string text = ReduceToWin1252(bytes);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          // Written numerically; unescaping accepts both "&#39;" and "&apos;".
          out += "&#39;";
          break;
        default:
          out += c;
      }
    }
    return out;
  }
  std::string text = utf8 ? DecodeUtf8OrAnsi(bytes) : Win1252ToUtf8(bytes);
  for (const auto& e : kEntities)
    if (text.find(e.name) != std::string::npos) text = ReplaceAll(text, e.name, e.text);
  return text;
}

std::string ReplaceLineBreaks(std::string_view text, std::string_view separator) {
  if (Trim(text).empty()) return std::string(text);
  // CR LF is collapsed before lone CR, so a Windows break becomes one separator, not two.
  std::string out = ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\r", "\n");
  if (separator != "\n") out = ReplaceAll(out, "\n", separator);
  return out;
}

std::string FilterXmlText(bool retirarEspacos, std::string_view text, bool retirarAcentos,
                          bool substituirQuebras, std::string_view quebraLinha) {
  std::string out = retirarAcentos ? StripAccents(text) : std::string(text);
  // Escaping runs before line-break replacement, so the separator itself is inserted unescaped.
  out = ConvertXmlEntities(out, false, true);
  if (retirarEspacos) {
    std::string collapsed;
    collapsed.reserve(out.size());
    for (char c : out)
      if (c != ' ' || collapsed.empty() || collapsed.back() != ' ') collapsed += c;
    out = std::move(collapsed);
  }
  if (substituirQuebras) out = ReplaceLineBreaks(out, quebraLinha);
  // Trim returns a view into `out`, so it is copied into the result before `out` is destroyed.
  return std::string(Trim(out));
}

// Bytes that are not valid UTF-8 are not decoded as Windows-1252; every byte that does not start a
// valid sequence becomes U+FFFD.
std::string DecodeUtf8OrAnsi(std::string_view bytes) { return SanitizeUtf8(bytes); }

}  // namespace fiscal
