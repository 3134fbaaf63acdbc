/*
 * Exercises TLeitor, a text reader that cuts named groups out of an XML string into numbered
 * levels and then reads typed values and attributes from the current group. It also covers
 * TValorLido, the value that rCampo returns. Level 0 is the loaded text (Arquivo). rExtrai(n,
 * name) searches level n-1 and stores its result both at level n and as Grupo, which rCampo and
 * rAtributo then read. A group must therefore be extracted, or set with SetGrupo, before fields
 * are read. The cases pin down missing, unclosed and nested groups, namespace prefixes, number and
 * date formats, entity unescaping, and hostile or very large inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "messages/Exceptions.h"
#include "messages/Leitor.h"

using namespace fiscal;

namespace {

// Builds a reader over a whole text, which rExtrai then searches as level 0.
TLeitor WithText(std::string text) {
  TLeitor l;
  l.SetArquivo(std::move(text));
  return l;
}

// Builds a reader whose current group is set directly, skipping extraction, so rCampo and
// rAtributo can be checked on their own.
TLeitor WithGroup(std::string group) {
  TLeitor l;
  l.SetGrupo(std::move(group));
  return l;
}

// value() unwraps the encoded result, so callers must pass a valid calendar date and time.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return TDateTime::TryEncode(y, mo, d, h, mi, s).value();
}

// ---- Group extraction ----

TEST(LeitorExtrai, FirstGroupWithAttributes) {
  auto l = WithText("<x><a n=\"1\"><b>1</b></a><a><b>2</b></a></x>");
  EXPECT_EQ(l.rExtrai(1, "a"), "<a n=\"1\"><b>1</b></a>");
  // Extraction at level 1 stores the same text as Grupo and as Nivel(1), while Nivel(0) stays the
  // loaded text.
  EXPECT_EQ(l.Grupo(), "<a n=\"1\"><b>1</b></a>");
  EXPECT_EQ(l.Nivel(1), l.Grupo());
  EXPECT_EQ(l.Nivel(0), l.Arquivo());
}

TEST(LeitorExtrai, ItemSkipsEarlierGroups) {
  auto l = WithText("<a>1</a><a>2</a><a>3</a>");
  // The fourth argument picks the n-th occurrence: item 2 skips the first group, and item 4 of
  // three yields empty and also clears Grupo.
  EXPECT_EQ(l.rExtrai(1, "a", "", 2), "<a>2</a>");
  EXPECT_EQ(l.rExtrai(1, "a", "", 3), "<a>3</a>");
  EXPECT_EQ(l.rExtrai(1, "a", "", 4), "");
  EXPECT_EQ(l.Grupo(), "");
}

TEST(LeitorExtrai, ClosingNameMayDiffer) {
  auto l = WithText("<det nItem=\"1\"><x/></detEnd>");
  // The third argument names the closing tag, and blanks around it do not stop the match.
  EXPECT_EQ(l.rExtrai(1, "det", " detEnd "), "<det nItem=\"1\"><x/></detEnd>");
}

TEST(LeitorExtrai, NestedLevelsReadFromTheLevelAbove) {
  auto l = WithText("<r><g><h>x</h></g></r><h>outside</h>");
  // Level 2 is searched inside level 1, not inside the whole text, so the later <h>outside</h> is
  // never reached.
  ASSERT_EQ(l.rExtrai(1, "g"), "<g><h>x</h></g>");
  EXPECT_EQ(l.rExtrai(2, "h"), "<h>x</h>");
  EXPECT_EQ(l.Nivel(2), "<h>x</h>");
  EXPECT_EQ(l.Nivel(1), "<g><h>x</h></g>");
}

TEST(LeitorExtrai, SameNameNestedEndsAtTheFirstClosingTag) {
  auto l = WithText("<a><a>in</a>out</a>");
  // There is no depth counting: the inner </a> closes the outer <a>, and "out</a>" is left behind.
  EXPECT_EQ(l.rExtrai(1, "a"), "<a><a>in</a>");
}

TEST(LeitorExtrai, TrailingBlanksAreRemoved) {
  auto l = WithText("<a>x</a>  \r\n");
  // Blanks and line breaks after the closing tag are not part of the result.
  EXPECT_EQ(l.rExtrai(1, "a"), "<a>x</a>");
}

TEST(LeitorExtrai, MissingGroupEmptiesGrupoAndKeepsTheLevel) {
  auto l = WithText("<a><cStat>102</cStat></a>");
  ASSERT_FALSE(l.rExtrai(1, "a").empty());
  // A failed search empties Grupo but leaves the earlier level 1 intact. Later fields are read
  // from the empty Grupo, so cStat reads as empty text and 0 even though level 1 has it.
  EXPECT_EQ(l.rExtrai(1, "b"), "");
  EXPECT_EQ(l.Grupo(), "");
  EXPECT_EQ(l.Nivel(1), "<a><cStat>102</cStat></a>");
  EXPECT_EQ(l.rCampo(tcStr, "cStat").AsString(), "");
  EXPECT_EQ(l.rCampo(tcInt, "cStat").AsInteger(), 0);
}

TEST(LeitorExtrai, ClosingTagBeforeTheStartFindsNothing) {
  // When the first closing tag lies before the start tag, the result is empty even though a
  // complete <a>x</a> follows.
  auto l = WithText("</a><a>x</a>");
  EXPECT_EQ(l.rExtrai(1, "a"), "");
}

TEST(LeitorExtrai, UnclosedGroupRunsToTheEnd) {
  // Without a closing tag the group runs to the end of the text, trailing blanks trimmed.
  auto l = WithText("<x><a>no end  ");
  EXPECT_EQ(l.rExtrai(1, "a"), "<a>no end");
}

TEST(LeitorExtrai, NameIsNotMatchedAsAPrefixOfAnother) {
  auto l = WithText("<retInutNFe><infInut/></retInutNFe>");
  // A name must stand whole after '<' or a namespace prefix, so neither spelling matches as the
  // tail of retInutNFe.
  EXPECT_EQ(l.rExtrai(1, "inutNFe"), "");
  EXPECT_EQ(l.rExtrai(1, "InutNFe"), "");
}

TEST(LeitorExtrai, NamespacePrefixOnEveryElement) {
  auto l = WithText("<ns2:r xmlns:ns2=\"u\"><ns2:g a=\"1\"><ns2:v>7</ns2:v></ns2:g></ns2:r>");
  // A "prefix:" before the element name is accepted by extraction, fields and attributes alike,
  // and the extracted text keeps the prefixes as written.
  EXPECT_EQ(l.rExtrai(1, "g"), "<ns2:g a=\"1\"><ns2:v>7</ns2:v></ns2:g>");
  EXPECT_EQ(l.rCampo(tcInt, "v").AsInteger(), 7);
  EXPECT_EQ(l.rAtributo("a"), "1");
  EXPECT_EQ(l.rExtrai(1, "v"), "<ns2:v>7</ns2:v>");
}

TEST(LeitorExtrai, LevelsOutOfRangeGiveNothing) {
  auto l = WithText("<a>x</a>");
  // Level 0, level 11, negative levels and an empty name all give empty, and Nivel(11) reads as
  // empty.
  EXPECT_EQ(l.rExtrai(0, "a"), "");
  EXPECT_EQ(l.rExtrai(11, "a"), "");
  EXPECT_EQ(l.rExtrai(-3, "a"), "");
  EXPECT_EQ(l.rExtrai(1, ""), "");
  EXPECT_EQ(l.Nivel(11), "");
}

// ---- Field reading ----

TEST(LeitorCampo, NameIsComparedWithoutCaseAndContentKeptAsWritten) {
  auto l = WithGroup("<r><CSTAT> 102 </CSTAT><xMotivo>Lote Processado</xMotivo></r>");
  // Tag names match without regard to case, and the content is trimmed, so " 102 " reads as "102".
  EXPECT_EQ(l.rCampo(tcStr, "cStat").AsString(), "102");
  EXPECT_EQ(l.rCampo(tcStr, "XMOTIVO").AsString(), "Lote Processado");
}

TEST(LeitorCampo, StartTagWithAttributes) {
  auto l = WithGroup("<r><infInut Id=\"ID1\">conteudo</infInut></r>");
  EXPECT_EQ(l.rCampo(tcStr, "infInut").AsString(), "conteudo");
}

TEST(LeitorCampo, AbsentFieldsAreEmptyOrZero) {
  auto l = WithGroup("<r><cStat>102</cStat></r>");
  // An absent field reads as the zero of its type: empty text, integer 0, a zero date or 0.0.
  EXPECT_EQ(l.rCampo(tcStr, "nProt").AsString(), "");
  EXPECT_EQ(l.rCampo(tcInt, "nProt").AsInteger(), 0);
  EXPECT_TRUE(l.rCampo(tcDatHor, "dhRecbto").AsDateTime().IsZero());
  EXPECT_EQ(l.rCampo(tcDe2, "vNF").AsFloat(), 0.0);
}

TEST(LeitorCampo, StopTagLimitsTheSearch) {
  auto l = WithGroup("<r><a>1</a><stop>x</stop><b>2</b></r>");
  // The third argument is a stop tag: only the text before it is searched, so b, which follows
  // <stop>, is not found.
  EXPECT_EQ(l.rCampo(tcStr, "a", "stop").AsString(), "1");
  EXPECT_EQ(l.rCampo(tcStr, "b", "stop").AsString(), "");
  // A stop tag that is absent does not limit anything.
  EXPECT_EQ(l.rCampo(tcStr, "b", "none").AsString(), "2");
}

TEST(LeitorCampo, StartWithoutEndGivesEmpty) {
  auto l = WithGroup("<r><a>1<b>2</b>");
  // A start tag with no matching end tag gives empty content rather than the rest of the text.
  EXPECT_EQ(l.rCampo(tcStr, "a").AsString(), "");
}

TEST(LeitorCampo, EspIsNotUnescaped) {
  auto l = WithGroup("<r><v>a&amp;b</v></r>");
  // tcEsp returns the content without entity unescaping, while tcStr turns &amp; into &.
  EXPECT_EQ(l.rCampo(tcEsp, "v").AsString(), "a&amp;b");
  EXPECT_EQ(l.rCampo(tcStr, "v").AsString(), "a&b");
}

struct NumberRow {
  const char* content;
  TpcnTipoCampo tipo;
  // Compared as an int for tcInt and within 1e-9 otherwise.
  double expected;
};

TEST(LeitorCampo, Numbers) {
  // For tcInt the sign is dropped ("-5" gives 5) and dots are removed ("1.234" gives 1234), while
  // non-numeric text or a value past 32 bits gives 0. For decimal types the last '.' or ',' is the
  // decimal mark and earlier ones are dropped, so "1.234,56" and "1,234.56" both give 1234.56, and
  // "1.2.3" gives 12.3.
  const NumberRow rows[] = {
      {"102", tcInt, 102},
      {"-5", tcInt, 5},
      {"1.234", tcInt, 1234},
      {"abc", tcInt, 0},
      {"", tcInt, 0},
      {"99999999999", tcInt, 0},  // beyond 32 bits
      {"1.5", tcDe2, 1.5},
      {"1,5", tcDe2, 1.5},
      {"1.234,56", tcDe2, 1234.56},
      {"1,234.56", tcDe2, 1234.56},
      {"-2.50", tcDe2, -2.5},
      {"+3", tcDe3, 3},
      {"abc", tcDe4, 0},
      {"1.2.3", tcDe6, 12.3},
      {"", tcDe10, 0},
      {"1e3", tcDe8, 1000},
  };
  for (const auto& r : rows) {
    auto l = WithGroup(std::string("<r><v>") + r.content + "</v></r>");
    const auto v = l.rCampo(r.tipo, "v");
    if (r.tipo == tcInt) {
      EXPECT_EQ(v.AsInteger(), static_cast<int>(r.expected)) << r.content;
    } else {
      EXPECT_NEAR(v.AsFloat(), r.expected, 1e-9) << r.content;
    }
  }
}

struct DateRow {
  const char* content;
  TpcnTipoCampo tipo;
  TDateTime expected;
};

TEST(LeitorCampo, DatesAndTimes) {
  const TDateTime receipt = At(2021, 7, 21, 10, 15, 30);
  // tcDatHor accepts ISO and dd/mm/yyyy forms with or without seconds, and a trailing offset is
  // dropped, not applied. The CFe types take bare digits. Time-only types land on the zero day, 30
  // December 1899, and empty content gives the zero date.
  const DateRow rows[] = {
      {"2021-07-21T10:15:30-03:00", tcDatHor, receipt},
      {"2021-07-21T10:15:30", tcDatHor, receipt},
      {"21/07/2021 10:15:30", tcDatHor, receipt},
      {"2021-07-21T10:15", tcDatHor, At(2021, 7, 21, 10, 15)},
      {"2021-07-21T10:15-03:00", tcDatHor, At(2021, 7, 21, 10, 15)},
      {"21/07/2021 10:15", tcDatHor, At(2021, 7, 21, 10, 15)},
      {"2021-07-21", tcDat, At(2021, 7, 21)},
      {"20210721", tcDatCFe, At(2021, 7, 21)},
      {"21/07/2021", tcDatVcto, At(2021, 7, 21)},
      {"20210721101530", tcDatHorCFe, receipt},
      {"10:15:30", tcHor, At(1899, 12, 30, 10, 15, 30)},
      {"101530", tcHorCFe, At(1899, 12, 30, 10, 15, 30)},
      {"", tcDatHor, TDateTime()},
      {"", tcDat, TDateTime()},
  };
  for (const auto& r : rows) {
    auto l = WithGroup(std::string("<r><v>") + r.content + "</v></r>");
    EXPECT_EQ(l.rCampo(r.tipo, "v").AsDateTime(), r.expected) << r.content;
  }
}

TEST(LeitorCampo, MalformedDatesRaise) {
  // Each row must throw: an impossible month, day or hour, a date-only value read as tcDatHor,
  // non-digits, a two-digit year, unpadded month and day, or CFe digits of the wrong length.
  const std::pair<const char*, TpcnTipoCampo> rows[] = {
      {"2021-13-21T10:15:30", tcDatHor},
      {"2021-02-30T10:15:30", tcDatHor},
      {"2021-07-21T25:15:30", tcDatHor},
      {"2021-07-21", tcDatHor},
      {"2021-xx-21T10:15:30", tcDatHor},
      {"21/07/21 10:15:30", tcDatHor},
      {"2021", tcDat},
      {"2021-7-1", tcDat},
      {"99:99:99", tcHor},
      {"2021072", tcDatCFe},
      {"32/01/2021", tcDatVcto},
      {"202107211015", tcDatHorCFe},
  };
  for (const auto& [content, tipo] : rows) {
    auto l = WithGroup(std::string("<r><v>") + content + "</v></r>");
    EXPECT_THROW(l.rCampo(tipo, "v"), EFiscalDFeException) << content;
  }
}

TEST(LeitorCampo, RefusedFormatsRaiseWithTheTagAndContent) {
  // rCampo refuses these three types and throws whatever the content is.
  for (auto tipo : {tcBoolStr, tcStrOrig, tcNumStr}) {
    auto l = WithGroup("<r><indX>true</indX></r>");
    try {
      l.rCampo(tipo, "indX");
      ADD_FAILURE() << "no exception for format " << tipo;
    } catch (const EFiscalDFeException& e) {
      // The message names the tag upper-cased in angle brackets and ends with the raw content.
      EXPECT_STREQ(e.what(),
                   "Tag <INDX> com conte\xC3\xBA"
                   "do inv\xC3\xA1lido. true");
    }
  }
}

// ---- Unescaping ----

struct UnescapeRow {
  // Row label, shown on failure and used to single out the NUL row.
  const char* name;
  const char* input;
  const char* expected;
};

TEST(LeitorUnescape, TextFieldsAndAttributes) {
  // Entities are unescaped twice over, so "&amp;lt;" gives "<", and CDATA content is returned raw.
  // In &#x references, hex digits are taken two at a time as Windows-1252 bytes and converted to
  // UTF-8. An odd last digit is dropped, non-hex digits stay as text without the marker, and a
  // missing ';' ends the reference at the end of the text. Text formed by a decoded byte is
  // decoded again. Decimal references are left alone.
  const UnescapeRow rows[] = {
      {"Lt", "&lt;", "<"},
      {"DoublyEscapedLt", "&amp;lt;", "<"},
      {"AllFive", "&amp;&lt;&gt;&quot;&#39;", "&<>\"'"},
      {"Cdata", " <![CDATA[a &amp; <b>]]> ", "a &amp; <b>"},
      {"CdataWithoutEnd", "<![CDATA[abc", "abc"},
      {"HexAscii", "&#x41;&#x42;", "AB"},
      {"HexWin1252", "a&#xE7;&#x80;", "a\xC3\xA7\xE2\x82\xAC"},
      {"HexTwoBytes", "&#x4142;", "AB"},
      {"HexOddDigitDropped", "&#x414;", "A"},
      {"HexNotHexadecimal", "&#xZZ;b", "ZZb"},
      {"HexWithoutSemicolon", "x&#x41", "xA"},
      {"HexAloneAtEnd", "x&#x", "x"},
      {"HexRepeated", "&#x41;-&#x41;", "A-A"},
      {"HexFormsAnother", "&#x26;#x41;", "A"},
      {"HexFormsAnotherWithText", "&&#x23;x42;", "B"},
      // The first reference runs to the ";" past the second one, so it is not hexadecimal.
      {"HexReferenceRunsIntoTheNext", "&#xZ&#x41;", "ZA"},
      {"HexMarkersOnly", "&#x&#x&#x", ""},
      {"HexNul", "a&#x00;b", std::string("a\0b", 3).c_str()},
      {"DecimalLeftAlone", "&#65;", "&#65;"},
      {"Trimmed", "  a  ", "a"},
  };
  for (const auto& r : rows) {
    // The NUL row is compared with a three-byte std::string, because the expected value must
    // include the zero byte at which a C string would end.
    if (std::string(r.name) == "HexNul") {
      EXPECT_EQ(TLeitor::Unescape(r.input), std::string("a\0b", 3));
      continue;
    }
    EXPECT_EQ(TLeitor::Unescape(r.input), r.expected) << r.name;
  }
}

// Each input holds tens of thousands of references or markers. Only the results are checked, at a
// size where rescanning from the start after every replacement would be very slow.
TEST(LeitorUnescape, ManyReferencesStayLinear) {
  std::string in;
  for (int i = 0; i < 20000; ++i) in += "&#x41;";
  EXPECT_TRUE(TLeitor::Unescape(in) == std::string(20000, 'A'));
  std::string chain(30000, 'g');
  chain.insert(0, "&#x");  // a reference without ";" whose digits are not hexadecimal
  EXPECT_TRUE(TLeitor::Unescape(chain) == std::string(30000, 'g'));
  std::string markers;
  for (int i = 0; i < 20000; ++i) markers += "&#x";
  // Twenty thousand bare markers followed by "41;" reduce to a single A.
  EXPECT_EQ(TLeitor::Unescape(markers + "41;"), "A");
  // A crafted chain that the marker-by-marker replacement would read over and over.
  std::string crafted;
  for (int i = 0; i < 20000; ++i) crafted += "&#";
  crafted += "&#x" + std::string(20000, 'x') + std::string(20000, 'y') + ";";
  // Only the absence of any remaining "&#x" is checked, not the exact output.
  EXPECT_EQ(TLeitor::Unescape(crafted).find("&#x"), std::string::npos);
  std::string hex(30000, 'a');
  hex.insert(0, "&#x");  // 15000 bytes 0xAA, each a feminine ordinal indicator
  std::string ordinals;
  for (int i = 0; i < 15000; ++i) ordinals += "\xC2\xAA";
  // The 30000 hex digits decode in pairs, and each resulting byte becomes the two-byte UTF-8
  // sequence built in ordinals.
  EXPECT_TRUE(TLeitor::Unescape(hex) == ordinals);
}

// ---- Attributes ----

TEST(LeitorAtributo, Forms) {
  // Attributes are read from Grupo. The name is trimmed of blanks and a trailing '=', blanks
  // around '=' are allowed, apostrophes delimit as well as quotes, and the value is unescaped. An
  // empty, missing or blank name gives empty.
  auto l = WithGroup(
      "<retInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
      "<infInut Id = 'ID1&amp;2'><x a=\"\"/></infInut></retInutNFe>");
  EXPECT_EQ(l.rAtributo("versao"), "4.00");
  EXPECT_EQ(l.rAtributo(" versao= "), "4.00");
  EXPECT_EQ(l.rAtributo("Id"), "ID1&2");
  EXPECT_EQ(l.rAtributo("a"), "");
  EXPECT_EQ(l.rAtributo("missing"), "");
  EXPECT_EQ(l.rAtributo(""), "");
}

TEST(LeitorAtributo, ApostropheBeforeDoubleQuoteDelimits) {
  // The first quote character after '=' is the delimiter, so a value in apostrophes may contain
  // double quotes.
  auto l = WithGroup("<a v='say \"hi\"'/>");
  EXPECT_EQ(l.rAtributo("v"), "say \"hi\"");
}

TEST(LeitorAtributo, TagSkipsEarlierOccurrences) {
  // The second argument is a tag to search from: "<b" gives the Id of b, and a tag that is absent
  // leaves the search at the start.
  auto l = WithGroup("<a Id=\"first\"><b Id=\"second\"/></a>");
  EXPECT_EQ(l.rAtributo("Id"), "first");
  EXPECT_EQ(l.rAtributo("Id", "<b"), "second");
  EXPECT_EQ(l.rAtributo("Id", "<zz"), "first");
}

TEST(LeitorAtributo, VersaoOnAGroupThatHasOnlyAnId) {
  auto l = WithGroup("<infInut Id=\"ID35\"><tpAmb>2</tpAmb></infInut>");
  EXPECT_EQ(l.rAtributo("versao"), "");
}

TEST(LeitorAtributo, MissingDelimiterGivesEmpty) {
  // A value must open and close with a quote: with no quote, or no closing quote, the result is
  // empty.
  EXPECT_EQ(WithGroup("<a v=4>").rAtributo("v"), "");
  EXPECT_EQ(WithGroup("<a v=\"4>").rAtributo("v"), "");
}

TEST(LeitorCampoCNPJCPF, FallsBackToCpf) {
  // CNPJ is returned when its content is not blank, otherwise CPF, otherwise empty.
  EXPECT_EQ(WithGroup("<e><CNPJ>11222333000181</CNPJ></e>").rCampoCNPJCPF(), "11222333000181");
  EXPECT_EQ(WithGroup("<e><CNPJ> </CNPJ><CPF>52998224725</CPF></e>").rCampoCNPJCPF(),
            "52998224725");
  EXPECT_EQ(WithGroup("<e><x/></e>").rCampoCNPJCPF(), "");
}

TEST(Leitor, PosLast) {
  // PosLast gives the 1-based position of the last match: "ab" in "xabyab" starts at index 4, so
  // the result is 5. It gives 0 when the pattern is absent, empty or longer than the text.
  EXPECT_EQ(TLeitor::PosLast("ab", "xabyab"), 5u);
  EXPECT_EQ(TLeitor::PosLast("ab", "ab"), 1u);
  EXPECT_EQ(TLeitor::PosLast("zz", "ab"), 0u);
  EXPECT_EQ(TLeitor::PosLast("", "ab"), 0u);
  EXPECT_EQ(TLeitor::PosLast("abc", "ab"), 0u);
}

TEST(Leitor, LoadsFilesWithLinesJoinedByCrLf) {
  TLeitor l;
  // Loading from a file joins its lines with CRLF, including after the last line, and a missing
  // file throws. The stream overload keeps the text exactly as read.
  EXPECT_TRUE(
      l.CarregarArquivo(std::string(INUT_TEST_DATA_DIR) + "/reader/lines-mixed-breaks.xml"));
  EXPECT_EQ(l.Arquivo(), "<a>\r\n<b>um</b>\r\n<c>dois</c>\r\n<d/>\r\n");
  EXPECT_THROW(l.CarregarArquivo(std::string(INUT_TEST_DATA_DIR) + "/reader/does-not-exist.xml"),
               EFiscalDFeException);
  std::istringstream in("<a>\n1</a>");
  EXPECT_TRUE(l.CarregarArquivo(in));
  EXPECT_EQ(l.Arquivo(), "<a>\n1</a>");
}

TEST(Leitor, HostileTextsReadAsEmpty) {
  // Truncated tags, an unmatched quote, embedded NULs and invalid UTF-8 must not make extraction,
  // text or integer reading, or attribute reading throw.
  const std::string texts[] = {
      "",
      "<",
      "<a",
      "</a>",
      "<a>",
      "<a></",
      std::string("<a>\0<b>\0</b></a>", 16),
      "<a>\xFF\xFE<b>\xC3</b></a>",
      "<a b='>",
  };
  for (const auto& t : texts) {
    auto l = WithText(t);
    // The result is ignored; the call only sets Grupo, possibly empty, for the reads below.
    l.rExtrai(1, "a");
    EXPECT_NO_THROW(l.rCampo(tcStr, "b"));
    EXPECT_NO_THROW(l.rAtributo("b"));
    EXPECT_NO_THROW(l.rCampo(tcInt, "b"));
  }
}

TEST(Leitor, LargeTextOfRepeatedGroups) {
  std::string text;
  const int n = 100000;
  for (int i = 1; i <= n; ++i) text += "<a><v>" + std::to_string(i) + "</v></a>";
  auto l = WithText(text);
  // The 100000th group is found in the large text, and a failed search over all of it returns
  // empty.
  EXPECT_EQ(l.rExtrai(1, "a", "", n), "<a><v>100000</v></a>");
  // The field comes from the group just extracted, so it is the last number.
  EXPECT_EQ(l.rCampo(tcInt, "v").AsInteger(), n);
  EXPECT_EQ(l.rExtrai(1, "missing"), "");
}

TEST(TValorLido, Conversions) {
  // Numbers print plainly. Text is trimmed before becoming an integer, and gives 0 when not fully
  // numeric. 2.9 truncates to 2. A date prints in ISO form without an offset, and a zero date or
  // an empty value prints empty.
  EXPECT_EQ(TValorLido(42).AsString(), "42");
  EXPECT_EQ(TValorLido(std::string(" 42 ")).AsInteger(), 42);
  EXPECT_EQ(TValorLido(std::string("4x")).AsInteger(), 0);
  EXPECT_EQ(TValorLido(2.5).AsString(), "2.5");
  EXPECT_EQ(TValorLido(2.9).AsInteger(), 2);
  EXPECT_EQ(TValorLido(At(2021, 7, 21, 10, 15, 30)).AsString(), "2021-07-21T10:15:30");
  EXPECT_EQ(TValorLido(TDateTime()).AsString(), "");
  EXPECT_TRUE(TValorLido(std::string("x")).AsDateTime().IsZero());
  EXPECT_EQ(TValorLido().AsString(), "");
}

}  // namespace
