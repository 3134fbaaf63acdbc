// The voiding service through the whole call frame, with the engine's OnTransmit hook in place
// of the network and the facade's signing hook in place of a certificate: what is built, sent,
// saved, read, logged and raised for each kind of answer and failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/FiscalNFe.h"
#include "messages/Exceptions.h"
#include "messages/TextFunctions.h"
#include "tests/support/TempDir.h"
#include "webservice/NFeInutilizacao.h"
#include "webservice/Texts.h"
#include "webservice/WebServices.h"

namespace fiscal {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

const std::string kCNPJ = "11222333000181";
const std::string kJustificativa = "Numeracao pulada por falha no sistema";
// The identifier's 41 digits for SP (35), 2026, model 65, series 1, number 123 to 123.
const std::string kBase = "35261122233300018165001000000123000000123";
const std::string kURL = "https://sefaz.test/ws/NFeInutilizacao4";
const std::string kServico = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeInutilizacao4";

std::string Fixture(const std::string& name) {
  // Fixtures are read as raw bytes, so answers reach the engine unchanged.
  return ReadFileBytes(fs::path(INUT_TEST_DATA_DIR) / "webservice" / name);
}

std::string Substituir(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text. AssinaturaDeTeste puts back a text that ends in
  // "</inutNFe>", and resuming at p + to.size() keeps that new occurrence from being matched
  // again.
  for (auto p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// Stands in for the signer: a Signature element as the last child of inutNFe.
void AssinaturaDeTeste(std::string& xml, const std::string&, const std::string&, const std::string&,
                       const std::string&, const std::string&) {
  // The key, password and other arguments are ignored. Only the request text is changed, so no
  // certificate is needed.
  xml = Substituir(xml, "</inutNFe>",
                   "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignatureValue>"
                   "dGVzdGU=</SignatureValue></Signature></inutNFe>");
}

// One record per OnTransmit call, holding exactly what the engine handed to the transport.
struct Envio {
  std::string dados, url, soapAction, mimeType;
};

class InutilizacaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& conf = nfe.Configuracoes();
    conf.Arquivos().SetPathSalvar((dir / "Docs").string());
    conf.Arquivos().SetPathSchemas(INUT_SOURCE_DIR "/data/Schemas");
    EscreverTabela("[NFCe_SP_H]\nNfeInutilizacao_4.00=" + kURL + "\n");
    conf.Geral().SetModeloDF(moNFCe);
    conf.WebServices().SetUF("SP");
    conf.WebServices().SetAmbiente(taHomologacao);
    conf.WebServices().SetSalvar(true);

    nfe.SetOnAntesDeAssinar(AssinaturaDeTeste);
    nfe.SetOnStatusChange([this](TFiscalDFe&) { status.push_back(nfe.Status()); });
    nfe.SetOnGerarLog([this](const std::string& linha, bool&) { log.push_back(linha); });
    // Replaces the network for every exchange in these tests.
    nfe.SetOnTransmit([this](const std::string& dados, const std::string& url,
                             const std::string& action, const std::string& mime,
                             std::string& resposta, int& http, int& interno) {
      envios.push_back({dados, url, action, mime});
      // Answers are consumed in queue order. An empty queue acts like an empty queued answer.
      resposta = respostas.empty() ? std::string() : respostas.front();
      if (!respostas.empty()) respostas.erase(respostas.begin());
      // An empty answer is reported as HTTP 0 with a nonzero internal code, which the engine
      // handles as a failed transmission. Any other answer is reported as HTTP 200 with code 0.
      http = resposta.empty() ? 0 : 200;
      interno = resposta.empty() ? 12029 : 0;
    });
  }

  void EscreverTabela(const std::string& ini) {
    // Writes the table and points the configuration at it. Tests call it again to replace the
    // table built in SetUp.
    nfe.Configuracoes().Arquivos().SetIniServicos(dir.Write("FiscalNFeServicos.ini", ini).string());
  }

  void Inutilizar(int numero = 123) {
    nfe.WebServices().Inutiliza(kCNPJ, kJustificativa, 2026, 65, 1, numero, numero);
  }

  // The message Inutiliza raised (fails the test when it returned).
  std::string FalhaDe(int numero = 123) {
    try {
      Inutilizar(numero);
    } catch (const EFiscalDFeException& e) {
      return e.what();
    }
    ADD_FAILURE() << "Inutiliza returned";
    return {};
  }

  fs::path Docs(const std::string& nome) const { return dir / "Docs" / nome; }
  bool Existe(const std::string& nome) const { return fs::exists(Docs(nome)); }
  bool Logado(const std::string& trecho) const {
    // A fragment matches anywhere within any logged line.
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& l) { return l.find(trecho) != std::string::npos; });
  }
  TNFeInutilizacao& Servico() { return nfe.WebServices().Inutilizacao(); }

  TempDir dir{"inut-ws"};
  // Declared after dir, so the engine is destroyed before the folder.
  TFiscalNFe nfe;
  std::vector<TStatusFiscalNFe> status;
  std::vector<std::string> log;
  std::vector<Envio> envios;
  std::vector<std::string> respostas;
};

// The statuses one call reports, from inside Inutiliza back to idle.
const std::vector<TStatusFiscalNFe> kStatusDeUmaChamada = {stNFeInutilizacao, stIdle};

TEST_F(InutilizacaoTest, VoidedRangeReturnsTheAnswerAndLeavesTheFiveFiles) {
  respostas = {Fixture("answer-102.xml")};
  Inutilizar();

  TNFeInutilizacao& s = Servico();
  EXPECT_EQ(s.cStat(), 102);
  EXPECT_EQ(s.xMotivo(), "Inutilização de número homologado");
  EXPECT_EQ(s.Protocolo(), "135260000000001");
  // An empty format displays as "dd/mm/yyyy hh:nn:ss", which is how this fixture's receipt time is
  // compared.
  EXPECT_EQ(DateTimeToDisplay("", s.dhRecbto()), "15/12/2026 10:20:30");
  EXPECT_EQ(s.ID(), "ID" + kBase);
  EXPECT_EQ(status, kStatusDeUmaChamada);

  // One exchange, to the table's address, with the 4.00 action and the default content type.
  ASSERT_EQ(envios.size(), 1u);
  EXPECT_EQ(envios[0].url, kURL);
  EXPECT_EQ(envios[0].soapAction, kServico + "/nfeInutilizacaoNF");
  // An empty MIME type leaves the transport's default content type in place.
  EXPECT_EQ(envios[0].mimeType, "");
  // The envelope: no header and no whitespace between its pieces, the signed request inside.
  const std::string envelope =
      "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg "
      "xmlns=\"" +
      kServico + "\">" + s.DadosMsg() + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
  EXPECT_EQ(envios[0].dados, envelope);
  EXPECT_EQ(s.EnvelopeSoap(), envelope);
  // The header element is emptied only during a 4.00 call, and here it is confirmed to be back
  // afterwards.
  EXPECT_EQ(s.HeaderElement(), "nfeCabecMsg");  // emptied for 4.00 during the call only
  // The request goes out on one line, with no newline anywhere in it.
  EXPECT_EQ(s.DadosMsg().find('\n'), std::string::npos);
  EXPECT_EQ(s.DadosMsg().rfind("<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                               "versao=\"4.00\"><infInut Id=\"ID" +
                                   kBase + "\">",
                               0),
            0u);
  EXPECT_NE(s.DadosMsg().find("<CNPJ>" + kCNPJ + "</CNPJ>"), std::string::npos);

  // The processed document: the signed request and the answer element side by side.
  EXPECT_EQ(s.RetWS().rfind("<retInutNFe", 0), 0u);
  // The stored request and the answer element are placed side by side, with no separator, inside
  // ProcInutNFe.
  EXPECT_EQ(s.XML_ProcInutNFe(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe versao=\"4.00\" "
            "xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
                s.DadosMsg() + s.RetWS() + "</ProcInutNFe>");
  EXPECT_EQ(fs::path(s.NomeArquivo()), Docs(kBase + "-procInutNFe.xml"));

  EXPECT_EQ(ReadFileBytes(Docs(kBase + "-procInutNFe.xml")), s.XML_ProcInutNFe());
  const std::string declaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // The request file and the request envelope file get an XML declaration in front of the text
  // that was sent.
  EXPECT_EQ(ReadFileBytes(Docs(kBase + "-ped-inu.xml")), declaracao + s.DadosMsg());
  EXPECT_EQ(ReadFileBytes(Docs(kBase + "-ped-inu-soap.xml")), declaracao + envelope);
  // The answer file holds the declaration and the extracted retInutNFe element. The raw answer
  // file, checked next, holds the bytes exactly as received.
  EXPECT_EQ(ReadFileBytes(Docs(kBase + "-inu.xml")), declaracao + s.RetWS());
  EXPECT_EQ(ReadFileBytes(Docs(kBase + "-inu-soap.xml")), Fixture("answer-102.xml"));

  EXPECT_TRUE(Logado("Inicio TNFeInutilizacao"));
  // The summary line must match exactly, with " \r\n" after every value, including the last.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Versão Layout: 4.00 \r\nAmbiente: 2 \r\n"
                      "Versão Aplicativo: SP_NFCE_PL_009_V400 \r\nStatus Código: 102 \r\n"
                      "Status Descrição: Inutilização de número homologado \r\nUF: SP \r\n"
                      "Recebimento: 15/12/2026 10:20:30 \r\n"),
            log.end());
}

TEST_F(InutilizacaoTest, AlreadyVoidedRangeRaisesWithItsTextButKeepsTheProcessedDocument) {
  respostas = {Fixture("answer-563.xml")};
  // Code 563 raises even though a processed document is built and saved.
  EXPECT_EQ(FalhaDe(),
            "Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização");
  EXPECT_EQ(Servico().cStat(), 563);
  EXPECT_FALSE(Servico().XML_ProcInutNFe().empty());
  EXPECT_EQ(ReadFileBytes(Docs(kBase + "-procInutNFe.xml")), Servico().XML_ProcInutNFe());
  EXPECT_EQ(status, kStatusDeUmaChamada);
}

TEST_F(InutilizacaoTest, RejectionRaisesWithItsTextAndKeepsThePreviousProcessedFileName) {
  // Two answers are queued. The first call consumes the 102 answer, and the second call gets the
  // 241 rejection.
  respostas = {Fixture("answer-102.xml"), Fixture("answer-rejection-241.xml")};
  Inutilizar(123);
  const std::string anterior = Servico().NomeArquivo();

  EXPECT_EQ(FalhaDe(124), "Rejeição: Um número da faixa já foi utilizado");
  EXPECT_EQ(Servico().cStat(), 241);
  EXPECT_EQ(Servico().Protocolo(), "");
  EXPECT_EQ(Servico().XML_ProcInutNFe(), "");
  // A rejected call writes no processed file, so NomeArquivo still names the one from the call for
  // 123.
  EXPECT_EQ(Servico().NomeArquivo(), anterior);
  const std::string base124 = "35261122233300018165001000000124000000124";
  EXPECT_FALSE(Existe(base124 + "-procInutNFe.xml"));
  EXPECT_TRUE(Existe(base124 + "-inu.xml"));
  // The statuses of both calls accumulate in order.
  EXPECT_EQ(status,
            std::vector<TStatusFiscalNFe>({stNFeInutilizacao, stIdle, stNFeInutilizacao, stIdle}));
}

// Shapes in which authorities return a voided range.
class FormaDaRespostaTest : public InutilizacaoTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(FormaDaRespostaTest, IsReadAsAVoidedRange) {
  respostas = {Fixture(GetParam())};
  Inutilizar();
  EXPECT_EQ(Servico().cStat(), 102);
  EXPECT_EQ(Servico().xMotivo(), "Inutilização de número homologado");
  EXPECT_EQ(Servico().Protocolo(), "135260000000001");
  EXPECT_EQ(DateTimeToDisplay("", Servico().dhRecbto()), "15/12/2026 10:20:30");
  EXPECT_TRUE(Existe(kBase + "-procInutNFe.xml"));
}

INSTANTIATE_TEST_SUITE_P(Formas, FormaDaRespostaTest,
                         ::testing::Values("answer-102.xml", "answer-result-element-prefixed.xml",
                                           "answer-all-elements-prefixed.xml"),
                         [](const auto& info) {
                           // Keeps only letters and digits, because gtest names allow nothing
                           // else. For example, "answer-102.xml" becomes "answer102xml".
                           std::string nome;
                           for (char c : std::string(info.param))
                             if (std::isalnum(static_cast<unsigned char>(c))) nome += c;
                           return nome;
                         });

TEST_F(InutilizacaoTest, VoidedRangeWithAMalformedReceiptTimeStillCountsAndIsKeptWhole) {
  respostas = {Fixture("answer-102-malformed-dhRecbto.xml")};
  Inutilizar();
  EXPECT_EQ(Servico().cStat(), 102);
  // The receipt time cannot be read and is left zero. The range still counts as voided, and its
  // protocol is saved.
  EXPECT_TRUE(Servico().dhRecbto().IsZero());
  EXPECT_NE(ReadFileBytes(Docs(kBase + "-procInutNFe.xml")).find("<nProt>135260000000001</nProt>"),
            std::string::npos);
}

// Failures after the request was built: what is raised, which files exist, whether the summary
// was logged. Every one ends with the engine idle.
struct FalhaDaTroca {
  const char* nome;
  // When empty, the queued answer is empty too, so the transmit hook reports a transport failure.
  const char* resposta;  // fixture; empty: the transport fails
  std::string mensagem;  // empty: compare with the raw answer appended (see test)
  bool respostaGravada;
};

void PrintTo(const FalhaDaTroca& c, std::ostream* os) { *os << c.nome; }

class FalhaDaTrocaTest : public InutilizacaoTest,
                         public ::testing::WithParamInterface<FalhaDaTroca> {};

TEST_P(FalhaDaTrocaTest, RaisesWrappedAndLeavesTheRightFiles) {
  const FalhaDaTroca& c = GetParam();
  // *c.resposta tests the first character, so "" selects the transport failure.
  const std::string bruta = *c.resposta ? Fixture(c.resposta) : std::string();
  respostas = {bruta};
  nfe.SSL().SetSSLType(LT_TLSv1_2);

  std::string esperada = "\r\n" + c.mensagem;
  if (c.mensagem.empty())
    esperada = "\r\n" + std::string(webservice_texts::kErroObterResposta) + "\r\n" + bruta;
  EXPECT_EQ(FalhaDe(), esperada);

  EXPECT_EQ(nfe.Status(), stIdle);
  EXPECT_EQ(status, kStatusDeUmaChamada);
  EXPECT_EQ(nfe.SSL().SSLType(), LT_TLSv1_2);
  // The logged error carries the same text that was raised, including its leading CR LF.
  EXPECT_TRUE(Logado("ERRO: " + esperada));
  // The request and the envelope are saved before the exchange.
  EXPECT_TRUE(Existe(kBase + "-ped-inu.xml"));
  EXPECT_TRUE(Existe(kBase + "-ped-inu-soap.xml"));
  // The answer and the summary exist exactly when the transmission returned.
  EXPECT_EQ(Existe(kBase + "-inu-soap.xml"), c.respostaGravada);
  EXPECT_EQ(Logado("Status Código: "), c.respostaGravada);
  if (c.respostaGravada) {
    EXPECT_EQ(ReadFileBytes(Docs(kBase + "-inu-soap.xml")), bruta);
  }
  EXPECT_FALSE(Existe(kBase + "-procInutNFe.xml"));
}

INSTANTIATE_TEST_SUITE_P(
    Falhas, FalhaDaTrocaTest,
    ::testing::Values(
        FalhaDaTroca{"TransportFails", "", std::string(webservice_texts::kErroAoTransmitir), false},
        FalhaDaTroca{"AnswerWithoutResultElement", "answer-no-result.xml", "", true},
        FalhaDaTroca{"ResultElementWithoutAnswerDocument", "answer-result-without-retInutNFe.xml",
                     std::string(webservice_texts::kRespostaIlegivel) +
                         "\r\n<erro>Servico temporariamente indisponivel</erro>",
                     true}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(InutilizacaoTest, AnswerWithDoctypeIsReadAsTextWithoutResolvingEntities) {
  // The real path of this file replaces the placeholder in the fixture. Its contents must not
  // appear in the message.
  const fs::path segredo = dir.Write("segredo.txt", "CONTEUDO-DO-ARQUIVO-LOCAL");
  respostas = {
      Substituir(Fixture("answer-doctype-external-entity.xml"), "@SECRET@", segredo.string())};
  const std::string falha = FalhaDe();
  EXPECT_EQ(Servico().cStat(), 241);
  EXPECT_EQ(falha, Servico().xMotivo());
  EXPECT_EQ(falha.rfind("Rejeição: Um número da faixa já foi utilizado", 0), 0u);
  EXPECT_EQ(falha.find("CONTEUDO-DO-ARQUIVO-LOCAL"), std::string::npos);
  EXPECT_EQ(falha.find("ENTIDADE-INTERNA-EXPANDIDA"), std::string::npos);
}

// Refusals before any file or network activity: the engine status is never touched.
struct Recusa {
  const char* nome;
  std::string cnpj;
  std::string justificativa;
  // The document model passed to Inutiliza. Only 65 is accepted in these cases.
  int modelo;
  std::string mensagem;
  bool nfeException;  // EFiscalNFeException rather than the plain engine exception
};

void PrintTo(const Recusa& c, std::ostream* os) { *os << c.nome; }

class RecusaTest : public InutilizacaoTest, public ::testing::WithParamInterface<Recusa> {};

TEST_P(RecusaTest, RaisesBeforeAnyActivity) {
  const Recusa& c = GetParam();
  try {
    nfe.WebServices().Inutiliza(c.cnpj, c.justificativa, 2026, c.modelo, 1, 123, 123);
    ADD_FAILURE() << "Inutiliza returned";
  } catch (const EFiscalNFeException& e) {
    EXPECT_TRUE(c.nfeException);
    EXPECT_EQ(e.what(), c.mensagem);
  } catch (const EFiscalDFeException& e) {
    EXPECT_FALSE(c.nfeException);
    EXPECT_EQ(e.what(), c.mensagem);
  }
  EXPECT_TRUE(status.empty());
  EXPECT_TRUE(envios.empty());
  // The save folder must be either absent or empty.
  EXPECT_FALSE(fs::exists(dir / "Docs") && !fs::is_empty(dir / "Docs"));
}

INSTANTIATE_TEST_SUITE_P(
    Recusas, RecusaTest,
    ::testing::Values(Recusa{"CnpjWithWrongCheckDigits", "11.222.333/0001-82", kJustificativa, 65,
                             "CNPJ: 11222333000182, inválido.", true},
                      Recusa{"CpfWithWrongCheckDigits", "529.982.247-26", kJustificativa, 65,
                             "CNPJ: 52998224726, inválido.", true},
                      Recusa{"NoDigitsAtAll", "sem numero", kJustificativa, 65, "CNPJ: , inválido.",
                             true},
                      Recusa{"BlankJustification", kCNPJ, " \t\r\n ", 65,
                             std::string(webservice_texts::kJustificativaVazia), false},
                      Recusa{"JustificationOf14Characters", kCNPJ, "  12345678901234  ", 65,
                             std::string(webservice_texts::kJustificativaCurta), false},
                      Recusa{"JustificationOf14CharactersWithAccents", kCNPJ, "Inutilização 1", 65,
                             std::string(webservice_texts::kJustificativaCurta), false},
                      Recusa{"Model59", kCNPJ, kJustificativa, 59, "Modelo Inválido: 59", true}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(InutilizacaoTest, PunctuatedCnpjAndCpfAreReducedToTheirDigits) {
  respostas = {Fixture("answer-102.xml"), Fixture("answer-102.xml")};
  // The punctuation is stripped, and only the digits go into the request's CNPJ element.
  nfe.WebServices().Inutiliza("11.222.333/0001-81", kJustificativa, 2026, 65, 1, 123, 123);
  EXPECT_EQ(Servico().CNPJ(), kCNPJ);
  EXPECT_NE(Servico().DadosMsg().find("<CNPJ>" + kCNPJ + "</CNPJ>"), std::string::npos);

  nfe.WebServices().Inutiliza("529.982.247-25", kJustificativa, 2026, 65, 1, 123, 123);
  EXPECT_EQ(Servico().CNPJ(), "52998224725");
}

TEST_F(InutilizacaoTest, JustificationOf15CharactersIsStoredTrimmed) {
  respostas = {Fixture("answer-102.xml"), Fixture("answer-102.xml")};
  // Surrounding blanks, tabs and line ends are trimmed before the length check, leaving exactly 15
  // characters.
  nfe.WebServices().Inutiliza(kCNPJ, "\t 123456789012345 \r\n", 2026, 65, 1, 123, 123);
  EXPECT_EQ(Servico().Justificativa(), "123456789012345");
  EXPECT_NE(Servico().DadosMsg().find("<xJust>123456789012345</xJust>"), std::string::npos);

  // Fifteen characters including the two accented ones, which take 17 bytes, so this justification
  // is accepted.
  nfe.WebServices().Inutiliza(kCNPJ, "Inutilização 12", 2026, 65, 1, 123, 123);
  EXPECT_EQ(Servico().Justificativa(), "Inutilização 12");
}

TEST_F(InutilizacaoTest, OnlyAnUnsignedEnvelopeIsSentWithTheUtf8Declaration) {
  // A signing hook that changes the text without signing it.
  nfe.SetOnAntesDeAssinar([](std::string& xml, const std::string&, const std::string&,
                             const std::string&, const std::string&,
                             const std::string&) { xml += "<!-- sem assinatura -->"; });
  respostas = {Fixture("answer-102.xml")};
  Inutilizar();
  ASSERT_EQ(envios.size(), 1u);
  EXPECT_EQ(envios[0].dados,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Servico().EnvelopeSoap());
}

TEST_F(InutilizacaoTest, SigningFailureRaisesWithContextAndSendsNothing) {
  // Without the test hook, signing fails because no certificate is configured.
  nfe.SetOnAntesDeAssinar(nullptr);  // the base signer refuses
  const std::string falha = FalhaDe();
  EXPECT_EQ(falha.rfind(std::string(webservice_texts::kFalhaAssinarInutilizacao) + "\r\n", 0), 0u)
      << falha;
  // The context line must be followed by at least one more character of detail.
  EXPECT_GT(falha.size(), webservice_texts::kFalhaAssinarInutilizacao.size() + 2);
  EXPECT_TRUE(envios.empty());
  EXPECT_FALSE(Existe(kBase + "-ped-inu-soap.xml"));
  EXPECT_EQ(status, kStatusDeUmaChamada);
}

TEST_F(InutilizacaoTest, TransmitErrorHookCanAskForARetry) {
  // The first exchange fails as a transport failure. The second gets a voided range.
  respostas = {"", Fixture("answer-102.xml")};
  std::vector<std::pair<int, int>> codigos;
  nfe.SetOnTransmitError([&](int http, int interno, const std::string& url, const std::string&,
                             const std::string&, bool& retentar, bool&) {
    codigos.emplace_back(http, interno);
    EXPECT_EQ(url, kURL);
    // A retry is asked for only on the first error, so at most two exchanges happen.
    retentar = codigos.size() == 1;
  });
  Inutilizar();
  EXPECT_EQ(envios.size(), 2u);
  // The error hook receives the HTTP and internal codes that the transmit hook reported.
  EXPECT_EQ(codigos, (std::vector<std::pair<int, int>>{{0, 12029}}));
  EXPECT_EQ(Servico().cStat(), 102);
}

TEST_F(InutilizacaoTest, TransmitErrorHandledByTheHookEndsWithoutAnswer) {
  respostas = {""};
  nfe.SetOnTransmitError([](int, int, const std::string&, const std::string&, const std::string&,
                            bool&, bool& tratado) { tratado = true; });
  EXPECT_EQ(FalhaDe(), "\r\n" + std::string(webservice_texts::kErroObterResposta));
  EXPECT_EQ(envios.size(), 1u);
  EXPECT_EQ(nfe.Status(), stIdle);
}

TEST_F(InutilizacaoTest, ErrorsHandledByTheLogHookLetInutilizaReturn) {
  respostas = {Fixture("answer-rejection-241.xml")};
  nfe.SetOnGerarLog([this](const std::string& linha, bool& tratado) {
    log.push_back(linha);
    // Only lines starting with "ERRO: " are marked handled, so the summary lines are still logged
    // as usual.
    tratado = linha.rfind("ERRO: ", 0) == 0;
  });
  // Once the error line is handled, Inutiliza returns false instead of raising.
  EXPECT_FALSE(nfe.WebServices().Inutiliza(kCNPJ, kJustificativa, 2026, 65, 1, 123, 123));
  EXPECT_EQ(Servico().cStat(), 241);
  EXPECT_TRUE(Logado("ERRO: Rejeição: Um número da faixa já foi utilizado"));
}

TEST_F(InutilizacaoTest, VisualizarShowsTheSummaryOfTheAnswerOnly) {
  respostas = {Fixture("answer-102.xml")};
  // With Visualizar on, the call shows a message through the hook. Here exactly one message is
  // shown, and it is the answer summary.
  nfe.Configuracoes().WebServices().SetVisualizar(true);
  std::vector<std::string> exibidas;
  nfe.WebServices().SetOnExibirMensagem([&](const std::string& msg) { exibidas.push_back(msg); });
  Inutilizar();
  ASSERT_EQ(exibidas.size(), 1u);
  EXPECT_EQ(exibidas[0].rfind("Versão Layout: 4.00 \r\n", 0), 0u);

  // A line the log hook handles is not shown.
  nfe.SetOnGerarLog([](const std::string&, bool& tratado) { tratado = true; });
  respostas = {Fixture("answer-102.xml")};
  Inutilizar();
  EXPECT_EQ(exibidas.size(), 1u);
}

TEST_F(InutilizacaoTest, ActionAndNamespaceFromTheTableWinAndStarMeansNoAction) {
  // SoapAction and WSDL name other sections. In those sections, the service key gives the action
  // ("*" means none) and the namespace for nfeDadosMsg.
  EscreverTabela("[NFCe_SP_H]\nNfeInutilizacao_4.00=" + kURL +
                 "\nSoapAction=ACOES\nWSDL=SERVICOS\n"
                 "[ACOES]\nNfeInutilizacao_4.00=*\n"
                 "[SERVICOS]\nNfeInutilizacao_4.00=urn:servico-do-estado\n");
  respostas = {Fixture("answer-102.xml")};
  Inutilizar();
  ASSERT_EQ(envios.size(), 1u);
  EXPECT_EQ(envios[0].soapAction, "");
  EXPECT_NE(envios[0].dados.find("<nfeDadosMsg xmlns=\"urn:servico-do-estado\">"),
            std::string::npos);
}

TEST_F(InutilizacaoTest, LayoutBefore400SendsTheSoapHeaderAndRestoresItsElement) {
  // Layout 3.10 looks up the key ending in _3.10, and its service namespace differs from the 4.00
  // one.
  nfe.Configuracoes().Geral().SetVersaoDF(ve310);
  EscreverTabela("[NFCe_SP_H]\nNfeInutilizacao_3.10=" + kURL + "\n");
  respostas = {Fixture("answer-102.xml")};
  Inutilizar();

  const std::string servico = "http://www.portalfiscal.inf.br/nfe/wsdl/NfeInutilizacao2";
  ASSERT_EQ(envios.size(), 1u);
  EXPECT_EQ(envios[0].soapAction, servico);
  // For this layout the envelope carries a SOAP header with the state code 35 and the data
  // version, ahead of the body.
  EXPECT_NE(envios[0].dados.find("<soap12:Header><nfeCabecMsg xmlns=\"" + servico +
                                 "\"><cUF>35</cUF><versaoDados>3.10</versaoDados></nfeCabecMsg>"
                                 "</soap12:Header><soap12:Body><nfeDadosMsg xmlns=\"" +
                                 servico + "\">"),
            std::string::npos)
      << envios[0].dados;
  EXPECT_NE(Servico().DadosMsg().find("versao=\"3.10\""), std::string::npos);
  EXPECT_EQ(Servico().HeaderElement(), "nfeCabecMsg");
}

TEST_F(InutilizacaoTest, UnwritableSaveFolderEndsTheCallBeforeSending) {
  // A regular file in place of the save folder makes the save fail.
  const fs::path arquivo = dir.Write("nao-e-pasta", "x");
  nfe.Configuracoes().Arquivos().SetPathSalvar(arquivo.string());
  respostas = {Fixture("answer-102.xml")};
  const std::string falha = FalhaDe();
  // Saving is not part of the exchange: its error is raised as it is, without the CR LF.
  EXPECT_EQ(falha.rfind("Erro ao salvar.\r\n", 0), 0u) << falha;
  EXPECT_TRUE(envios.empty());
  EXPECT_EQ(status, kStatusDeUmaChamada);
}

TEST_F(InutilizacaoTest, AddressTableFailureLeavesTheStatusAlone) {
  // The table lacks the voiding key, so the address lookup fails.
  EscreverTabela("[NFCe_SP_H]\nNfeStatusServico_4.00=" + kURL + "\n");
  const std::string falha = FalhaDe();
  EXPECT_NE(falha.find("NfeInutilizacao"), std::string::npos) << falha;
  // No status change is recorded, so the lookup happens before the engine status is set.
  EXPECT_TRUE(status.empty());
  EXPECT_TRUE(envios.empty());
}

}  // namespace
}  // namespace fiscal
