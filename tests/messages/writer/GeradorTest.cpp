/*
 * Tests TGerador, the writer of XML and text output, and how it records alerts. Each test builds a
 * fresh writer, sets its Opcoes() before any write, drives wCampo, wGrupo or wAlerta, and then
 * compares ArquivoFormatoXML() and ListaDeAlertas() with literal expectations. The table-driven
 * suites each check one call per case: single field formats, the tag path that alerts report, and
 * CNPJ/CPF fields. The SaveFile fixture gives each test a private temporary folder so that
 * SalvarArquivo's replace and failure behaviour can be checked by listing what is left on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "messages/DateTime.h"
#include "messages/Exceptions.h"
#include "messages/Gerador.h"

namespace fiscal {
namespace {

namespace fs = std::filesystem;

// value() throws std::bad_optional_access when TryEncode rejects the parts, so an impossible date
// in a table fails the whole run at start-up instead of quietly becoming a zero date.
TDateTime When(int y, int m, int d, int hh = 0, int nn = 0, int ss = 0) {
  return TDateTime::TryEncode(y, m, d, hh, nn, ss).value();
}

// One field written on a fresh writer: what lands in the output and the alert message.
struct FieldCase {
  // Also used as the gtest parameter name by the lambda at the instantiation, so it must be unique
  // and contain only letters, digits or underscores.
  const char* name;
  TpcnTipoCampo tipo;
  // min and max bound the written length, and the table treats ocorrencias 1 as required and 0 as
  // optional. A negative value writes nothing at all, as in StrNegativeOccurrencesDoesNothing. All
  // three are narrowed to int16_t at the call.
  int min, max, ocorrencias;
  // The table fills this from text, integers, reals, booleans and TDateTime; text given to numeric
  // or date types is converted by the writer, with bad text becoming zero.
  TValorCampo valor;
  std::string xml;    // expected output
  std::string alert;  // expected "%MSG%" part of the only alert, empty for none
  // Passed as wCampo's last argument. With false, "&" is left unescaped and tcStrOrig keeps its
  // blanks.
  bool parse = true;
  bool suprimirDecimais = false;
  char decimalChar = '.';
};

// Lets gtest print only the case name instead of a byte dump of the struct when an expectation
// fails.
std::ostream& operator<<(std::ostream& os, const FieldCase& c) { return os << c.name; }

class FieldFormats : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldFormats, WritesValueAndAlert) {
  const FieldCase& c = GetParam();
  TGerador g;
  // With "%MSG%" the alert reduces to the bare message, so the table does not need to repeat the
  // id "X01", the tag or the description "Campo".
  g.Opcoes().FormatoAlerta = "%MSG%";
  g.Opcoes().SuprimirDecimais = c.suprimirDecimais;
  g.Opcoes().DecimalChar = c.decimalChar;
  g.wCampo(c.tipo, "X01", "x", static_cast<std::int16_t>(c.min), static_cast<std::int16_t>(c.max),
           static_cast<std::int16_t>(c.ocorrencias), c.valor, "Campo", c.parse);
  EXPECT_EQ(g.ArquivoFormatoXML(), c.xml);
  if (c.alert.empty()) {
    // The streamed front() is evaluated only when the expectation fails, which means the list is
    // non-empty, so it never reads an empty vector.
    EXPECT_TRUE(g.ListaDeAlertas().empty()) << g.ListaDeAlertas().front();
  } else {
    // ASSERT stops the test here, so front() below is never called on an empty list.
    ASSERT_EQ(g.ListaDeAlertas().size(), 1u);
    EXPECT_EQ(g.ListaDeAlertas().front(), c.alert);
  }
}

// Messages exactly as the writer emits them. Length alerts append " [value]" with the value as
// given, e.g. kLong + " [1.5]" for 1.5.
const std::string kNoValue = "Nenhum valor informado";
const std::string kShort = "Tamanho menor que o mínimo permitido";
const std::string kLong = "Tamanho maior que o máximo permitido";
const std::string kInvalid = "Conteúdo inválido";

INSTANTIATE_TEST_SUITE_P(
    Writer, FieldFormats,
    ::testing::Values(
        FieldCase{"StrRequiredEmptyWithMinimumAlerts", tcStr, 1, 10, 1, "", "<x/>", kNoValue},
        FieldCase{"StrRequiredEmptyWithoutMinimumIsSilent", tcStr, 0, 10, 1, "", "<x/>", ""},
        FieldCase{"StrOptionalEmptyWritesNothing", tcStr, 1, 10, 0, "", "", ""},
        FieldCase{"StrNegativeOccurrencesDoesNothing", tcStr, 1, 10, -1, "abc", "", ""},
        FieldCase{"StrIsTrimmed", tcStr, 1, 10, 1, "  abc  ", "<x>abc</x>", ""},
        FieldCase{"StrTooShortShowsValue", tcStr, 15, 20, 1, "12345678901234",
                  "<x>12345678901234</x>", kShort + " [12345678901234]"},
        FieldCase{"StrLengthCountsCharactersNotBytes", tcStr, 1, 4, 1, "Ação", "<x>Acao</x>", ""},
        FieldCase{"StrFilterEscapesAmpersand", tcStr, 1, 10, 1, "a & b", "<x>a &amp; b</x>", ""},
        FieldCase{"StrUnfilteredKeepsAmpersand", tcStr, 1, 10, 1, "a & b", "<x>a & b</x>", "",
                  false},
        FieldCase{"StrOrigKeepsBlanks", tcStrOrig, 1, 10, 1, " a ", "<x> a </x>", "", false},
        FieldCase{"IntRequiredZeroIsPadded", tcInt, 2, 2, 1, 0, "<x>00</x>", ""},
        FieldCase{"IntOptionalZeroWritesNothing", tcInt, 1, 2, 0, 0, "", ""},
        FieldCase{"IntTooLongShowsValue", tcInt, 2, 2, 1, 2000, "<x>2000</x>", kLong + " [2000]"},
        FieldCase{"IntFromText", tcInt, 1, 9, 1, "42", "<x>42</x>", ""},
        FieldCase{"IntFromBadTextIsZero", tcInt, 1, 9, 1, "4x2", "<x>0</x>", ""},
        FieldCase{"IntBeyond32BitsIsZero", tcInt, 1, 12, 1, 5000000000LL, "<x>0</x>", ""},
        FieldCase{"IntNegativeKeepsSignInFront", tcInt, 3, 3, 1, -5, "<x>-05</x>", ""},
        FieldCase{"IntFromRealIsRounded", tcInt, 1, 3, 1, 2.6, "<x>3</x>", ""},
        FieldCase{"Dat", tcDat, 10, 10, 1, When(2021, 7, 21), "<x>2021-07-21</x>", ""},
        FieldCase{"DatFromText", tcDat, 10, 10, 1, "21/07/2021", "<x>2021-07-21</x>", ""},
        FieldCase{"DatZeroRequiredIsEmptyForm", tcDat, 10, 10, 1, TDateTime(), "<x/>", kNoValue},
        FieldCase{"DatZeroOptionalWritesNothing", tcDat, 10, 10, 0, TDateTime(), "", ""},
        FieldCase{"DatCFe", tcDatCFe, 8, 8, 1, When(2021, 7, 21), "<x>20210721</x>", ""},
        FieldCase{"DatVcto", tcDatVcto, 10, 10, 1, When(2021, 7, 21), "<x>21/07/2021</x>", ""},
        FieldCase{"DatHor", tcDatHor, 19, 19, 1, When(2021, 7, 21, 10, 15, 30),
                  "<x>2021-07-21T10:15:30</x>", ""},
        FieldCase{"DatHorFromText", tcDatHor, 19, 19, 1, "2021-07-21T10:15:30",
                  "<x>2021-07-21T10:15:30</x>", ""},
        FieldCase{"DatHorCFe", tcDatHorCFe, 14, 14, 1, When(2021, 7, 21, 10, 15, 30),
                  "<x>20210721101530</x>", ""},
        FieldCase{"Hor", tcHor, 8, 8, 1, When(2021, 7, 21, 9, 5, 3), "<x>09:05:03</x>", ""},
        FieldCase{"HorMidnightIsEmpty", tcHor, 8, 8, 0, When(2021, 7, 21), "", ""},
        FieldCase{"HorCFe", tcHorCFe, 6, 6, 1, When(2021, 7, 21, 9, 5, 3), "<x>090503</x>", ""},
        FieldCase{"EspDigits", tcEsp, 1, 5, 1, "0123", "<x>0123</x>", ""},
        FieldCase{"EspNonDigitsAlertButIsWritten", tcEsp, 1, 5, 1, "12a", "<x>12a</x>", kInvalid},
        FieldCase{"EspOptionalEmptyIsSilent", tcEsp, 0, 5, 0, "", "", ""},
        FieldCase{"De2PadsDecimals", tcDe2, 1, 3, 1, 1.5, "<x>1.50</x>", ""},
        FieldCase{"De2SeparatorCountsAgainstMaximum", tcDe2, 1, 2, 1, 1.5, "<x>1.50</x>",
                  kLong + " [1.5]"},
        FieldCase{"De2RoundsTiesAwayFromZero", tcDe2, 1, 13, 1, 2.675, "<x>2.68</x>", ""},
        FieldCase{"De2RoundsNegativeTiesAwayFromZero", tcDe2, 1, 13, 1, -0.125, "<x>-0.13</x>", ""},
        FieldCase{"De3", tcDe3, 1, 13, 1, 1.0005, "<x>1.001</x>", ""},
        FieldCase{"De4", tcDe4, 1, 13, 1, 3, "<x>3.0000</x>", ""},
        FieldCase{"De6", tcDe6, 1, 13, 1, 0.1234567, "<x>0.123457</x>", ""},
        FieldCase{"De8", tcDe8, 1, 13, 1, 1, "<x>1.00000000</x>", ""},
        FieldCase{"De10", tcDe10, 1, 15, 1, 0.5, "<x>0.5000000000</x>", ""},
        FieldCase{"De2FromTextWithComma", tcDe2, 1, 13, 1, "12,5", "<x>12.50</x>", ""},
        FieldCase{"De2FromBadTextIsZero", tcDe2, 1, 13, 1, "abc", "<x>0.00</x>", ""},
        FieldCase{"De2OptionalZeroWritesNothing", tcDe2, 1, 13, 0, 0.0, "", ""},
        FieldCase{"De2DecimalComma", tcDe2, 1, 13, 1, 1.5, "<x>1,50</x>", "", true, false, ','},
        FieldCase{"De2SuppressedDecimalsForIntegralValue", tcDe2, 1, 13, 1, 2.0, "<x>2</x>", "",
                  true, true},
        FieldCase{"De2SuppressedDecimalsKeepsFraction", tcDe2, 1, 13, 1, 2.5, "<x>2.50</x>", "",
                  true, true},
        FieldCase{"De2PaddedToWorkingMinimum", tcDe2, 5, 13, 1, 1.5, "<x>001.50</x>", ""},
        FieldCase{"BoolTrue", tcBoolStr, 4, 5, 1, true, "<x>true</x>", ""},
        FieldCase{"BoolFalseIsNeverEmpty", tcBoolStr, 4, 5, 0, false, "<x>false</x>", ""},
        FieldCase{"BoolFromText", tcBoolStr, 4, 5, 1, "TRUE", "<x>true</x>", ""},
        FieldCase{"NumStrPadded", tcNumStr, 5, 5, 1, "12", "<x>00012</x>", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With TagVaziaNoFormatoResumido off, an empty required field is written as an open/close pair
// instead of "<m/>". The attribute text is trimmed and joined with a single space. A minimum of 0
// means neither field raises an alert.
TEST(Writer, EmptyRequiredLongFormAndAttribute) {
  TGerador g;
  g.Opcoes().TagVaziaNoFormatoResumido = false;
  g.wCampo(tcStr, "A", "m", 0, 0, 1, "", "", false, "  Algorithm=\"u\"  ");
  g.wCampo(tcStr, "B", "n", 0, 5, 1, "v", "", false, "k=\"1\"");
  EXPECT_EQ(g.ArquivoFormatoXML(), "<m Algorithm=\"u\"></m><n k=\"1\">v</n>");
}

// Each opened group pushes its children three spaces deeper (the default TamanhoIdentacao, as the
// expected text shows), and every line ends in CR LF. Balanced closes bring NivelIdentacao back to
// 0.
TEST(Writer, IndentationFollowsGroupsWithCrLf) {
  TGerador g;
  g.Opcoes().IdentarXML = true;
  g.wGrupo("a");
  g.wGrupo("b");
  g.wCampo(tcStr, "", "c", 0, 5, 1, "v");
  g.wGrupo("/b");
  g.wGrupo("/a");
  EXPECT_EQ(g.ArquivoFormatoXML(), "<a>\r\n   <b>\r\n      <c>v</c>\r\n   </b>\r\n</a>\r\n");
  EXPECT_EQ(g.Opcoes().NivelIdentacao, 0);
}

// Passing false as the third wGrupo argument leaves the level unchanged on open and close, so the
// width of 2 never shows and "<c>" stays at the margin.
TEST(Writer, GroupsWithoutIndentationControlKeepTheLevel) {
  TGerador g;
  g.Opcoes().IdentarXML = true;
  g.Opcoes().TamanhoIdentacao = 2;
  g.wGrupo("a", "", false);
  g.wCampo(tcStr, "", "c", 0, 5, 1, "v");
  g.wGrupo("/a", "", false);
  EXPECT_EQ(g.ArquivoFormatoXML(), "<a>\r\n<c>v</c>\r\n</a>\r\n");
}

// Trace: "a" raises the level to 1. "b" with false stays at 1, so "<b>" gets 3 spaces. "/b" steps
// down to 0 for the close and once more because "/b" is in the pipe-delimited list, reaching -1.
// "/a" with false stays at -1.
TEST(Writer, IgnoredIndentationListStepsClosingGroupsBackOnceMore) {
  TGerador g;
  g.Opcoes().IdentarXML = true;
  g.SetIgnorarTagIdentacao("|/b|");
  g.wGrupo("a");
  g.wGrupo("b", "", false);
  g.wGrupo("/b");
  EXPECT_EQ(g.Opcoes().NivelIdentacao, -1);
  // A negative level indents nothing rather than failing.
  g.wGrupo("/a", "", false);
  EXPECT_EQ(g.ArquivoFormatoXML(), "<a>\r\n   <b>\r\n</b>\r\n</a>\r\n");
}

// The prefix goes in front of both opening and closing names. The field name " b " is trimmed
// before prefixing, and group attributes stay after the prefixed name.
TEST(Writer, PrefixGoesBeforeEveryName) {
  TGerador g;
  g.SetPrefixo("p:");
  g.wGrupo("a x=\"1\"");
  g.wCampo(tcStr, "", " b ", 0, 5, 1, "v");
  g.wGrupo("/a");
  EXPECT_EQ(g.ArquivoFormatoXML(), "<p:a x=\"1\"><p:b>v</p:b></p:a>");
}

// In validate-only mode the groups are still written but fields are not. The empty required "b"
// still alerts, while "c", which has a value, adds nothing.
TEST(Writer, SomenteValidarRecordsAlertsButWritesNoField) {
  TGerador g;
  g.Opcoes().SomenteValidar = true;
  g.Opcoes().FormatoAlerta = "%MSG%";
  g.wGrupo("a");
  g.wCampo(tcStr, "", "b", 1, 5, 1, "");
  g.wCampo(tcStr, "", "c", 1, 5, 1, "v");
  g.wGrupo("/a");
  EXPECT_EQ(g.ArquivoFormatoXML(), "<a></a>");
  EXPECT_EQ(g.ListaDeAlertas(), std::vector<std::string>{kNoValue});
}

// Under the default filter the CR LF pair becomes the QuebraLinha text and the run of two blanks
// collapses to one: "um  dois\r\ntres" becomes "um dois|tres".
TEST(Writer, LineBreaksAreReplacedWhenFiltered) {
  TGerador g;
  g.Opcoes().QuebraLinha = "|";
  g.wCampo(tcStr, "", "x", 1, 50, 1, "um  dois\r\ntres");
  EXPECT_EQ(g.ArquivoFormatoXML(), "<x>um dois|tres</x>");
}

// The default format is "TAG:" plus the open group path, then " ID:" plus id/tag(description),
// then " - " and the message, ending with a period. The id and description are trimmed first.
TEST(WriterAlerts, DefaultFormatNamesTheTagPath) {
  TGerador g;
  g.wGrupo("inutNFe xmlns=\"n\" versao=\"4.00\"");
  g.wGrupo("infInut Id=\"ID1\"");
  g.wCampo(tcStr, " DP05 ", "tpAmb", 1, 1, 1, "", " Identificação do Ambiente ");
  ASSERT_EQ(g.ListaDeAlertas().size(), 1u);
  EXPECT_EQ(g.ListaDeAlertas()[0],
            "TAG:<inutNFe xmlns=\"n\" versao=\"4.00\"><infInut Id=\"ID1\"> "
            "ID:DP05/tpAmb(Identificação do Ambiente) - Nenhum valor informado.");
}

// Alerts keep the order of the calls, and a whitespace-only message is skipped entirely rather
// than stored as an empty entry.
TEST(WriterAlerts, KeepCallOrderAndBlankAlertsAreIgnored) {
  TGerador g;
  g.Opcoes().FormatoAlerta = "%ID%:%MSG%";
  g.wAlerta("1", "t", "d", "first");
  g.wAlerta("2", "t", "d", "   ");
  g.wAlerta("3", "t", "d", "second");
  EXPECT_EQ(g.ListaDeAlertas(), (std::vector<std::string>{"1:first", "3:second"}));
}

// A format with no placeholders is copied verbatim for every alert, whatever the arguments.
TEST(WriterAlerts, FormatWithoutPlaceholdersIsUsedUnchanged) {
  TGerador g;
  g.Opcoes().FormatoAlerta = "erro";
  g.wAlerta("1", "t", "d", "a");
  g.wAlerta("2", "u", "e", "b");
  EXPECT_EQ(g.ListaDeAlertas(), (std::vector<std::string>{"erro", "erro"}));
}

// The tag path as the alerts see it after a sequence of groups.
struct PathCase {
  const char* name;
  // Each entry goes to wGrupo with default arguments, in order; entries beginning with "/" close a
  // group.
  std::vector<std::string> grupos;
  // Names in the "|name|" form given to SetIgnorarTagNivel; groups with those names are left out
  // of the path.
  std::string ignorar;
  std::string path;
};

std::ostream& operator<<(std::ostream& os, const PathCase& c) { return os << c.name; }

class TagPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(TagPath, AfterGroups) {
  TGerador g;
  // "%TAGNIVEL%" reduces the alert to the path of the groups that are open, so the expectation is
  // just that path.
  g.Opcoes().FormatoAlerta = "%TAGNIVEL%";
  g.SetIgnorarTagNivel(GetParam().ignorar);
  for (const auto& grupo : GetParam().grupos) g.wGrupo(grupo);
  g.wAlerta("", "", "", "x");
  EXPECT_EQ(g.ListaDeAlertas().at(0), GetParam().path);
}

// As the table shows, closing a plain group removes it, but a group opened with attributes stays
// in the path after its close. Closing "det" cuts the path from the first "<det" onward, taking
// "prod" with it. A "/detX" close with no det open empties the whole path.
INSTANTIATE_TEST_SUITE_P(
    Writer, TagPath,
    ::testing::Values(
        PathCase{"ClosedGroupLeaves", {"a", "b", "/b"}, "", "<a>"},
        PathCase{
            "GroupWithAttributesStaysAfterClosing", {"a", "b x=\"1\"", "/b"}, "", "<a><b x=\"1\">"},
        PathCase{
            "ClosingDetCutsFromTheFirstDet", {"a", "det nItem=\"1\"", "prod", "/det"}, "", "<a>"},
        PathCase{"ClosingDetWithoutDetEmptiesThePath", {"a", "/detX"}, "", ""},
        PathCase{
            "IgnoredGroupStaysOut", {"a", "Signature xmlns=\"s\"", "b"}, "|Signature|", "<a><b>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Document-number fields: what is written and which alerts (in "%ID%/%TAG%(%DESCRICAO%) -
// %MSG%" form) are recorded.
struct DocumentCase {
  const char* name;
  std::string numero;
  // When false, an empty number writes nothing and raises no alert.
  bool obrigatorio;
  // Left-pads to 11 digits (CPF) or 14 (CNPJ). Without it, a 12-digit number matches neither
  // length and gets a second, combined CNPJ-CPF alert.
  bool preencheZeros;
  std::string xml;
  std::vector<std::string> alerts;
};

std::ostream& operator<<(std::ostream& os, const DocumentCase& c) { return os << c.name; }

class CnpjCpfField : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(CnpjCpfField, WritesAndChecks) {
  const auto& c = GetParam();
  TGerador g;
  g.Opcoes().FormatoAlerta = "%ID%/%TAG%(%DESCRICAO%) - %MSG%";
  // "E02" is the id reported for CNPJ and "E03" for CPF. The tag is picked from the digit count
  // after punctuation and blanks are stripped, and the tag name also serves as the description.
  g.wCampoCNPJCPF("E02", "E03", c.numero, c.obrigatorio, c.preencheZeros);
  EXPECT_EQ(g.ArquivoFormatoXML(), c.xml);
  EXPECT_EQ(g.ListaDeAlertas(), c.alerts);
}

// "191" has 3 digits, is padded to 11 and becomes a CPF whose check digits pass. "222333000181"
// has 12 digits, so it is padded to 14 and becomes a CNPJ, and its check digits then fail.
// "11144477736" differs from the valid CPF only in its last digit, which is enough to make it
// invalid.
INSTANTIATE_TEST_SUITE_P(
    Writer, CnpjCpfField,
    ::testing::Values(
        DocumentCase{"ValidCnpjWithPunctuation",
                     " 11.222.333/0001-81 ",
                     true,
                     true,
                     "<CNPJ>11222333000181</CNPJ>",
                     {}},
        DocumentCase{"ValidCpf", "111.444.777-35", true, true, "<CPF>11144477735</CPF>", {}},
        DocumentCase{"ShortCpfIsZeroPadded", "191", true, true, "<CPF>00000000191</CPF>", {}},
        DocumentCase{"InvalidCpf",
                     "11144477736",
                     true,
                     true,
                     "<CPF>11144477736</CPF>",
                     {"E03/CPF(CPF) - Conteúdo inválido"}},
        DocumentCase{"InvalidCnpj",
                     "11222333000182",
                     true,
                     true,
                     "<CNPJ>11222333000182</CNPJ>",
                     {"E02/CNPJ(CNPJ) - Conteúdo inválido"}},
        DocumentCase{"TwelveDigitsPaddedToCnpj",
                     "222333000181",
                     true,
                     true,
                     "<CNPJ>00222333000181</CNPJ>",
                     {"E02/CNPJ(CNPJ) - Conteúdo inválido"}},
        DocumentCase{"TwelveDigitsWithoutPaddingHasNoValidLength",
                     "222333000181",
                     true,
                     false,
                     "<CNPJ>222333000181</CNPJ>",
                     {"E02/CNPJ(CNPJ) - Conteúdo inválido",
                      "E02-E03/CNPJ-CPF(CNPJ/CPF) - Conteúdo inválido"}},
        DocumentCase{"OptionalEmptyWritesNothing", "", false, true, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// With country code 1058 the digits are stripped of punctuation and checked; C03's bad check digit
// gives the only alert, described as "CNPJ(MF)". With 2496, "123" is neither checked nor written
// and the tag comes out empty. The optional empty C06 writes nothing.
TEST(Writer, CnpjFieldByCountry) {
  TGerador g;
  g.Opcoes().FormatoAlerta = "%ID%/%TAG%(%DESCRICAO%) - %MSG%";
  g.wCampoCNPJ("C02", "11.222.333/0001-81", 1058, true);
  g.wCampoCNPJ("C03", "11222333000182", 1058, true);
  g.wCampoCNPJ("C04", "123", 2496, true);
  g.wCampoCPF("C05", "111.444.777-35", 1058, true);
  g.wCampoCNPJ("C06", "", 1058, false);
  EXPECT_EQ(g.ArquivoFormatoXML(),
            "<CNPJ>11222333000181</CNPJ><CNPJ>11222333000182</CNPJ><CNPJ/><CPF>11144477735</CPF>");
  EXPECT_EQ(g.ListaDeAlertas(), std::vector<std::string>{"C03/CNPJ(CNPJ(MF)) - Conteúdo inválido"});
}

class SaveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and tests out of each other's folders;
    // remove_all first clears anything left by an earlier run that crashed.
    dir_ = fs::temp_directory_path() /
           ("gerador-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode so the trailing "\n" is compared byte for byte, with no newline translation.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Only file names, so tests can prove no temporary file was left next to the target.
  std::vector<fs::path> Entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    return out;
  }
  fs::path dir_;
};

// The old longer content must vanish completely, not leave a tail. One "\n" is appended, "ção" is
// written as "cao" by the filter, and the folder ends with only the target file.
TEST_F(SaveFile, WritesOneLineAndReplacesTheOldFile) {
  TGerador g;
  g.wGrupo("a");
  g.wCampo(tcStr, "", "b", 0, 10, 1, "ção");
  g.wGrupo("/a");
  const fs::path file = dir_ / "out.xml";
  {
    std::ofstream old(file);
    old << "an older, longer content that must disappear entirely";
  }
  EXPECT_TRUE(g.SalvarArquivo(file.string()));
  EXPECT_EQ(Read(file), "<a><b>cao</b></a>\n");
  EXPECT_EQ(Entries(), std::vector<fs::path>{"out.xml"});

  // The text set here, not the XML built above, is what fgTXT saves.
  g.SetArquivoFormatoTXT("linha");
  EXPECT_TRUE(g.SalvarArquivo(file.string(), fgTXT));
  EXPECT_EQ(Read(file), "linha\n");
}

TEST_F(SaveFile, MissingFolderRaisesWithThePath) {
  TGerador g;
  g.wTexto("<a/>");
  const std::string file = (dir_ / "no-such-folder" / "out.xml").string();
  try {
    g.SalvarArquivo(file);
    FAIL() << "no exception";
  } catch (const EFiscalDFeException& e) {
    // rfind(prefix, 0) == 0 tests that the message starts with the text and path; anything the
    // writer appends after them is allowed.
    EXPECT_EQ(std::string(e.what()).rfind("Não foi possível gravar o arquivo: " + file, 0), 0u)
        << e.what();
  }
}

TEST_F(SaveFile, FailedReplaceLeavesTargetAndNoTemporaryFile) {
  // A folder in the way: the rename fails after the temporary file was written in full.
  fs::create_directories(dir_ / "taken" / "inside");
  TGerador g;
  g.wTexto("<a/>");
  // The target is a non-empty folder, so the final rename onto it fails and SalvarArquivo throws.
  EXPECT_THROW(g.SalvarArquivo((dir_ / "taken").string()), EFiscalDFeException);
  EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inside"));
  // Only "taken" is left, which shows the temporary file was removed after the failure.
  EXPECT_EQ(Entries(), std::vector<fs::path>{"taken"});
}

}  // namespace
}  // namespace fiscal
