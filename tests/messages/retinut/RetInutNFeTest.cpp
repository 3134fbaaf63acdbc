/*
 * Checks TRetInutNFe, which reads the answer to a request voiding a range of invoice numbers. Text
 * is loaded into its Leitor, then LerXml fills the public fields and returns whether reading
 * succeeded. Fixtures cover a plain answer, namespace prefixes, a rejection, unusual receipt
 * times, a processed file that also carries the request, and a bare request. Other cases check
 * that a failed read keeps earlier values and that truncated input never throws.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "messages/RetInutNFe.h"

using namespace fiscal;

namespace {

std::string Fixture(const std::string& name) {
  // Binary mode lets line breaks reach the reader unchanged; a missing file records a failure and
  // yields empty text.
  std::ifstream in(std::string(INUT_TEST_DATA_DIR) + "/retinut/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Unlike the reader tests' helper, every field must be given.
TDateTime At(int y, int mo, int d, int h, int mi, int s) {
  return TDateTime::TryEncode(y, mo, d, h, mi, s).value();
}

// What the voiding service expects of a voided range (cStat 102), whichever form the answer had.
void ExpectVoidedAnswer(const TRetInutNFe& r, int cUF, const std::string& nProt) {
  EXPECT_EQ(r.versao, "4.00");
  EXPECT_EQ(r.tpAmb, taHomologacao);
  EXPECT_FALSE(r.verAplic.empty());
  EXPECT_EQ(r.cStat, 102);
  EXPECT_EQ(r.xMotivo, "Inutiliza\xC3\xA7\xC3\xA3o de n\xC3\xBAmero homologado");
  EXPECT_EQ(r.cUF, cUF);
  EXPECT_EQ(r.ano, 26);
  EXPECT_EQ(r.CNPJ, "11222333000181");
  EXPECT_EQ(r.Modelo, 65);
  EXPECT_EQ(r.Serie, 1);
  EXPECT_EQ(r.nNFIni, 123);
  EXPECT_EQ(r.nNFFin, 123);
  // The authority's offset (-03:00) is ignored: the receipt time is kept as written.
  EXPECT_EQ(r.dhRecbto, At(2026, 12, 15, 10, 15, 30));
  EXPECT_EQ(r.nProt, nProt);
}

TEST(RetInutNFe, VoidedAnswerFillsEveryFieldButIdAndJustification) {
  TRetInutNFe r;
  // Id and xJust stay empty because only the request part carries them.
  r.Leitor().SetArquivo(Fixture("answer-voided.xml"));
  ASSERT_TRUE(r.LerXml());
  ExpectVoidedAnswer(r, 35, "135260000123456");
  EXPECT_EQ(r.Id, "");
  EXPECT_EQ(r.xJust, "");
}

TEST(RetInutNFe, NamespacePrefixOnEveryElement) {
  TRetInutNFe r;
  r.Leitor().SetArquivo(Fixture("answer-prefixed.xml"));
  ASSERT_TRUE(r.LerXml());
  ExpectVoidedAnswer(r, 43, "143260000654321");
}

TEST(RetInutNFe, RejectionWithoutReceiptOrProtocol) {
  TRetInutNFe r;
  r.Leitor().SetArquivo(Fixture("answer-rejected-no-receipt.xml"));
  ASSERT_TRUE(r.LerXml());
  EXPECT_EQ(r.cStat, 241);
  EXPECT_EQ(r.xMotivo, "Rejei\xC3\xA7\xC3\xA3o: Um n\xC3\xBAmero da faixa j\xC3\xA1 foi utilizado");
  EXPECT_TRUE(r.dhRecbto.IsZero());
  EXPECT_EQ(r.nProt, "");
}

TEST(RetInutNFe, ReceiptWithoutSecondsReadsZeroSeconds) {
  TRetInutNFe r;
  r.Leitor().SetArquivo(Fixture("answer-receipt-without-seconds.xml"));
  ASSERT_TRUE(r.LerXml());
  EXPECT_EQ(r.dhRecbto, At(2026, 12, 15, 10, 15, 0));
}

TEST(RetInutNFe, MalformedReceiptReturnsFalseKeepingWhatWasRead) {
  TRetInutNFe r;
  r.Leitor().SetArquivo(Fixture("answer-receipt-month-13.xml"));
  // The bad receipt date makes LerXml return false. Fields read earlier keep their values, while
  // dhRecbto and nProt are left empty.
  EXPECT_FALSE(r.LerXml());
  EXPECT_EQ(r.cStat, 102);
  EXPECT_EQ(r.nNFFin, 123);
  EXPECT_TRUE(r.dhRecbto.IsZero());
  EXPECT_EQ(r.nProt, "");
}

TEST(RetInutNFe, ProcessedFileTakesIdAndJustificationFromTheRequest) {
  TRetInutNFe r;
  r.Leitor().SetArquivo(Fixture("procInutNFe.xml"));
  ASSERT_TRUE(r.LerXml());
  ExpectVoidedAnswer(r, 35, "135260000123456");
  // In a processed file, Id and xJust come from the embedded request.
  EXPECT_EQ(r.Id, "ID35261122233300018165001000000123000000123");
  EXPECT_EQ(r.xJust, "Rejeitada pelo Fisco - SEFAZ");
}

TEST(RetInutNFe, BareRequestIsReadThroughItsInfInut) {
  TRetInutNFe r;
  r.Leitor().SetArquivo(Fixture("request-bare.xml"));
  ASSERT_TRUE(r.LerXml());
  EXPECT_EQ(r.Id, "ID35261122233300018165001000000123000000123");
  EXPECT_EQ(r.versao, "");  // only the document element carries it
  EXPECT_EQ(r.tpAmb, taHomologacao);
  // A bare request has no status, so cStat stays 0.
  EXPECT_EQ(r.cStat, 0);
  EXPECT_EQ(r.cUF, 35);
  EXPECT_EQ(r.CNPJ, "11222333000181");
  EXPECT_EQ(r.nNFIni, 123);
  EXPECT_EQ(r.nProt, "");
  EXPECT_TRUE(r.dhRecbto.IsZero());
  EXPECT_EQ(r.xJust, "Rejeitada pelo Fisco - SEFAZ");
}

TEST(RetInutNFe, TextWithoutVoidingGroupsReturnsFalseAndChangesNothing) {
  for (const std::string& text :
       {Fixture("answer-without-voiding-group.xml"), std::string(), std::string("<retInutNFe")}) {
    TRetInutNFe r;
    r.cStat = 7;
    r.xMotivo = "antes";
    r.Leitor().SetArquivo(text);
    EXPECT_FALSE(r.LerXml());
    EXPECT_EQ(r.cStat, 7);
    EXPECT_EQ(r.xMotivo, "antes");
    EXPECT_EQ(r.Id, "");
    EXPECT_EQ(r.versao, "");
  }
}

TEST(RetInutNFe, UnknownEnvironmentCodeReadsAsProduction) {
  TRetInutNFe r;
  // The preset shows that code 9 is mapped to production rather than left as it was.
  r.tpAmb = taHomologacao;
  r.Leitor().SetArquivo(
      "<retInutNFe versao=\"4.00\"><infInut><tpAmb>9</tpAmb></infInut></retInutNFe>");
  ASSERT_TRUE(r.LerXml());
  EXPECT_EQ(r.tpAmb, taProducao);
}

TEST(RetInutNFe, TruncatedAnswerNeverRaises) {
  const std::string full = Fixture("procInutNFe.xml");
  // Every seventh prefix of the processed file, from empty to whole, must be read without an
  // exception escaping LerXml.
  for (std::size_t n = 0; n <= full.size(); n += 7) {
    TRetInutNFe r;
    r.Leitor().SetArquivo(full.substr(0, n));
    EXPECT_NO_THROW(r.LerXml()) << n;
  }
}

}  // namespace
