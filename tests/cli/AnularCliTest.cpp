// inutilizacao-cli anular and pedido, run as separate processes against the local authority
// simulator: the four outcome lines, the dialogs on standard error, the exit codes, and a signed
// request that xmlsec1 and xmllint accept while nothing is sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "messages/DateTime.h"
#include "tests/app/AppTestSupport.h"
#include "tests/security/signature/Checkers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TempDir.h"

namespace fiscal {
namespace {

namespace fs = std::filesystem;
using testsupport::ProgramResult;
using testsupport::SimulatorOptions;
using testsupport::SimulatorProcess;
using testsupport::TempDir;

// Read at each call so the --ano argument follows the clock instead of a fixed year, which keeps
// the tests valid in any year.
std::string AnoAtual() { return std::to_string(TDateTime::Now().Decode().year); }

// Each test gets its own simulator, with signature checking and a folder for saved requests, and
// its own program folder, so saved-request counts and folder contents start empty.
class AnularCliTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: salvos comes before sim because Opcoes reads its path,
  // and pasta comes last. The body runs after all three, so PrepararPasta can write the
  // simulator's voiding URL into a folder that already exists. Reordering the fields would hand
  // Opcoes an unbuilt TempDir.
  AnularCliTest() : sim(Opcoes(salvos)) { apptest::PrepararPasta(pasta, sim.VoidingUrl()); }

  // Every request the simulator receives has its signature checked and is saved under dir; the
  // tests count SavedRequests to tell whether anything was sent.
  static SimulatorOptions Opcoes(const TempDir& dir) {
    SimulatorOptions o;
    o.verifySignature = true;
    o.saveDir = dir.Path();
    return o;
  }

  // Runs the program as a child process with the command, the prepared folder, the number, the
  // series (default "1") and the current year, and returns its exit code, standard output and
  // standard error.
  ProgramResult Rodar(const std::string& comando, const std::string& nota,
                      const std::string& serie = "1") {
    return testsupport::RunProgram({INUT_CLI_PROGRAM, comando, "--pasta", pasta.Path().string(),
                                    "--nota", nota, "--serie", serie, "--ano", AnoAtual()});
  }

  // Must stay above sim, because the constructor passes it to Opcoes while building sim.
  TempDir salvos{"inut-sim-saved"};
  SimulatorProcess sim;
  TempDir pasta{"inut-programa"};
};

TEST_F(AnularCliTest, VoidsPrintsTheFourLinesAndExitsZero) {
  const ProgramResult r = Rodar("anular", "000000021");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The protocol is 135 followed by twelve digits, the status is 102, and the time after the date
  // is optional; the whole output must be exactly these four lines.
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex("Protocolo: 135\\d{12}\nStatus: 102\n"
                                         "Data: \\d\\d/\\d\\d/\\d{4}( \\d\\d:\\d\\d:\\d\\d)?\n"
                                         "Mensagem: Inutilização de número homologado\n")))
      << r.out;
  // The engine's summary and the closing message, one dialog per line.
  EXPECT_NE(r.err.find("Inutilização de Numeração de NFe: Versão Layout: 4.00 | Ambiente: 2 |"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("Inutilização: Pressione ENTER p/Encerrar\n")) << r.err;
  // One voiding sends exactly one request and writes nothing into the Cancelados folder of the
  // program folder.
  EXPECT_EQ(sim.SavedRequests().size(), 1u);
  EXPECT_TRUE(fs::is_empty(pasta / "XML" / "Cancelados"));
}

TEST_F(AnularCliTest, RejectionExitsOneWithTheErrText) {
  // The first voiding of 22 has to succeed so that the second, for the same range, meets the
  // duplicate rejection. A rejection leaves the first three fields empty and prefixes the message
  // with ERR.
  ASSERT_EQ(Rodar("anular", "22").exitCode, 0);
  const ProgramResult r = Rodar("anular", "22");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "Protocolo: \nStatus: \nData: \nMensagem: ERR.Rejeição: Já existe pedido de "
            "Inutilização com a mesma faixa de inutilização\n");
}

TEST_F(AnularCliTest, NumberThatIsNoIntegerExitsOneAndSendsNothing) {
  // The number is checked before anything is built, so exit 1 comes with no saved request.
  const ProgramResult r = Rodar("anular", "12abc");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Mensagem: ERR.'12abc' não é um número inteiro válido\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(sim.SavedRequests().empty());
}

TEST_F(AnularCliTest, UnusableSettingsExitTwoWithTheMessagesInOrder) {
  // A TimeOut that is no integer makes the settings unusable; both commands must stop there with
  // exit 2 and these three dialogs in this order.
  pasta.Write("Config_Corvane.Ini", "[NFCe]\nTimeOut=rapido\n");
  for (const char* comando : {"anular", "pedido"}) {
    SCOPED_TRACE(comando);
    const ProgramResult r = Rodar(comando, "23");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "Parametrização Web Service Receita: Erro: 'rapido' não é um número inteiro "
              "válido\n"
              "Lendo Configurações do Emissor: Não foi Possível Ler as Configurações de Emissão\n"
              "Lendo Configurações do Emissor: Tente Novamente, por Gentileza\n");
  }
  // Checked after both commands: neither of them sent a request.
  EXPECT_TRUE(sim.SavedRequests().empty());
}

TEST_F(AnularCliTest, PedidoPrintsASignedValidRequestAndSendsNothing) {
  // Series 3 here. pedido builds and signs the request, prints it and sends nothing, so xmlsec1
  // must accept the signature and xmllint the schema.
  const ProgramResult r = Rodar("pedido", "24", "3");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(r.out.starts_with("<inutNFe")) << r.out;
  const ProgramResult verificado = signaturecheck::XmlSecVerify(r.out);
  EXPECT_EQ(verificado.exitCode, 0) << verificado.err;
  const ProgramResult schema = signaturecheck::XmllintSchema(r.out);
  EXPECT_EQ(schema.exitCode, 0) << schema.err;
  EXPECT_TRUE(sim.SavedRequests().empty());
  EXPECT_TRUE(fs::is_empty(pasta / "XML" / "Cancelados"));
}

TEST_F(AnularCliTest, PedidoWithABadNumberExitsOne) {
  // Unlike anular, pedido prints its error on standard error and leaves standard output empty.
  const ProgramResult r = Rodar("pedido", "-");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERR.'-' não é um número inteiro válido\n");
}

// name becomes the test's suffix, argumentos follow the program path, and erro must open standard
// error.
struct UsoCase {
  const char* name;
  std::vector<std::string> argumentos;
  const char* erro;
};

class AnularUsoTest : public ::testing::TestWithParam<UsoCase> {};

// Usage errors exit 2 with nothing on standard output.
TEST_P(AnularUsoTest, WrongCommandLinesExitTwo) {
  std::vector<std::string> argv{INUT_CLI_PROGRAM};
  argv.insert(argv.end(), GetParam().argumentos.begin(), GetParam().argumentos.end());
  const ProgramResult r = testsupport::RunProgram(argv);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with(GetParam().erro)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Uso, AnularUsoTest,
                         ::testing::Values(UsoCase{"MissingNota",
                                                   {"anular", "--serie", "1", "--ano", "2026"},
                                                   "Opção obrigatória ausente: --nota"},
                                           UsoCase{"UnknownOption",
                                                   {"pedido", "--nota", "1", "--serie", "1",
                                                    "--ano", "2026", "--x", "1"},
                                                   "Opção desconhecida: --x"},
                                           UsoCase{
                                               "FolderThatDoesNotExist",
                                               {"anular", "--nota", "1", "--serie", "1", "--ano",
                                                "2026", "--pasta", "/nao/existe/pasta"},
                                               "Pasta não encontrada: /nao/existe/pasta"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder of the built program must hold byte-for-byte copies of the schemas and root
// certificates in the source data folder.
TEST(InutilizacaoCliFolder, ShipsSchemasAndTrustedRoots) {
  const fs::path pasta = fs::path(INUT_CLI_PROGRAM).parent_path();
  for (const char* arquivo : {"Schemas/inutNFe_v4.00.xsd", "Schemas/xmldsig-core-schema_v1.01.xsd",
                              "CertificadosRaiz/icp-brasil-roots.pem"}) {
    SCOPED_TRACE(arquivo);
    EXPECT_EQ(testsupport::ReadFileBytes(pasta / arquivo),
              testsupport::ReadFileBytes(fs::path(INUT_SOURCE_DIR "/data") / arquivo))
        << "an unchanged copy";
  }
}

}  // namespace
}  // namespace fiscal
