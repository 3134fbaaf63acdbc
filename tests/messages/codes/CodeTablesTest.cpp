/*
 * Checks the tables that map enumerations to the codes written in fiscal documents, the table of
 * Brazilian states, and the CNPJ and CPF check-digit validators with the messages they give. The
 * code-to-enum lookups report success through a bool passed by reference. Each test sets it to the
 * opposite of the expected outcome before the call, so the test only passes if the lookup actually
 * writes it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "messages/CodeTables.h"
#include "messages/Texts.h"

using namespace fiscal;

namespace {

TEST(CodeTables, EveryValueRoundTripsThroughItsCode) {
  for (auto v : {taProducao, taHomologacao}) {
    bool ok = false;
    EXPECT_EQ(CodeToEnvironment(ok, EnvironmentToCode(v)), v);
    EXPECT_TRUE(ok);
  }
  for (auto v : {moNFe, moNFCe}) {
    bool ok = false;
    EXPECT_EQ(CodeToModel(ok, ModelToCode(v)), v);
    EXPECT_TRUE(ok);
  }
  // Emission forms are numbered from 1 in the order listed, so the counter doubles as the expected
  // code.
  int n = 0;
  for (auto v :
       {teNormal, teContingencia, teSCAN, teDPEC, teFSDA, teSVCAN, teSVCRS, teSVCSP, teOffLine}) {
    bool ok = false;
    EXPECT_EQ(EmissionFormToCode(v), std::to_string(++n));
    EXPECT_EQ(CodeToEmissionForm(ok, EmissionFormToCode(v)), v);
    EXPECT_TRUE(ok);
  }
}

TEST(CodeTables, WireCodes) {
  EXPECT_EQ(EnvironmentToCode(taProducao), "1");
  EXPECT_EQ(EnvironmentToCode(taHomologacao), "2");
  EXPECT_EQ(ModelToCode(moNFe), "55");
  EXPECT_EQ(ModelToCode(moNFCe), "65");
  EXPECT_EQ(VersionToText(ve200), "2.00");
  EXPECT_EQ(VersionToText(ve300), "3.00");
  EXPECT_EQ(VersionToText(ve310), "3.10");
  EXPECT_EQ(VersionToText(ve400), "4.00");
  // A value outside the enumeration gives empty text.
  EXPECT_EQ(VersionToText(static_cast<TpcnVersaoDF>(9)), "");
  EXPECT_EQ(ModelToServicePrefix(moNFCe), "NFCe");
  EXPECT_EQ(ModelToServicePrefix(moNFe), "NFe");
}

struct UnknownCode {
  const char* name;
  const char* code;
};

class UnknownCodeGivesFirstValue : public testing::TestWithParam<UnknownCode> {};

// An unknown code returns the first value of its table and clears ok. Codes are not trimmed, so a
// leading blank makes an otherwise valid code unknown, and a model code outside the table is
// refused.
TEST_P(UnknownCodeGivesFirstValue, OkIsClearedForEveryTable) {
  const std::string code = GetParam().code;
  bool ok = true;
  EXPECT_EQ(CodeToEnvironment(ok, code), taProducao);
  EXPECT_FALSE(ok);
  ok = true;
  EXPECT_EQ(CodeToModel(ok, code), moNFe);
  EXPECT_FALSE(ok);
  ok = true;
  EXPECT_EQ(CodeToEmissionForm(ok, code), teNormal);
  EXPECT_FALSE(ok);
}

INSTANTIATE_TEST_SUITE_P(Codes, UnknownCodeGivesFirstValue,
                         testing::Values(UnknownCode{"Empty", ""}, UnknownCode{"Zero", "0"},
                                         UnknownCode{"ModelOfCFe", "59"},
                                         UnknownCode{"PaddedWithBlank", " 1"},
                                         UnknownCode{"Letters", "x"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodeTables, NfceModelAndHomologationAreRecognised) {
  bool ok = false;
  EXPECT_EQ(CodeToModel(ok, "65"), moNFCe);
  EXPECT_TRUE(ok);
  EXPECT_EQ(CodeToEnvironment(ok, "2"), taHomologacao);
  EXPECT_TRUE(ok);
}

TEST(CodeTables, CodesAreComparedWithoutCase) {
  enum Letter { kA, kB };
  // Lookup by code ignores letter case, while the reverse lookup returns the code as spelt in the
  // table.
  const TCodeRow<Letter> table[] = {{kA, "ab"}, {kB, "Cd"}};
  bool ok = false;
  EXPECT_EQ(CodeToEnum<Letter>(ok, "cD", table), kB);
  EXPECT_TRUE(ok);
  EXPECT_EQ(EnumToCode<Letter>(kB, table), "Cd");
}

struct VersionRow {
  double number;
  TpcnVersaoDF version;
};

TEST(CodeTables, NumberToVersionByRange) {
  // The numbers fall into ranges: below 3.0 is ve200, from 3.0 up to but not including 3.1 is
  // ve300, from 3.1 up to 4.0 is ve310, and 4.0 or more is ve400. So 3.05 still gives ve300 and
  // 10.0 gives ve400.
  const VersionRow rows[] = {{0.0, ve200}, {2.0, ve200},  {2.5, ve200}, {2.999, ve200},
                             {3.0, ve300}, {3.05, ve300}, {3.1, ve310}, {3.99, ve310},
                             {4.0, ve400}, {4.01, ve400}, {10.0, ve400}};
  for (const auto& r : rows) EXPECT_EQ(NumberToVersion(r.number), r.version) << r.number;
  for (auto v : {ve200, ve300, ve310, ve400}) EXPECT_EQ(NumberToVersion(VersionToNumber(v)), v);
  EXPECT_DOUBLE_EQ(VersionToNumber(ve310), 3.1);
  // An unknown version converts to 0.0, which the range rows above map back to ve200.
  EXPECT_DOUBLE_EQ(VersionToNumber(static_cast<TpcnVersaoDF>(7)), 0.0);
}

TEST(StateTable, HoldsTheTwentySevenStatesInOrder) {
  // Every code and abbreviation must convert in both directions, and the two sets reach 27 only if
  // no entry repeats.
  const auto table = StateTable();
  ASSERT_EQ(table.size(), 27u);
  EXPECT_EQ(table.front().codigo, 12);
  EXPECT_EQ(table.front().sigla, "AC");
  EXPECT_EQ(table.back().codigo, 17);
  EXPECT_EQ(table.back().sigla, "TO");
  std::set<int> codes;
  std::set<std::string_view> siglas;
  for (const auto& e : table) {
    codes.insert(e.codigo);
    siglas.insert(e.sigla);
    EXPECT_EQ(UFCodeToSigla(e.codigo), e.sigla);
    EXPECT_EQ(UFSiglaToCode(e.sigla), e.codigo);
    EXPECT_TRUE(IsValidUFCode(e.codigo));
  }
  EXPECT_EQ(codes.size(), 27u);
  EXPECT_EQ(siglas.size(), 27u);
}

struct UFRow {
  int code;
  bool valid;
  const char* sigla;
  const char* siglaAll;
};

TEST(StateTable, AcceptedCodesAndTheNationalOnes) {
  // Codes 90 and 91 are accepted but have no abbreviation of their own; only the All variant maps
  // them to DF. Zero, negative and out-of-table codes give empty text from both.
  const UFRow rows[] = {
      {35, true, "SP", "SP"}, {43, true, "RS", "RS"}, {53, true, "DF", "DF"}, {90, true, "", "DF"},
      {91, true, "", "DF"},   {0, false, "", ""},     {10, false, "", ""},    {99, false, "", ""},
      {-35, false, "", ""},   {3, false, "", ""},  // a digit of an accepted code is not a code
  };
  for (const auto& r : rows) {
    EXPECT_EQ(IsValidUFCode(r.code), r.valid) << r.code;
    EXPECT_EQ(UFCodeToSigla(r.code), r.sigla) << r.code;
    EXPECT_EQ(UFCodeToSiglaAll(r.code), r.siglaAll) << r.code;
  }
}

TEST(StateTable, AbbreviationLookupIsExact) {
  // The abbreviation must match exactly, in upper case and without blanks; any miss gives 0.
  EXPECT_EQ(UFSiglaToCode("SP"), 35);
  EXPECT_EQ(UFSiglaToCode("sp"), 0);
  EXPECT_EQ(UFSiglaToCode(" SP"), 0);
  EXPECT_EQ(UFSiglaToCode(""), 0);
}

struct DocRow {
  const char* name;
  const char* text;
  bool valid;
};

class CnpjCheck : public testing::TestWithParam<DocRow> {};

TEST_P(CnpjCheck, Valid) { EXPECT_EQ(IsValidCNPJ(GetParam().text), GetParam().valid); }

// Punctuation and surrounding blanks are removed before the 14 digits are checked, but an inner
// blank or a letter fails. Fourteen zeros are refused while repeated ones followed by their check
// digits pass. For 112223330001 the weights 5,4,3,2,9,8,7,6,5,4,3,2 sum to 102; 102 mod 11 is 3,
// and 11 - 3 gives the first check digit 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, CnpjCheck,
    testing::Values(DocRow{"Bare", "11222333000181", true},
                    DocRow{"Punctuated", "11.222.333/0001-81", true},
                    DocRow{"Another", "11444777000161", true},
                    DocRow{"SurroundingBlanks", "  11222333000181 ", true},
                    DocRow{"LeadingZeros", "00000000000191", true},
                    DocRow{"RepeatedOnesWithTheirDigits", "11111111111180", true},
                    DocRow{"FourteenZeros", "00000000000000", false},
                    DocRow{"FourteenZerosPunctuated", "00.000.000/0000-00", false},
                    DocRow{"ThirteenDigits", "1122233300018", false},
                    DocRow{"FifteenDigits", "112223330001810", false},
                    DocRow{"FirstCheckDigitWrong", "11222333000191", false},
                    DocRow{"SecondCheckDigitWrong", "11222333000182", false},
                    DocRow{"Letters", "1122233300018A", false},
                    DocRow{"InnerBlank", "11222333 000181", false}, DocRow{"Empty", "", false},
                    DocRow{"CpfLength", "52998224725", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CnpjCheck, PunctuationGivesTheSameAnswerAsTheBareDigits) {
  for (const char* bare : {"11222333000181", "11222333000182", "00000000000000"}) {
    const std::string b = bare;
    // Rebuilds the NN.NNN.NNN/NNNN-NN layout from the bare digits at offsets 0, 2, 5, 8 and 12, so
    // a wrong number and an all-zero one are punctuated too.
    const std::string punct = b.substr(0, 2) + "." + b.substr(2, 3) + "." + b.substr(5, 3) + "/" +
                              b.substr(8, 4) + "-" + b.substr(12);
    EXPECT_EQ(IsValidCNPJ(punct), IsValidCNPJ(b)) << punct;
    EXPECT_EQ(CNPJCheckMessage(punct), CNPJCheckMessage(b)) << punct;
  }
}

TEST(CnpjCheck, MessageNamesTheReason) {
  const std::string wrongLength(messages_texts::kCnpjWrongLength);
  const std::string invalid(messages_texts::kCnpjInvalid);
  EXPECT_EQ(CNPJCheckMessage("11.222.333/0001-81"), "");
  // The length message is given whenever fewer than 14 digits remain, so a letter in the last
  // place is reported as wrong length; the invalid message is kept for 14 digits that fail the
  // check.
  EXPECT_EQ(CNPJCheckMessage(""), wrongLength);
  EXPECT_EQ(CNPJCheckMessage("1122233300018"), wrongLength);
  EXPECT_EQ(CNPJCheckMessage("1122233300018X"), wrongLength);
  EXPECT_EQ(CNPJCheckMessage("00000000000000"), invalid);
  EXPECT_EQ(CNPJCheckMessage("11222333000180"), invalid);
  // The message constants are compared byte for byte with these UTF-8 sequences.
  EXPECT_EQ(wrongLength, "CNPJ deve ter 14 d\xC3\xADgitos. (Apenas n\xC3\xBAmeros)");
  EXPECT_EQ(invalid, "CNPJ inv\xC3\xA1lido.");
}

class CpfCheck : public testing::TestWithParam<DocRow> {};

TEST_P(CpfCheck, Valid) { EXPECT_EQ(IsValidCPF(GetParam().text), GetParam().valid); }

// Unlike the CNPJ case, eleven equal digits are refused even where the check digits work out, as
// they do for eleven ones; a number of CNPJ length is refused too.
INSTANTIATE_TEST_SUITE_P(Cases, CpfCheck,
                         testing::Values(DocRow{"Bare", "52998224725", true},
                                         DocRow{"Punctuated", "529.982.247-25", true},
                                         DocRow{"Another", "11144477735", true},
                                         DocRow{"LeadingZeros", "00000000191", true},
                                         DocRow{"ElevenOnes", "11111111111", false},
                                         DocRow{"ElevenZeros", "00000000000", false},
                                         DocRow{"TenDigits", "5299822472", false},
                                         DocRow{"TwelveDigits", "529982247250", false},
                                         DocRow{"FirstCheckDigitWrong", "52998224735", false},
                                         DocRow{"SecondCheckDigitWrong", "52998224726", false},
                                         DocRow{"Letters", "5299822472X", false},
                                         DocRow{"Empty", "", false},
                                         DocRow{"CnpjLength", "11222333000181", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
