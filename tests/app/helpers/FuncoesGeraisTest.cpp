// The general helpers: zero padding, the six-digit date, folder checks and the strict integer
// conversion every number of the settings and of the voiding passes through.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/FuncoesGerais.h"
#include "tests/support/TempDir.h"

namespace fiscal {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// ZerosEsquerda pads on the left up to the given width and never shortens: "12" at width 9 gains
// seven zeros, an empty text becomes all zeros, and the ten-character text stays ten characters
// long.
TEST(ZerosEsquerda, PadsShortTextsAndKeepsLongOnes) {
  EXPECT_EQ(ZerosEsquerda("12", 9), "000000012");
  EXPECT_EQ(ZerosEsquerda("", 3), "000");
  EXPECT_EQ(ZerosEsquerda("1234567890", 9), "1234567890");
  EXPECT_EQ(ZerosEsquerda("123", 3), "123");
}

// With the default format and with "dd/mm/yy", 21 July 2021 gives "210721"; a format with no year
// part, such as "dd/mm", gives six zeros instead of a date.
TEST(DataAAMMDD, GivesYearMonthDayWithEitherYearWidth) {
  const TDateTime data = *TDateTime::TryEncode(2021, 7, 21, 14, 3, 5);
  EXPECT_EQ(DataAAMMDD(data), "210721");
  EXPECT_EQ(DataAAMMDD(data, "dd/mm/yy"), "210721");
  EXPECT_EQ(DataAAMMDD(data, "dd/mm"), "000000");
}

TEST(GarantePasta, ExistingFolderIsKept) {
  TempDir dir;
  dir.Write("pasta/arquivo.txt", "x");
  EXPECT_TRUE(GarantePasta((dir / "pasta").string()));
  EXPECT_EQ(dir.Read("pasta/arquivo.txt"), "x");
}

TEST(GarantePasta, CreatesEveryMissingLevel) {
  TempDir dir;
  const fs::path pasta = dir / "a" / "b" / "c";
  EXPECT_TRUE(GarantePasta(pasta.string(), "ignored"));
  EXPECT_TRUE(PastaExiste(pasta.string()));
}

// GarantePasta reports false instead of throwing: a path below an existing file cannot be made,
// and an empty path is refused too. PastaExiste tells a file apart from a folder.
TEST(GarantePasta, ReportsFalseWhenTheFolderCannotBeMade) {
  TempDir dir;
  dir.Write("arquivo", "x");
  EXPECT_FALSE(GarantePasta((dir / "arquivo" / "sub").string()));
  EXPECT_FALSE(GarantePasta(""));
  EXPECT_FALSE(PastaExiste((dir / "arquivo").string())) << "a file is no folder";
}

// One row per conversion: the text, whether TextoParaInteiro must accept it, and the value it must
// return when it does.
struct IntegerCase {
  const char* name;
  const char* text;
  bool valid;
  std::int32_t value;
};

class TextoParaInteiroTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(TextoParaInteiroTest, AcceptsOnlyDecimal32BitIntegers) {
  const IntegerCase& c = GetParam();
  if (c.valid) {
    EXPECT_EQ(TextoParaInteiro(c.text), c.value);
  } else {
    // An invalid text must raise EConversaoInvalida, and its message must carry the "not a valid
    // integer" wording. Any value returned instead fails the case.
    try {
      TextoParaInteiro(c.text);
      FAIL() << "accepted " << c.text;
    } catch (const EConversaoInvalida& e) {
      EXPECT_NE(std::string(e.what()).find("não é um número inteiro válido"), std::string::npos);
    }
  }
}

// The accepted form is optional blanks around one optional sign and decimal digits within the
// 32-bit range. -2147483647 - 1 writes the minimum because 2147483648 on its own does not fit an
// int. Both hexadecimal notations, inner blanks, decimals, two signs and values one past either
// limit are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextoParaInteiroTest,
    ::testing::Values(
        IntegerCase{"Plain", "12", true, 12}, IntegerCase{"LeadingZeros", "000000012", true, 12},
        IntegerCase{"SurroundingBlanks", " 7 ", true, 7}, IntegerCase{"Negative", "-3", true, -3},
        IntegerCase{"Plus", "+5", true, 5}, IntegerCase{"Max", "2147483647", true, 2147483647},
        IntegerCase{"Min", "-2147483648", true, -2147483647 - 1},
        IntegerCase{"Empty", "", false, 0}, IntegerCase{"Blank", "  ", false, 0},
        IntegerCase{"Letters", "abc", false, 0}, IntegerCase{"TrailingLetter", "12a", false, 0},
        IntegerCase{"Hexadecimal", "0x10", false, 0},
        IntegerCase{"DelphiHexadecimal", "$10", false, 0}, IntegerCase{"Decimal", "1.5", false, 0},
        IntegerCase{"InnerBlank", "1 2", false, 0}, IntegerCase{"TwoSigns", "+-1", false, 0},
        IntegerCase{"DoubleMinus", "--1", false, 0},
        IntegerCase{"AboveRange", "2147483648", false, 0},
        IntegerCase{"BelowRange", "-2147483649", false, 0},
        IntegerCase{"Huge", "99999999999999999999999", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A control character in the rejected text shows as "?" in the message. The 103-character input is
// shortened, so the whole message stays under 100 characters.
TEST(TextoParaInteiro, MessageShowsGarbageReadably) {
  try {
    TextoParaInteiro(std::string("a\x01"
                                 "b") +
                     std::string(100, 'x'));
    FAIL();
  } catch (const EConversaoInvalida& e) {
    const std::string msg = e.what();
    EXPECT_EQ(msg.find('\x01'), std::string::npos);
    EXPECT_NE(msg.find("a?b"), std::string::npos);
    EXPECT_LT(msg.size(), 100u);
  }
}

}  // namespace
}  // namespace fiscal
