/*
 * Tests writing and reading the request that voids a range of NFe or NFC-e numbers. Fill sets one
 * valid request; each writing test changes a field, calls GerarXML, then inspects the generator's
 * XML text, the identifier and the alert list. In these tests GerarXML returns true only when no
 * alert was raised, but it writes the document either way. Reading goes through LerXML or
 * LerXMLFromString, which fill the request fields, the signature record and RetInutNFe from a bare
 * request or from a processed file with an answer. Schema checks pass the generated text to
 * XmlLint.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "messages/DateTime.h"
#include "messages/Exceptions.h"
#include "messages/InutNFe.h"
#include "tests/messages/signature/XmlLint.h"

namespace fiscal {
namespace {

using xmlcheck::XmlLint;

// Composed from Fill's values: ID, state 35, two-digit year 21, the 14 CNPJ digits, model 65,
// series padded to 001, then the first and last numbers padded to nine digits, 000000123 and
// 000000125.
const std::string kId = "ID35211122233300018165001000000123000000125";
// Both directories come from macros that the build must define.
const std::string kDataDir = std::string(INUT_TEST_DATA_DIR) + "/inutnfe/";
const std::string kSchema = std::string(INUT_SOURCE_DIR) + "/data/Schemas/inutNFe_v4.00.xsd";

// The request of the voiding road: NFC-e of the state of São Paulo, homologation, one range.
void Fill(TinutNFe& r) {
  r.tpAmb = taHomologacao;
  r.cUF = 35;
  // A four-digit year is set here; writing reduces it to two digits and leaves the field reduced.
  r.ano = 2021;
  // Punctuated so that the tests see only the digits reach the element and the identifier.
  r.CNPJ = "11.222.333/0001-81";
  r.modelo = 65;
  r.serie = 1;
  r.nNFIni = 123;
  r.nNFFin = 125;
  r.xJust = "Rejeitada pelo Fisco - SEFAZ";
  r.Versao = "4.00";
}

TEST(InutNFeWrite, DocumentOnOneLineWithDefaultOptions) {
  TinutNFe r;
  Fill(r);
  EXPECT_TRUE(r.GerarXML());
  EXPECT_EQ(r.ID, kId);
  EXPECT_EQ(r.Gerador().ArquivoFormatoXML(),
            "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
            "<infInut Id=\"" +
                kId +
                "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>21</ano>"
                "<CNPJ>11222333000181</CNPJ><mod>65</mod><serie>1</serie><nNFIni>123</nNFIni>"
                "<nNFFin>125</nNFFin><xJust>Rejeitada pelo Fisco - SEFAZ</xJust></infInut>"
                "</inutNFe>");
  EXPECT_EQ(r.ano, 21) << "the year stays reduced after writing";
}

TEST(InutNFeWrite, ObterNomeArquivoUsesTheIdentifiersDigits) {
  TinutNFe r;
  Fill(r);
  r.GerarXML();
  // The name drops the ID prefix of the identifier and adds the request suffix.
  EXPECT_EQ(r.ObterNomeArquivo(), kId.substr(2) + "-ped-inu.xml");
}

// The identifier and the elements that differ from the road's request.
struct IdCase {
  const char* name;
  std::function<void(TinutNFe&)> change;
  std::string id;
  std::vector<std::string> elements;
};

std::ostream& operator<<(std::ostream& os, const IdCase& c) { return os << c.name; }

class InutNFeIdentifier : public ::testing::TestWithParam<IdCase> {};

// Each case checks the whole identifier, but only requires the listed elements to appear in the
// text.
TEST_P(InutNFeIdentifier, ComposedAndWritten) {
  TinutNFe r;
  Fill(r);
  GetParam().change(r);
  r.GerarXML();
  EXPECT_EQ(r.ID, GetParam().id);
  for (const auto& e : GetParam().elements) {
    EXPECT_NE(r.Gerador().ArquivoFormatoXML().find(e), std::string::npos) << e;
  }
}

// A year of 2000 keeps four digits in the element but gives 00 in the identifier, while 5 is
// padded to 05 in both. Numbers longer than nine digits keep their first nine in the identifier,
// so 1234567890 gives 123456789. A 13-digit CNPJ is placed as it is, leaving the identifier one
// character short.
INSTANTIATE_TEST_SUITE_P(InutNFe, InutNFeIdentifier,
                         ::testing::Values(IdCase{"PunctuatedCnpjSameAsDigits",
                                                  [](TinutNFe& r) { r.CNPJ = "11222333000181"; },
                                                  kId,
                                                  {"<CNPJ>11222333000181</CNPJ>"}},
                                           IdCase{"TwoDigitYearSameAsFourDigits",
                                                  [](TinutNFe& r) { r.ano = 21; },
                                                  kId,
                                                  {"<ano>21</ano>"}},
                                           IdCase{"Year2000IsNotReduced",
                                                  [](TinutNFe& r) { r.ano = 2000; },
                                                  "ID3500" + kId.substr(6),
                                                  {"<ano>2000</ano>"}},
                                           IdCase{"SingleDigitYearIsPadded",
                                                  [](TinutNFe& r) { r.ano = 5; },
                                                  "ID3505" + kId.substr(6),
                                                  {"<ano>05</ano>"}},
                                           IdCase{"SeriesZero",
                                                  [](TinutNFe& r) { r.serie = 0; },
                                                  "ID35211122233300018165000000000123000000125",
                                                  {"<serie>0</serie>"}},
                                           IdCase{"ModelAndStateArePadded",
                                                  [](TinutNFe& r) {
                                                    r.modelo = 5;
                                                    r.cUF = 0;
                                                  },
                                                  "ID00211122233300018105001000000123000000125",
                                                  {"<mod>05</mod>", "<cUF>00</cUF>"}},
                                           IdCase{"LongNumbersAreCutInTheIdentifier",
                                                  [](TinutNFe& r) {
                                                    r.nNFIni = 1234567890;
                                                    r.nNFFin = 1234567891;
                                                  },
                                                  "ID35211122233300018165001123456789123456789",
                                                  {"<nNFIni>1234567890</nNFIni>",
                                                   "<nNFFin>1234567891</nNFFin>"}},
                                           IdCase{"ShortCnpjGivesAShortIdentifier",
                                                  [](TinutNFe& r) { r.CNPJ = "1122233300018"; },
                                                  "ID3521112223330001865001000000123000000125",
                                                  {"<CNPJ>1122233300018</CNPJ>"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every alert the request can raise, as "%ID%/%TAG%(%DESCRICAO%) - %MSG%".
struct AlertCase {
  const char* name;
  std::function<void(TinutNFe&)> change;
  std::vector<std::string> alerts;
};

std::ostream& operator<<(std::ostream& os, const AlertCase& c) { return os << c.name; }

class InutNFeAlerts : public ::testing::TestWithParam<AlertCase> {};

TEST_P(InutNFeAlerts, RecordedAndDocumentStillWritten) {
  TinutNFe r;
  Fill(r);
  GetParam().change(r);
  // A format with named placeholders makes each alert comparable as plain text; the default format
  // is checked in a separate test below.
  r.Gerador().Opcoes().FormatoAlerta = "%ID%/%TAG%(%DESCRICAO%) - %MSG%";
  // In every case listed the document is still written: it must open with inutNFe, close with
  // infInut and inutNFe, and hold each numeric element.
  EXPECT_EQ(r.GerarXML(), GetParam().alerts.empty());
  EXPECT_EQ(r.Gerador().ListaDeAlertas(), GetParam().alerts);
  const std::string& xml = r.Gerador().ArquivoFormatoXML();
  EXPECT_EQ(xml.rfind("<inutNFe ", 0), 0u);
  EXPECT_TRUE(xml.ends_with("</infInut></inutNFe>")) << xml;
  for (const char* tag :
       {"<tpAmb>", "<cUF>", "<ano>", "<CNPJ>", "<mod>", "<serie>", "<nNFIni>", "<nNFFin>"}) {
    EXPECT_NE(xml.find(tag), std::string::npos) << tag;
  }
}

// Message texts the generator is expected to produce; the cases compare whole alert lines against
// them.
const std::string kTooLong = "Tamanho maior que o máximo permitido";
const std::string kTooShort = "Tamanho menor que o mínimo permitido";
const std::string kInvalid = "Conteúdo inválido";

// A 13-digit CNPJ raises three alerts in this order: the identifier, then the length and the check
// digits of the CNPJ element. State codes 0 and 99 fail while 91 passes, and a year of 2000 is too
// long. Justification length is measured after blanks collapse and after escaping: 14 characters
// are too short, and 251 letters plus an ampersand become 256 once escaped and too long.
INSTANTIATE_TEST_SUITE_P(
    InutNFe, InutNFeAlerts,
    ::testing::Values(
        AlertCase{"ValidRequestHasNone", [](TinutNFe&) {}, {}},
        AlertCase{"NationalStateCodeIsAccepted", [](TinutNFe& r) { r.cUF = 91; }, {}},
        AlertCase{"ShortCnpj",
                  [](TinutNFe& r) { r.CNPJ = "1122233300018"; },
                  {"DP04/ID() - ID de inutilização inválido",
                   "DP09/CNPJ(CNPJ(MF)) - " + kTooShort + " [1122233300018]",
                   "DP09/CNPJ(CNPJ(MF)) - " + kInvalid}},
        AlertCase{"WrongCnpjCheckDigit",
                  [](TinutNFe& r) { r.CNPJ = "11.222.333/0001-82"; },
                  {"DP09/CNPJ(CNPJ(MF)) - " + kInvalid}},
        AlertCase{"StateZero",
                  [](TinutNFe& r) { r.cUF = 0; },
                  {"DP07/cUF(Código do UF (Unidade da Federação)) - " + kInvalid}},
        AlertCase{"StateNotInTable",
                  [](TinutNFe& r) { r.cUF = 99; },
                  {"DP07/cUF(Código do UF (Unidade da Federação)) - " + kInvalid}},
        AlertCase{"Year2000",
                  [](TinutNFe& r) { r.ano = 2000; },
                  {"DP08/ano(Ano) - " + kTooLong + " [2000]"}},
        AlertCase{"EnvironmentIsAlwaysOneCharacter", [](TinutNFe& r) { r.tpAmb = taProducao; }, {}},
        AlertCase{"ModelTooLong",
                  [](TinutNFe& r) { r.modelo = 100; },
                  {"DP10/mod(Modelo) - " + kTooLong + " [100]"}},
        AlertCase{"SeriesTooLong",
                  [](TinutNFe& r) { r.serie = 1000; },
                  {"DP11/serie(Série do Documento Fiscal) - " + kTooLong + " [1000]"}},
        AlertCase{"NumbersTooLong",
                  [](TinutNFe& r) {
                    // Ten-digit numbers raise an alert on each element, while the identifier keeps
                    // only their first nine digits.
                    r.nNFIni = 1234567890;
                    r.nNFFin = 1234567891;
                  },
                  {"DP12/nNFIni(Numero inicial) - " + kTooLong + " [1234567890]",
                   "DP13/nNFFin(Numero final) - " + kTooLong + " [1234567891]"}},
        AlertCase{"FinalBeforeInitial",
                  [](TinutNFe& r) {
                    // A reversed range is reported only on the final number.
                    r.nNFIni = 125;
                    r.nNFFin = 123;
                  },
                  {"DP13/nNFFin(Numero final) - O numero final não pode ser menor que o inicial"}},
        AlertCase{"EmptyJustification",
                  [](TinutNFe& r) { r.xJust = "   "; },
                  {"CP14/xJust(Justificativa) - Nenhum valor informado"}},
        AlertCase{"FourteenCharacterJustification",
                  [](TinutNFe& r) { r.xJust = "Quatorze chars"; },
                  {"CP14/xJust(Justificativa) - " + kTooShort + " [Quatorze chars]"}},
        AlertCase{"JustificationShortOnlyAfterCollapsingBlanks",
                  [](TinutNFe& r) { r.xJust = "Quatorze    chars"; },
                  {"CP14/xJust(Justificativa) - " + kTooShort + " [Quatorze chars]"}},
        AlertCase{
            "JustificationTooLongOnceEscaped",
            [](TinutNFe& r) { r.xJust = std::string(251, 'a') + "&"; },
            {"CP14/xJust(Justificativa) - " + kTooLong + " [" + std::string(251, 'a') + "&amp;]"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InutNFeWrite, IdentifierAlertInTheDefaultFormat) {
  TinutNFe r;
  Fill(r);
  r.CNPJ = "1122233300018";
  r.GerarXML();
  ASSERT_FALSE(r.Gerador().ListaDeAlertas().empty());
  // In the default format the alert begins with the tag text written so far, here the opening of
  // inutNFe and infInut with the short identifier, and ends with a full stop.
  EXPECT_EQ(r.Gerador().ListaDeAlertas()[0],
            "TAG:<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
            "<infInut Id=\"ID3521112223330001865001000000123000000125\"> "
            "ID:DP04/ID() - ID de inutilização inválido.");
}

// The justification: accents, escaping, blanks and line breaks, each exactly once.
struct JustCase {
  const char* name;
  std::string xJust;
  bool retirarAcentos;
  bool retirarEspacos;
  std::string written;
};

std::ostream& operator<<(std::ostream& os, const JustCase& c) { return os << c.name; }

class InutNFeJustification : public ::testing::TestWithParam<JustCase> {};

TEST_P(InutNFeJustification, IsFilteredOnce) {
  const auto& c = GetParam();
  TinutNFe r;
  Fill(r);
  r.xJust = c.xJust;
  r.Gerador().Opcoes().RetirarAcentos = c.retirarAcentos;
  r.Gerador().Opcoes().RetirarEspacos = c.retirarEspacos;
  r.GerarXML();
  // Filtering applied twice would show as double escaping or lost blanks, so each case matches the
  // exact written element.
  EXPECT_NE(r.Gerador().ArquivoFormatoXML().find("<xJust>" + c.written + "</xJust>"),
            std::string::npos)
      << r.Gerador().ArquivoFormatoXML();
}

// With both options on, line breaks become semicolons, runs of blanks shrink to one and the ends
// are trimmed. Text that already looks like an entity is escaped once more.
INSTANTIATE_TEST_SUITE_P(
    InutNFe, InutNFeJustification,
    ::testing::Values(JustCase{"TwoLinesAndDoubleBlanks", "  Numeração  pulada\r\nno caixa\n2 ",
                               true, true, "Numeracao pulada;no caixa;2"},
                      JustCase{"AccentsKept", "Numeração pulada no caixa", false, true,
                               "Numeração pulada no caixa"},
                      JustCase{"BlanksKept", "Numero  pulado  no caixa", true, false,
                               "Numero  pulado  no caixa"},
                      JustCase{"SpecialCharactersEscapedOnce", "Caixa <1> & \"2\" n'outro", true,
                               true, "Caixa &lt;1&gt; &amp; &quot;2&quot; n&#39;outro"},
                      JustCase{"EntityTextIsItselfEscaped", "Numero &amp; pulado", true, true,
                               "Numero &amp;amp; pulado"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InutNFeWrite, IndentedDocumentIsWellFormed) {
  TinutNFe r;
  Fill(r);
  r.Gerador().Opcoes().IdentarXML = true;
  r.GerarXML();
  const std::string& xml = r.Gerador().ArquivoFormatoXML();
  // Indentation uses CRLF line ends and puts tpAmb six spaces in; the lint run with --noout only
  // reports whether the text is well formed.
  EXPECT_NE(xml.find("\r\n      <tpAmb>2</tpAmb>\r\n"), std::string::npos) << xml;
  const auto lint = XmlLint("--noout", xml);
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
}

// The official schema demands a Signature after infInut; a carried signature record supplies
// one of the right shape, so the unsigned request's own structure can be validated.
TEST(InutNFeWrite, RequestWithCarriedSignatureValidatesAgainstTheSchema) {
  TinutNFe r;
  Fill(r);
  r.xJust = "Numeração  pulada & não usada\r\nno caixa 2";
  // The reference names the request identifier with a leading #.
  r.signature().URI = "#" + kId;
  r.signature().DigestValue = "q2ahYmGwYJ0r3a7qNiI0eU4hQ6c=";
  r.signature().SignatureValue = "c2lnbmF0dXJl";
  r.signature().X509Certificate = "Y2VydGlmaWNhdGU=";
  ASSERT_TRUE(r.GerarXML());
  const std::string& xml = r.Gerador().ArquivoFormatoXML();
  // The signature is written after infInut, as the last child of inutNFe.
  EXPECT_TRUE(xml.ends_with("</Signature></inutNFe>"));
  const auto lint = XmlLint("--noout --schema " + kSchema, xml);
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
}

TEST(InutNFeRead, WrittenRequestReadsBack) {
  TinutNFe written;
  Fill(written);
  // Accents are kept so the justification read back can be compared with the text that was
  // written.
  written.Gerador().Opcoes().RetirarAcentos = false;
  written.xJust = "Numeração pulada & não usada";
  written.GerarXML();

  TinutNFe read;
  EXPECT_TRUE(read.LerXMLFromString(written.Gerador().ArquivoFormatoXML()));
  // XML() keeps the exact text that was read.
  EXPECT_EQ(read.XML(), written.Gerador().ArquivoFormatoXML());
  EXPECT_EQ(read.ID, kId);
  EXPECT_EQ(read.Versao, "") << "versao stands on inutNFe, not on infInut";
  EXPECT_EQ(read.tpAmb, taHomologacao);
  EXPECT_EQ(read.cUF, 35);
  // The year comes back as the two digits that were written.
  EXPECT_EQ(read.ano, 21);
  EXPECT_EQ(read.CNPJ, "11222333000181");
  EXPECT_EQ(read.modelo, 65);
  EXPECT_EQ(read.serie, 1);
  EXPECT_EQ(read.nNFIni, 123);
  EXPECT_EQ(read.nNFFin, 125);
  EXPECT_EQ(read.xJust, "Numeração pulada & não usada");
  EXPECT_TRUE(read.signature().URI.empty());
  // A bare request: the answer part falls back to the request's own group.
  EXPECT_EQ(read.RetInutNFe().cStat, 0);
  EXPECT_EQ(read.RetInutNFe().nProt, "");
  EXPECT_EQ(read.RetInutNFe().CNPJ, "11222333000181");
  EXPECT_EQ(read.RetInutNFe().nNFFin, 125);
  EXPECT_EQ(read.RetInutNFe().tpAmb, taHomologacao);
}

TEST(InutNFeRead, ProcessedFileFillsRequestAnswerAndSignature) {
  TinutNFe r;
  // The processed file holds the signed request and the answer; each group fills its own record.
  ASSERT_TRUE(r.LerXML(kDataDir + "procInutNFe.xml"));
  EXPECT_EQ(r.ID, kId);
  EXPECT_EQ(r.tpAmb, taHomologacao);
  EXPECT_EQ(r.cUF, 35);
  EXPECT_EQ(r.serie, 1);
  EXPECT_EQ(r.xJust, "Numeração pulada & não usada no PDV");
  EXPECT_EQ(r.signature().URI, "#" + kId);
  EXPECT_EQ(r.signature().DigestValue, "q2ahYmGwYJ0r3a7qNiI0eU4hQ6c=");
  EXPECT_EQ(r.signature().SignatureValue, "U2lnbmF0dXJlIHZhbHVlIG9mIGEgdGVzdA==");
  EXPECT_EQ(r.signature().X509Certificate, "Q2VydGlmaWNhdGUgb2YgYSB0ZXN0");

  const TRetInutNFe& ret = r.RetInutNFe();
  EXPECT_EQ(ret.Id, kId) << "the identifier of the request inside the processed file";
  EXPECT_EQ(ret.cStat, 102);
  EXPECT_EQ(ret.xMotivo, "Inutilização de número homologado");
  EXPECT_EQ(ret.verAplic, "SP_NFE_PL009_V4");
  EXPECT_EQ(ret.nProt, "135210000012345");
  EXPECT_EQ(ret.xJust, "Numeração pulada & não usada no PDV");
  EXPECT_EQ(ret.nNFIni, 123);
  EXPECT_EQ(ret.dhRecbto, TDateTime::TryEncode(2021, 7, 21, 10, 15, 30).value());
  EXPECT_EQ(ret.versao, "") << "the answer's version is not carried over";
}

TEST(InutNFeRead, ReadSignatureIsWrittenBackAndValidates) {
  TinutNFe r;
  ASSERT_TRUE(r.LerXML(kDataDir + "procInutNFe.xml"));
  // The version stands on inutNFe and is not read back.
  r.Versao = "4.00";
  // Writing a read request carries the signature record over, so the rewritten request still
  // validates.
  EXPECT_TRUE(r.GerarXML());
  const std::string& xml = r.Gerador().ArquivoFormatoXML();
  EXPECT_NE(xml.find("<Reference URI=\"#" + kId + "\">"), std::string::npos);
  const auto lint = XmlLint("--noout --schema " + kSchema, xml);
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
}

TEST(InutNFeRead, MalformedReceiptTimeFailsAfterTheRequestIsRead) {
  TinutNFe r;
  // The month of the receipt time cannot be encoded, so the read fails there and leaves the date
  // zero.
  EXPECT_FALSE(r.LerXML(kDataDir + "procInutNFe-dhRecbto-month-13.xml"));
  EXPECT_EQ(r.ID, kId);
  EXPECT_EQ(r.nNFFin, 125);
  EXPECT_EQ(r.RetInutNFe().cStat, 102) << "fields read before the date keep their values";
  EXPECT_TRUE(r.RetInutNFe().dhRecbto.IsZero());
}

TEST(InutNFeRead, TextWithoutRequestOrAnswerChangesNothing) {
  TinutNFe r;
  Fill(r);
  r.ID = "IDkept";
  // Empty text, an unrelated element, a request cut off inside its tag, and bytes with a zero and
  // an invalid byte all fail without touching any field or the stored XML.
  const std::vector<std::string> texts = {"", "<nada/>", "<inutNFe><infInut",
                                          std::string("\0\xff<", 3)};
  for (const std::string& text : texts) {
    EXPECT_FALSE(r.LerXMLFromString(text));
    EXPECT_EQ(r.ID, "IDkept");
    EXPECT_EQ(r.tpAmb, taHomologacao);
    EXPECT_EQ(r.cUF, 35);
    EXPECT_EQ(r.xJust, "Rejeitada pelo Fisco - SEFAZ");
    EXPECT_EQ(r.XML(), "");
  }
}

TEST(InutNFeRead, WireBytesInWindows1252AreDecoded) {
  TinutNFe r;
  // "ç" and "ã" as single Windows-1252 bytes: not UTF-8, so each becomes the replacement
  // character rather than breaking the read.
  TLeitor arquivo;
  // Loads the processed file as raw bytes so one UTF-8 pair can be swapped for single bytes.
  arquivo.CarregarArquivo(kDataDir + "procInutNFe.xml");
  std::string latin1 = arquivo.Arquivo();
  const std::string ca = "\xC3\xA7\xC3\xA3";  // "çã" in UTF-8
  latin1.replace(latin1.find(ca), ca.size(), "\xE7\xE3");
  EXPECT_TRUE(r.LerXMLFromString(latin1));
  EXPECT_EQ(r.xJust, "Numera\xEF\xBF\xBD\xEF\xBF\xBDo pulada & não usada no PDV");
  // The stored text is the input bytes, not the decoded text.
  EXPECT_EQ(r.XML(), latin1);
}

TEST(InutNFeRead, MissingFileRaises) {
  TinutNFe r;
  // A file that cannot be opened raises EFiscalDFeException instead of returning false.
  EXPECT_THROW(r.LerXML(kDataDir + "no-such-file.xml"), EFiscalDFeException);
}

}  // namespace
}  // namespace fiscal
