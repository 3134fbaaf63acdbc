#pragma once
// The small text functions every field value of the fiscal messages passes through. Text is
// UTF-8 unless a parameter says "bytes".
#include <string>
#include <string_view>

#include "messages/DateTime.h"

namespace fiscal {

// Without leading and trailing blanks and control characters (bytes up to 0x20).
std::string_view Trim(std::string_view text);
std::string_view TrimRight(std::string_view text);
// ASCII letters put in upper case; other bytes unchanged.
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// The characters 0 to 9 of `text`, in order.
std::string KeepDigits(std::string_view text);
// `text` preceded by as many `fill` characters as make `n` characters; a text of `n` or more
// characters is cut to its first `n`. Characters are counted as UTF-8 code points.
std::string PadLeftTo(std::string_view text, int n, char fill);
// The decimal text of `value` through PadLeftTo with "0": IntToZeroPadded(7, 3) is "007",
// IntToZeroPadded(12345, 3) is "123".
std::string IntToZeroPadded(long long value, int n);

// "0" for n <= 0, else "0." followed by n zeros.
std::string DecimalMask(int n);
// `value` formatted by `mask` ("0" digit placeholders; "." marks the decimal position), without
// digit grouping, with `decimalChar` as separator. Ties round half away from zero on the value's
// shortest decimal form, so 2.675 gives "2.68" and -0.125 with "0.00" gives "-0.13".
std::string FormatDecimal(char decimalChar, std::string_view mask, double value);

// `value` as day, month, year, hour, minute and second fields. Format tokens: d dd m mm yy yyyy
// h hh n nn s ss z zzz ("m"/"mm" right after an hour token mean minutes); text in quotes and any
// other character is copied. An empty format means "dd/mm/yyyy hh:nn:ss". Never uses the
// process locale.
std::string DateTimeToDisplay(std::string_view format, TDateTime value);

// Printable ASCII: accented letters lose their accents, other characters outside ASCII (and
// control characters other than BS, LF, CR) become blanks.
std::string StripAccents(std::string_view text);

// Escaping (decode false): `bytes` is UTF-8 text, reduced to Windows-1252, with & < > " '
// escaped. Unescaping (decode true): `bytes` is decoded as UTF-8 (utf8 true, invalid sequences
// become U+FFFD) or as Windows-1252 (utf8 false), then the XML and common HTML entities are
// replaced. The result is UTF-8.
std::string ConvertXmlEntities(std::string_view bytes, bool decode, bool utf8);

// CR LF and CR become LF, then LF becomes `separator` (unless it is LF). A text that is blank
// after trimming is returned unchanged.
std::string ReplaceLineBreaks(std::string_view text, std::string_view separator);

// The filter of written field values: accents stripped (retirarAcentos), reduced to Windows-1252
// and escaped, runs of blanks collapsed (retirarEspacos), line breaks replaced by `quebraLinha`
// (substituirQuebras), and trimmed.
std::string FilterXmlText(bool retirarEspacos, std::string_view text, bool retirarAcentos,
                          bool substituirQuebras, std::string_view quebraLinha);

// Wire bytes to UTF-8 text: valid UTF-8 unchanged, each invalid sequence U+FFFD.
std::string DecodeUtf8OrAnsi(std::string_view bytes);

}  // namespace fiscal
