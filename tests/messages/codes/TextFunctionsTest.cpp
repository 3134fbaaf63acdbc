/*
 * Checks the text helpers used when writing fiscal XML: trimming, digit filtering, fixed-width
 * padding, decimal formatting, date display, accent removal, entity escaping and line-break
 * replacement. Widths are counted in UTF-8 characters, and text that Windows-1252 cannot hold
 * becomes a question mark. Several rows therefore pair a multi-byte input with its exact expected
 * bytes.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "messages/DateTime.h"
#include "messages/TextFunctions.h"

using namespace fiscal;

namespace {

TEST(TextFunctions, TrimRemovesBlanksAndControlCharacters) {
  // Control characters count as blanks, but the test shows that bytes of 0x80 and above do not.
  EXPECT_EQ(Trim(" \t\r\n a b \x01\r\n"), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\xC3\xA7"), "\xC3\xA7");  // bytes of accented letters are not blanks
  EXPECT_EQ(TrimRight("  a  "), "  a");
}

TEST(TextFunctions, KeepDigits) {
  EXPECT_EQ(KeepDigits("11.222.333/0001-81"), "11222333000181");
  EXPECT_EQ(KeepDigits("-5"), "5");
  EXPECT_EQ(KeepDigits("abc"), "");
  EXPECT_EQ(KeepDigits("\xD9\xA3"
                       "1"),
            "1");  // an Arabic-Indic digit is not 0-9
}

struct PadRow {
  const char* text;
  int n;
  char fill;
  const char* expected;
};

TEST(TextFunctions, PadLeftTo) {
  // Text longer than n keeps its first n characters, so the same call that pads also truncates; a
  // width of zero or less gives empty text.
  const PadRow rows[] = {
      {"7", 3, '0', "007"},
      {"123", 3, '0', "123"},
      {"12345", 3, '0', "123"},  // cut to the first n, not the last
      {"", 2, ' ', "  "},
      {"abc", 0, '0', ""},
      {"abc", -1, '0', ""},
      {"S\xC3\xA3o", 5, '*', "**S\xC3\xA3o"},  // characters, not bytes
      {"S\xC3\xA3o Paulo", 2, '*', "S\xC3\xA3"},
  };
  for (const auto& r : rows) EXPECT_EQ(PadLeftTo(r.text, r.n, r.fill), r.expected) << r.text;
}

TEST(TextFunctions, IntToZeroPadded) {
  EXPECT_EQ(IntToZeroPadded(7, 3), "007");
  EXPECT_EQ(IntToZeroPadded(12345, 3), "123");
  EXPECT_EQ(IntToZeroPadded(123, 9), "000000123");
  EXPECT_EQ(IntToZeroPadded(0, 2), "00");
  // The cut keeps the leading digits, so 2026 at width 2 becomes 20, not 26.
  EXPECT_EQ(IntToZeroPadded(2026, 2), "20");
}

TEST(TextFunctions, DecimalMask) {
  // A count of zero or less gives a mask with no decimal point.
  EXPECT_EQ(DecimalMask(-1), "0");
  EXPECT_EQ(DecimalMask(0), "0");
  EXPECT_EQ(DecimalMask(2), "0.00");
  EXPECT_EQ(DecimalMask(10), "0.0000000000");
}

struct DecimalRow {
  char sep;
  const char* mask;
  double value;
  const char* expected;
};

TEST(TextFunctions, FormatDecimal) {
  // Rounding works on the value's shortest decimal text. So 1.005, whose binary value lies just
  // below it, still rounds up, and 9.995 carries into a new integer digit. Leading zeros in the
  // mask set a minimum integer width, as 000.0 turns 5 into 005.0. Large values print in full
  // without an exponent.
  const DecimalRow rows[] = {
      {'.', "0.00", 4.0, "4.00"},
      {'.', "0.00", 1.5, "1.50"},
      {',', "0.00", 1.5, "1,50"},
      {'.', "0.00", 0.0, "0.00"},
      {'.', "0.00", 1234567.891, "1234567.89"},  // no digit grouping
      // Ties round half away from zero on the shortest decimal form of the value.
      {'.', "0.00", 2.675, "2.68"},
      {'.', "0.00", 0.125, "0.13"},
      {'.', "0.00", -0.125, "-0.13"},
      {'.', "0.00", 1.005, "1.01"},
      {'.', "0.00", 9.995, "10.00"},
      {'.', "0.00", 0.004, "0.00"},
      {'.', "0.00", 0.005, "0.01"},
      {'.', "0.00", -0.001, "0.00"},  // no negative zero
      {'.', "0", 2.5, "3"},
      {'.', "0", 0.4, "0"},
      {'.', "000.0", 5.0, "005.0"},
      {'.', "0.0000000000", 1e-10, "0.0000000001"},
      {'.', "0.000", 123.4564999, "123.456"},
      {'.', "0.00", 1e20, "100000000000000000000.00"},
      {'.', "0.00", 1e-300, "0.00"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(FormatDecimal(r.sep, r.mask, r.value), r.expected) << r.value << " " << r.mask;
  EXPECT_EQ(FormatDecimal('.', DecimalMask(2), 4.0), "4.00");
}

TEST(TextFunctions, DateTimeToDisplay) {
  // Each result converts to false when the date cannot be encoded, so both are checked before
  // being dereferenced.
  const auto dt = TDateTime::TryEncode(2021, 7, 21, 10, 15, 30);
  const auto early = TDateTime::TryEncode(2021, 7, 5, 8, 4, 9);
  ASSERT_TRUE(dt && early);
  // Format letters ignore case, single letters print without padding, mm means minutes right after
  // an hour, and text in single or double quotes is copied as it stands. An empty format gives
  // date and time with seconds, and the default value shows as the last day of 1899.
  EXPECT_EQ(DateTimeToDisplay("", *dt), "21/07/2021 10:15:30");
  EXPECT_EQ(DateTimeToDisplay("dd/mm/yyyy", *dt), "21/07/2021");
  EXPECT_EQ(DateTimeToDisplay("DD/MM/YYYY", *dt), "21/07/2021");
  EXPECT_EQ(DateTimeToDisplay("d/m/yy h:n:s", *early), "5/7/21 8:4:9");
  EXPECT_EQ(DateTimeToDisplay("hh:mm", *dt), "10:15");  // minutes after an hour
  EXPECT_EQ(DateTimeToDisplay("hh'h' dd/mm", *dt), "10h 21/07");
  EXPECT_EQ(DateTimeToDisplay("yyyy-mm-dd\"T\"hh:nn:ss", *dt), "2021-07-21T10:15:30");
  EXPECT_EQ(DateTimeToDisplay("", TDateTime()), "30/12/1899 00:00:00");
}

struct TextRow {
  const char* name;
  const char* input;
  const char* expected;
};

TEST(TextFunctions, StripAccents) {
  // Tab and delete become blanks while carriage return, line feed and backspace stay. Signs with
  // no plain letter become a blank, and characters outside Windows-1252 or invalid bytes become a
  // question mark.
  const TextRow rows[] = {
      {"Portuguese", "S\xC3\xA3o Jo\xC3\xA3o", "Sao Joao"},
      {"Cedilla", "A\xC3\xA7\xC3\xA3o \xC3\x87", "Acao C"},
      {"OrdinalIndicator", "1\xC2\xAA", "1 "},
      {"Degree", "30\xC2\xB0", "30 "},
      {"Tab", "a\tb", "a b"},
      {"LineBreaksKept", "a\r\nb", "a\r\nb"},
      {"Backspace", "a\bb", "a\bb"},
      {"Delete", "a\x7F", "a "},
      {"Euro",
       "\xE2\x82\xAC"
       "5",
       " 5"},
      {"NotInWin1252", "\xE6\x97\xA5", "?"},
      {"InvalidUtf8", "a\xFF", "a?"},
      {"Slashes", "\xC3\x98\xC3\xB8\xC3\xB7\xC3\x97", "00/x"},
      {"Thorn", "\xC3\x9E\xC3\xBE\xC3\x9F\xC3\xBF", "bbBy"},
      {"Eth", "\xC3\x90\xC3\xB0", "Do"},
  };
  for (const auto& r : rows) EXPECT_EQ(StripAccents(r.input), r.expected) << r.name;
}

TEST(TextFunctions, StripAccentsTableCoversEveryUpperByte) {
  // Every byte from 0xC0 becomes an ASCII letter, digit or slash.
  for (int b = 0xC0; b <= 0xFF; ++b) {
    // The two-byte UTF-8 form of code point b: for b = 0xE3 the bytes are 0xC0 | 3 = 0xC3 and 0x80
    // | 0x23 = 0xA3.
    const std::string utf8 = {static_cast<char>(0xC0 | (b >> 6)),
                              static_cast<char>(0x80 | (b & 0x3F))};
    const std::string out = StripAccents(utf8);
    ASSERT_EQ(out.size(), 1u) << b;
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(out[0])) || out[0] == '/') << b;
  }
}

TEST(TextFunctions, EscapingReducesToWin1252AndEscapesInOrder) {
  // The ampersand is escaped first, so text that already looks like an entity is escaped again
  // rather than kept; characters Windows-1252 can hold pass through unescaped.
  EXPECT_EQ(ConvertXmlEntities("a&b<c>\"d'", false, true), "a&amp;b&lt;c&gt;&quot;d&#39;");
  EXPECT_EQ(ConvertXmlEntities("&amp;", false, true), "&amp;amp;");
  EXPECT_EQ(ConvertXmlEntities("A\xC3\xA7\xC3\xA3o \xE2\x82\xAC", false, true),
            "A\xC3\xA7\xC3\xA3o \xE2\x82\xAC");
  EXPECT_EQ(ConvertXmlEntities("\xE6\x97\xA5", false, true), "?");
}

TEST(TextFunctions, Unescaping) {
  // Doubly escaped text is decoded fully in one call. Named entities are case-sensitive, and an
  // unknown one or one without its semicolon is left as it is.
  const TextRow rows[] = {
      {"Basic", "a&amp;b&lt;c&gt;&quot;&#39;&apos;", "a&b<c>\"''"},
      {"DoublyEscaped", "&amp;lt;", "<"},
      {"Accents", "&ccedil;&atilde;o &Aacute;&Uuml;", "\xC3\xA7\xC3\xA3o \xC3\x81\xC3\x9C"},
      {"CaseSensitive", "&AMP; &Ccedil;", "&AMP; \xC3\x87"},
      {"UnknownEntity", "&nbsp;&eacute", "&nbsp;&eacute"},
      {"InvalidUtf8", "a\xE7z", "a\xEF\xBF\xBDz"},
      {"Empty", "", ""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ConvertXmlEntities(r.input, true, true), r.expected) << r.name;
  // Without the UTF-8 flag the bytes are Windows-1252.
  EXPECT_EQ(ConvertXmlEntities("a\xE7\x80&amp;", true, false), "a\xC3\xA7\xE2\x82\xAC&");
}

TEST(TextFunctions, ReplaceLineBreaks) {
  // Each CRLF, lone CR and lone LF becomes one separator, and an empty separator simply removes
  // the breaks. Text made only of blanks and breaks is returned untouched.
  EXPECT_EQ(ReplaceLineBreaks("a\r\nb\rc\nd", ";"), "a;b;c;d");
  EXPECT_EQ(ReplaceLineBreaks("a\r\nb\rc\nd", ""), "abcd");
  EXPECT_EQ(ReplaceLineBreaks("a\r\nb\rc", "\n"), "a\nb\nc");
  EXPECT_EQ(ReplaceLineBreaks("a\r\nb", "<br/>"), "a<br/>b");
  EXPECT_EQ(ReplaceLineBreaks(" \r\n ", ";"), " \r\n ");  // blank text is left alone
  EXPECT_EQ(ReplaceLineBreaks("\n\r", "|"), "\n\r");
}

TEST(TextFunctions, FilterXmlText) {
  // The first argument removes accents, the third collapses runs of blanks and the fourth replaces
  // line breaks with the separator. In every case shown the text is also trimmed and escaped.
  EXPECT_EQ(FilterXmlText(true, "  Rua  A &   B\r\nfundos  ", true, true, ";"),
            "Rua A &amp; B;fundos");
  EXPECT_EQ(FilterXmlText(true, "Jo\xC3\xA3o  d'Ajuda", true, true, ";"), "Joao d&#39;Ajuda");
  EXPECT_EQ(FilterXmlText(false, "Jo\xC3\xA3o  <x>", false, false, ""), "Jo\xC3\xA3o  &lt;x&gt;");
  EXPECT_EQ(FilterXmlText(true, "a\r\nb", true, false, ";"), "a\r\nb");
  EXPECT_EQ(FilterXmlText(true, "\xE6\x97\xA5", false, false, ""), "?");
  // Line breaks removed by an empty separator; blanks collapse before breaks are replaced.
  EXPECT_EQ(FilterXmlText(true, "a \r\n b", false, true, ""), "a  b");
  EXPECT_EQ(FilterXmlText(true, "\t x \t", false, false, ""), "x");
}

TEST(TextFunctions, DecodeUtf8OrAnsi) {
  // Valid UTF-8 passes through, a truncated sequence becomes the replacement character, and an
  // embedded zero byte is kept, which the explicit length of 3 makes possible.
  EXPECT_EQ(DecodeUtf8OrAnsi(""), "");
  EXPECT_EQ(DecodeUtf8OrAnsi("Inutiliza\xC3\xA7\xC3\xA3o"), "Inutiliza\xC3\xA7\xC3\xA3o");
  EXPECT_EQ(DecodeUtf8OrAnsi("a\xC3"), "a\xEF\xBF\xBD");
  EXPECT_EQ(DecodeUtf8OrAnsi(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
