// The whole voiding road from code, as a shop runs it: the engine with the OpenSSL certificate
// back-end, the libxml2 signer and the OpenSSL HTTP back-end, against the local authority
// simulator, reached through a replacing address table file "FiscalNFeServicos.ini". Nothing
// leaves 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/FiscalNFe.h"
#include "messages/Exceptions.h"
#include "messages/TextFunctions.h"
#include "security/HttpCurl.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "webservice/NFeInutilizacao.h"
#include "webservice/Texts.h"
#include "webservice/WebServices.h"

namespace fiscal {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScopedEnv;
using testsupport::SimulatorOptions;
using testsupport::SimulatorProcess;
using testsupport::TempDir;
using testsupport::TestPkiFile;

// The CNPJ of the test PKI's client certificate.
const std::string kCNPJ = "11222333000181";
// Long enough to pass the trimmed 15-character minimum that the justification refusal cases in
// InutilizacaoTest check.
const std::string kJustificativa = "Numeracao pulada por falha no sistema";
// Passed to SetTimeOut. FalhaTest reads it as milliseconds and allows one extra second for each
// failing call.
constexpr int kTimeOut = 2000;

// Base and Inutilizar both read the current local year, so the built identifier matches the one
// the engine derives.
int AnoAtual() { return TDateTime::Now().Decode().year; }

// The identifier's 41 digits for SP, this year, model 65, series 1 and one number.
std::string Base(int numero) {
  // The parts are 2 + 2 + 14 + 5 + 9 + 9 = 41 digits. For number 1001 in a year ending in 26, this
  // gives "3526" + CNPJ + "65001" + "000001001" + "000001001".
  return "35" + IntToZeroPadded(AnoAtual() % 100, 2) + kCNPJ + "65001" +
         IntToZeroPadded(numero, 9) + IntToZeroPadded(numero, 9);
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root folder holds only the test CA, so the OpenSSL HTTP back-end accepts the simulator's
    // certificate.
    roots.Write("ca.pem", ReadFileBytes(TestPkiFile("ca.pem")));
    TDFeHttpCurl::SetPastaCertificadosRaiz(roots.Path().string());

    auto& conf = nfe.Configuracoes();
    conf.Geral().SetModeloDF(moNFCe);
    conf.Geral().SetSSLCryptLib(cryOpenSSL);
    conf.Geral().SetSSLHttpLib(httpOpenSSL);
    conf.Geral().SetSSLXmlSignLib(xsLibXml2);
    conf.Certificados().SetArquivoPFX(TestPkiFile("client.pfx").string());
    conf.Certificados().SetSenha(ReadFileBytes(TestPkiFile("pfx-password.txt")));
    conf.WebServices().SetUF("SP");
    conf.WebServices().SetAmbiente(taHomologacao);
    conf.WebServices().SetSalvar(true);
    conf.WebServices().SetTimeOut(kTimeOut);
    conf.Arquivos().SetPathSalvar((dir / "Docs").string());
    conf.Arquivos().SetPathSchemas(INUT_SOURCE_DIR "/data/Schemas");
    // The file is written only in Iniciar, once the simulator's port is known. Until then, this
    // path names a file that is not there yet.
    conf.Arquivos().SetIniServicos((dir / "FiscalNFeServicos.ini").string());
    // Records every status change. A single call is expected to produce exactly
    // kStatusDeUmaChamada.
    nfe.SetOnStatusChange([this](TFiscalDFe&) { status.push_back(nfe.Status()); });
  }
  // The root folder is set through a static setter and outlives the fixture, so it is cleared
  // here.
  void TearDown() override { TDFeHttpCurl::SetPastaCertificadosRaiz(""); }

  // Starts the simulator and points the address table at `caminho` on it.
  void Iniciar(const std::string& caminho = "/ws/NFeInutilizacao4", SimulatorOptions opcoes = {}) {
    // The simulator stores each request it receives under dir/recebidos, where SavedRequests reads
    // them.
    opcoes.saveDir = dir / "recebidos";
    sim = std::make_unique<SimulatorProcess>(opcoes);
    // A single entry replaces the voiding address with the simulator's URL for the chosen path.
    dir.Write("FiscalNFeServicos.ini",
              "[NFCe_SP_H]\nNfeInutilizacao_4.00=" + sim->Url(caminho) + "\n");
  }

  void Inutilizar(int numero) {
    // Model 65, series 1, and a range that starts and ends at the same number.
    nfe.WebServices().Inutiliza(kCNPJ, kJustificativa, AnoAtual(), 65, 1, numero, numero);
  }

  // The message Inutiliza raised, or nullopt when it returned.
  std::optional<std::string> FalhaDe(int numero) {
    try {
      Inutilizar(numero);
    } catch (const EFiscalDFeException& e) {
      // Only engine exceptions become a message. Any other exception leaves the test and fails it.
      return std::string(e.what());
    }
    return std::nullopt;
  }

  bool Existe(const std::string& nome) const { return fs::exists(dir / "Docs" / nome); }
  TNFeInutilizacao& Servico() { return nfe.WebServices().Inutilizacao(); }

  // The proxy settings of the machine must not reach the loopback simulator.
  ScopedEnv semProxy1{"no_proxy", "127.0.0.1,localhost"};
  // Both spellings are set, since either may be read. The members are built before nfe and
  // destroyed after it.
  ScopedEnv semProxy2{"NO_PROXY", "127.0.0.1,localhost"};
  TempDir dir{"inut-e2e"};
  TempDir roots{"inut-e2e-roots"};
  TFiscalNFe nfe;
  // Declared after nfe, so the simulator is stopped before the engine and the folders are
  // destroyed.
  std::unique_ptr<SimulatorProcess> sim;
  std::vector<TStatusFiscalNFe> status;
};

const std::vector<TStatusFiscalNFe> kStatusDeUmaChamada = {stNFeInutilizacao, stIdle};

TEST_F(EndToEndTest, VoidsTheRangeWithASignedSchemaValidRequest) {
  Iniciar();
  Inutilizar(1001);

  TNFeInutilizacao& s = Servico();
  EXPECT_EQ(s.cStat(), 102);
  EXPECT_EQ(s.xMotivo(), "Inutilização de número homologado");
  // Only the protocol's length is checked, because the simulator issues it.
  EXPECT_EQ(s.Protocolo().size(), 15u) << s.Protocolo();
  EXPECT_FALSE(s.dhRecbto().IsZero());
  EXPECT_EQ(status, kStatusDeUmaChamada);
  EXPECT_EQ(nfe.Status(), stIdle);

  const std::string base = Base(1001);
  EXPECT_EQ(s.ID(), "ID" + base);
  for (const char* sufixo :
       {"-ped-inu.xml", "-ped-inu-soap.xml", "-inu.xml", "-inu-soap.xml", "-procInutNFe.xml"})
    EXPECT_TRUE(Existe(base + sufixo)) << base + sufixo;
  // The file named by NomeArquivo holds exactly the processed document kept in memory.
  EXPECT_EQ(ReadFileBytes(s.NomeArquivo()), s.XML_ProcInutNFe());

  // What the authority received, judged by the independent checkers.
  const auto recebidos = sim->SavedRequests();
  ASSERT_EQ(recebidos.size(), 1u);
  // --nonet stops xmllint from fetching anything over the network while it validates against the
  // schema.
  const auto esquema =
      RunProgram({"xmllint", "--noout", "--nonet", "--schema",
                  INUT_SOURCE_DIR "/data/Schemas/inutNFe_v4.00.xsd", recebidos[0].string()});
  EXPECT_EQ(esquema.exitCode, 0) << esquema.err;
  // --id-attr:Id infInut makes xmlsec1 treat infInut's Id attribute as an XML ID, so the
  // signature's reference to that element resolves. The signature is checked against the test CA.
  const auto assinatura =
      RunProgram({"xmlsec1", "--verify", "--trusted-pem", TestPkiFile("ca.pem").string(),
                  "--id-attr:Id", "infInut", recebidos[0].string()});
  EXPECT_EQ(assinatura.exitCode, 0) << assinatura.err;
  // It is byte for byte the signed request the engine kept.
  EXPECT_EQ(ReadFileBytes(recebidos[0]), s.DadosMsg());
}

TEST_F(EndToEndTest, SecondCallForTheSameRangeRaisesButSavesTheProcessedDocument) {
  Iniciar();
  Inutilizar(1002);
  const std::string arquivo = dir.Path() / "Docs" / (Base(1002) + "-procInutNFe.xml");
  // The file is removed, and the statuses cleared, so the checks below see only what the second
  // call writes and reports.
  fs::remove(arquivo);
  status.clear();

  const auto falha = FalhaDe(1002);
  ASSERT_TRUE(falha.has_value());
  EXPECT_EQ(Servico().cStat(), 563);
  EXPECT_EQ(*falha, Servico().xMotivo());
  EXPECT_EQ(*falha, "Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização");
  EXPECT_FALSE(Servico().XML_ProcInutNFe().empty());
  EXPECT_EQ(ReadFileBytes(arquivo), Servico().XML_ProcInutNFe());
  EXPECT_EQ(status, kStatusDeUmaChamada);
}

TEST_F(EndToEndTest, RejectionRaisesWithTheAuthoritysText) {
  SimulatorOptions opcoes;
  // The simulator is told that 1003 is already used, so it answers with rejection 241.
  opcoes.usedNumbers = {1003};
  Iniciar("/ws/NFeInutilizacao4", opcoes);

  EXPECT_EQ(FalhaDe(1003), "Rejeição: Um número da faixa já foi utilizado");
  EXPECT_EQ(Servico().cStat(), 241);
  EXPECT_EQ(Servico().XML_ProcInutNFe(), "");
  EXPECT_FALSE(Existe(Base(1003) + "-procInutNFe.xml"));
  EXPECT_TRUE(Existe(Base(1003) + "-inu.xml"));
  EXPECT_EQ(status, kStatusDeUmaChamada);
}

TEST_F(EndToEndTest, ExpiredCertificateIsRefusedBeforeAnyTraffic) {
  Iniciar();
  // The certificate is swapped after setup. The following calls see the expired one.
  nfe.Configuracoes().Certificados().SetArquivoPFX(TestPkiFile("client-expired.pfx").string());

  // The test PKI's expired certificate ends on 1 January 2021 (UTC), shown in local time.
  const std::string validade = DateTimeToDisplay("dd/mm/yyyy", nfe.SSL().CertDataVenc());
  EXPECT_TRUE(validade == "01/01/2021" || validade == "31/12/2020") << validade;
  // The message starts with CR LF, followed by the expiry text and the displayed date.
  EXPECT_EQ(FalhaDe(1004), "\r\n" + std::string(webservice_texts::kCertificadoExpirado) + validade);
  // No request reached the simulator, and no answer file was written.
  EXPECT_TRUE(sim->SavedRequests().empty());
  EXPECT_FALSE(Existe(Base(1004) + "-inu-soap.xml"));
  EXPECT_EQ(status, kStatusDeUmaChamada);
}

// Faults of the authority's side through the whole road. Each ends, within the configured
// time-out and a second, with the engine idle and the files of how far the call got.
struct Falha {
  const char* nome;
  const char* caminho;
  // Each fragment must appear in the message. The first must also directly follow the message's
  // leading CR LF.
  std::vector<std::string> trechos;  // parts of the raised message, the first at its start
  // Whether the raw answer file "-inu-soap.xml" is expected to exist.
  bool respostaGravada;
};

// Lets gtest print a case by its name.
void PrintTo(const Falha& c, std::ostream* os) { *os << c.nome; }

class FalhaTest : public EndToEndTest, public ::testing::WithParamInterface<Falha> {};

TEST_P(FalhaTest, EndsInTimeWithTheEngineIdleAndTheRightFiles) {
  const Falha& c = GetParam();
  Iniciar(c.caminho);

  const auto inicio = Clock::now();
  const auto falha = FalhaDe(1005);
  const auto duracao = Clock::now() - inicio;

  ASSERT_TRUE(falha.has_value());
  // rfind(..., 0) == 0 holds only when the message begins with CR LF followed by the first
  // fragment.
  EXPECT_EQ(falha->rfind("\r\n" + c.trechos.front(), 0), 0u) << *falha;
  for (const auto& trecho : c.trechos) EXPECT_NE(falha->find(trecho), std::string::npos) << *falha;
  // A hang past the time-out would break this bound even if the message were right.
  EXPECT_LT(duracao, std::chrono::milliseconds(kTimeOut + 1000));
  EXPECT_EQ(nfe.Status(), stIdle);
  EXPECT_EQ(status, kStatusDeUmaChamada);

  const std::string base = Base(1005);
  // The request envelope is saved before sending, so it exists in every fault case.
  EXPECT_TRUE(Existe(base + "-ped-inu-soap.xml"));
  EXPECT_EQ(Existe(base + "-inu-soap.xml"), c.respostaGravada);
  EXPECT_FALSE(Existe(base + "-procInutNFe.xml"));
}

// Each path selects one of the simulator's fault modes. Only the answer that lacks a result
// element reaches the answer file.
INSTANTIATE_TEST_SUITE_P(
    Falhas, FalhaTest,
    ::testing::Values(
        Falha{"AnswerWithoutResultElement",
              "/fault/noresult",
              {std::string(webservice_texts::kErroObterResposta) + "\r\n<?xml", "<soap:Body/>"},
              true},
        Falha{"Http500WithSoapFault",
              "/fault/500",
              {"Erro Interno: ", "\r\nErro HTTP: 500\r\n", "Erro interno simulado do servidor"},
              false},
        Falha{"ConnectionClosedWithoutAnswer", "/fault/close", {"Erro Interno: "}, false},
        Falha{"ServerNeverAnswers", "/fault/timeout", {"Erro Interno: 12002\r\n"}, false}),
    [](const auto& info) { return std::string(info.param.nome); });

// Answers that are odd in form but hold a voided range.
TEST_F(EndToEndTest, AnswerWhoseElementsCarryNamespacePrefixesIsRead) {
  // Every element of this answer carries a namespace prefix, and the reader must still find the
  // result.
  Iniciar("/fault/prefixed-all");
  Inutilizar(1006);
  EXPECT_EQ(Servico().cStat(), 102);
  EXPECT_EQ(Servico().Protocolo().size(), 15u);
  EXPECT_TRUE(Existe(Base(1006) + "-procInutNFe.xml"));
  EXPECT_EQ(status, kStatusDeUmaChamada);
}

TEST_F(EndToEndTest, AnswerWithDoctypeAndExternalEntityIsReadAsText) {
  // The answer carries a DOCTYPE. The checks below require that none of the text entity expansion
  // would add appears in xMotivo.
  Iniciar("/fault/doctype");
  Inutilizar(1007);
  EXPECT_EQ(Servico().cStat(), 102);
  EXPECT_EQ(Servico().xMotivo().rfind("Inutilização de número homologado", 0), 0u);
  EXPECT_EQ(Servico().xMotivo().find("ENTIDADE-INTERNA-EXPANDIDA"), std::string::npos);
  EXPECT_EQ(Servico().xMotivo().find("root:"), std::string::npos);
}

}  // namespace
}  // namespace fiscal
