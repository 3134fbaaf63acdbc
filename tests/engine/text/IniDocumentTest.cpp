/*
 * Checks that raw bytes become text lines and that a document built from those lines answers
 * section and key lookups. Every document test goes through FromText, so SplitTextLines decodes
 * and splits the bytes before SetStrings parses the lines. A fault in the splitter therefore shows
 * up in both groups of tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/IniDocument.h"

namespace fiscal {
namespace {

// Builds a document the way a file load would: split and decode first, then hand the whole list to
// SetStrings.
TIniDocument FromText(std::string_view text) {
  TIniDocument doc;
  doc.SetStrings(SplitTextLines(text));
  return doc;
}

TEST(SplitTextLines, EveryLineEndAndEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A final line end adds no empty line, and bytes that are not valid UTF-8 and have no byte order
  // mark are read as Windows-1252 and re-encoded. After a UTF-16 mark the units are paired: a
  // trailing odd byte is dropped, a surrogate pair becomes one four-byte sequence and a lone
  // surrogate becomes the replacement character.
  const Case cases[] = {
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"lf_without_final_end", "a\nb", {"a", "b"}},
      {"lone_cr", "a\rb", {"a", "b"}},
      {"empty_lines_kept", "a\r\n\r\nb", {"a", "", "b"}},
      {"utf8_bom_dropped", "\xEF\xBB\xBF[S]\r\n", {"[S]"}},
      {"utf8_kept", "k=S\xC3\xA3o", {"k=S\xC3\xA3o"}},
      {"win1252_without_bom", "k=S\xE3o", {"k=S\xC3\xA3o"}},
      {"utf16le_bom",
       std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE3\0", 18),
       {"[S]", "k=\xC3\xA3"}},
      {"utf16be_bom", std::string("\xFE\xFF\0[\0S\0]", 8), {"[S]"}},
      {"utf16_odd_byte_ignored", std::string("\xFF\xFEk\0=", 5), {"k"}},
      {"utf16_surrogate_pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), {"\xF0\x9F\x98\x80"}},
      {"utf16_unpaired_surrogate", std::string("\xFF\xFE\x00\xDCk\0", 6), {"\xEF\xBF\xBDk"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitTextLines(c.bytes), c.lines) << c.name;
}

TEST(IniDocument, NamesIgnoreCaseAndKeysKeepTheirOrder) {
  // Lines starting with a semicolon are skipped even when indented or holding an equals sign,
  // blanks around key and value are trimmed, and only the first equals sign splits key from value.
  const auto doc = FromText(
      "; comment\r\n"
      "[Secao_A]\r\n"
      "Zeta=1\r\n"
      "alfa = 2 \r\n"
      "  ;indented comment=3\r\n"
      "Meio=a=b\r\n"
      "[secao_b]\r\n"
      "x=\r\n");
  EXPECT_TRUE(doc.SectionExists("SECAO_A"));
  EXPECT_TRUE(doc.SectionExists("Secao_B"));
  EXPECT_FALSE(doc.SectionExists("Secao_C"));
  EXPECT_EQ(doc.ReadString("secao_a", "ALFA"), "2");
  EXPECT_EQ(doc.ReadString("Secao_A", "Meio"), "a=b");
  // An empty value is found and returned as empty; the default applies only when the key or the
  // section is missing.
  EXPECT_EQ(doc.ReadString("Secao_B", "x", "padrao"), "");
  EXPECT_EQ(doc.ReadString("Secao_B", "y", "padrao"), "padrao");
  EXPECT_EQ(doc.ReadString("Secao_C", "x", "padrao"), "padrao");
  // Both lists keep file order and the spelling written in the file, not the spelling asked for.
  EXPECT_EQ(doc.ReadSection("SECAO_A"), (std::vector<std::string>{"Zeta", "alfa", "Meio"}));
  EXPECT_EQ(doc.Sections(), (std::vector<std::string>{"Secao_A", "secao_b"}));
}

TEST(IniDocument, RepeatedKeysAndHeaders) {
  const auto doc = FromText("[S]\nk=first\nK=second\n[T]\nk=other\n[s]\nk=third\nnew=4\n");
  // The first line of a key wins; a repeated header continues its section.
  EXPECT_EQ(doc.ReadString("S", "k"), "first");
  EXPECT_EQ(doc.ReadString("S", "new"), "4");
  // The merged section lists every key line, duplicates included, while Sections names the
  // repeated header once, with its first spelling.
  EXPECT_EQ(doc.ReadSection("S"), (std::vector<std::string>{"k", "K", "k", "new"}));
  EXPECT_EQ(doc.Sections(), (std::vector<std::string>{"S", "T"}));
}

TEST(IniDocument, UnusableLinesAreSkipped) {
  // A header without a closing bracket still opens a section, lines without a key or an equals
  // sign are dropped, and an empty header opens the section named by the empty string. The long
  // lines check that names and values of hundreds of thousands of characters are kept whole and
  // still matched without case.
  const auto doc = FromText(
      "orphan=before any section\n"
      "[Unclosed\n"
      "k=1\n"
      "no equals sign\n"
      "=value without key\n"
      "[]\n"
      "e=2\n"
      "[" +
      std::string(100000, 'L') + "]\n" + std::string(200000, 'K') + "=" + std::string(300000, 'V') +
      "\n");
  // Keys above the first header belong to no section, not even the one named "[]".
  EXPECT_EQ(doc.ReadString("", "orphan", "none"), "none");
  EXPECT_EQ(doc.ReadString("Unclosed", "k"), "1");
  EXPECT_EQ(doc.ReadSection("Unclosed"), (std::vector<std::string>{"k"}));
  EXPECT_EQ(doc.ReadString("", "e"), "2");
  EXPECT_EQ(doc.ReadString(std::string(100000, 'l'), std::string(200000, 'k')).size(), 300000u);
}

TEST(IniDocument, SetStringsReplacesTheContent) {
  TIniDocument doc;
  doc.SetStrings({"[A]", "k=1"});
  // The second call discards the first content rather than merging with it.
  doc.SetStrings({"[B]", "k=2"});
  EXPECT_FALSE(doc.SectionExists("A"));
  EXPECT_EQ(doc.ReadString("B", "k"), "2");
  doc.Clear();
  EXPECT_TRUE(doc.Sections().empty());
}

}  // namespace
}  // namespace fiscal
