// The voiding workflow end to end against the local authority simulator (HTTPS with client
// certificate, signature checked by xmlsec1): the four values the operator sees, the clean-up of
// the save folder, the "ERR." shaping of failures and the inputs that must never reach the
// authority.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/FuncoesGerais.h"
#include "app/InutilizacaoWorkflow.h"
#include "engine/FiscalNFe.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TempDir.h"

namespace fiscal {
namespace {

namespace fs = std::filesystem;
using apptest::TDialogo;
using apptest::TDialogosGravados;
using testsupport::SimulatorOptions;
using testsupport::SimulatorProcess;
using testsupport::TempDir;
using TResultado = TInutilizacaoWorkflow::TResultado;

// The year comes from the clock, so each test voids numbers of the current year.
std::string AnoAtual() { return std::to_string(TDateTime::Now().Decode().year); }

// Names are sorted so comparisons do not depend on directory order, which the filesystem leaves
// unspecified.
std::vector<std::string> Arquivos(const fs::path& pasta) {
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(pasta)) nomes.push_back(e.path().filename());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

// ---------------------------------------------------------------------------------------------
// The shaping rules, on engine messages alone.

struct FalhaCase {
  const char* name;
  const char* mensagem;
  const char* esperado;
};

class MensagemDeFalhaTest : public ::testing::TestWithParam<FalhaCase> {};

TEST_P(MensagemDeFalhaTest, Shapes) {
  EXPECT_EQ(MensagemDeFalha(GetParam().mensagem), GetParam().esperado);
}

// The cases show the rules. With an unaccented, exact-case "Rejeicao" and a "[" after it, the text
// from "Rejeicao" up to the bracket is kept. With no bracket or no mark, the whole text is kept. A
// bracket before the mark leaves nothing. Surrounding blanks and controls are trimmed, and "ERR."
// always leads.
INSTANTIATE_TEST_SUITE_P(
    Rules, MensagemDeFalhaTest,
    ::testing::Values(
        FalhaCase{"CutFromRejeicaoToBracket", "Falha: Rejeicao: Duplicidade [cStat 206]",
                  "ERR.Rejeicao: Duplicidade "},
        FalhaCase{"RejeicaoWithoutBracketStaysWhole", "Falha: Rejeicao: Duplicidade",
                  "ERR.Falha: Rejeicao: Duplicidade"},
        FalhaCase{"BracketBeforeRejeicaoLeavesNothing", "[x] Rejeicao: Duplicidade", "ERR."},
        FalhaCase{"NoRejeicaoStaysWhole", "CNPJ: 123, inválido. [x]",
                  "ERR.CNPJ: 123, inválido. [x]"},
        FalhaCase{"AccentedRejeicaoIsNoMark", "Rejeição: Duplicidade [206]",
                  "ERR.Rejeição: Duplicidade [206]"},
        FalhaCase{"CaseMatters", "rejeicao: x [1]", "ERR.rejeicao: x [1]"},
        FalhaCase{"SurroundingBlanksAndControlsGo", "\r\n  Erro ao Transmitir \t\r\n",
                  "ERR.Erro ao Transmitir"},
        FalhaCase{"Empty", "", "ERR."}),
    [](const auto& info) { return std::string(info.param.name); });

// The time is left out when it is exactly midnight, and the zero TDateTime gives an empty text.
TEST(FormatarRecebimento, BrazilianDateAndTimeWithoutMidnight) {
  EXPECT_EQ(FormatarRecebimento(*TDateTime::TryEncode(2021, 7, 21, 14, 3, 5)),
            "21/07/2021 14:03:05");
  EXPECT_EQ(FormatarRecebimento(*TDateTime::TryEncode(2021, 7, 21)), "21/07/2021");
  EXPECT_EQ(FormatarRecebimento(TDateTime()), "");
}

// Only voiding and correction-letter states have a label. Every other state, idle included, gives
// an empty text.
TEST(TextoDoStatus, VoidingAndIdle) {
  EXPECT_EQ(TextoDoStatus(stNFeInutilizacao), "Enviando pedido de Inutilização...");
  EXPECT_EQ(TextoDoStatus(stNFeCCe), "Enviando Carta de Correção...");
  EXPECT_EQ(TextoDoStatus(stIdle), "");
  EXPECT_EQ(TextoDoStatus(stNFeConsulta), "") << "the voiding screen keeps its label";
}

// ---------------------------------------------------------------------------------------------
// Against the simulator.

class WorkflowTest : public ::testing::Test {
 protected:
  // salvos is declared before sim, so it already exists when Salvando reads its path.
  // PrepararPasta runs in the body because it needs the simulator's voiding URL.
  explicit WorkflowTest(SimulatorOptions options = Opcoes()) : sim(Salvando(options, salvos)) {
    apptest::PrepararPasta(pasta, sim.VoidingUrl());
  }

  static SimulatorOptions Opcoes() {
    SimulatorOptions o;
    // The simulator checks each request's signature, so a badly signed request fails at the
    // authority.
    o.verifySignature = true;
    return o;
  }
  static SimulatorOptions Salvando(SimulatorOptions o, const TempDir& dir) {
    o.saveDir = dir.Path();
    return o;
  }

  // The test settings have no Salva_Cancel key, so exchange files land in the default
  // XML/Cancelados.
  fs::path PastaSalvar() const { return pasta / "XML" / "Cancelados"; }

  TempDir salvos{"inut-sim-saved"};
  SimulatorProcess sim;
  TempDir pasta{"inut-programa"};
  TDialogosGravados dialogos;
  TInutilizacaoWorkflow workflow{dialogos, pasta.Path().string()};
};

TEST_F(WorkflowTest, SuccessShowsTheFourValuesAndCleansTheSaveFolder) {
  pasta.Write("XML/Cancelados/notas-do-dia.txt", "guardar");
  pasta.Write("XML/Cancelados/antigo-soap.xml", "apagar");
  fs::create_directories(PastaSalvar() / "pasta-inu");

  // Leading zeros are accepted: "000000012" and "001" are read as the integers 12 and 1.
  ASSERT_EQ(workflow.AssinaEEnvia("000000012", "001", AnoAtual()), TResultado::Concluido)
      << ::testing::PrintToString(dialogos.Dialogos);
  EXPECT_TRUE(workflow.EngineRetornou());
  EXPECT_EQ(workflow.pStatus(), "102");
  EXPECT_EQ(workflow.pMotivo(), "Inutilização de número homologado");
  // The protocol shown is 15 characters long and, from this simulator, starts with 135.
  EXPECT_EQ(workflow.pProtocolo().size(), 15u);
  EXPECT_TRUE(std::regex_match(workflow.pProtocolo(), std::regex("135\\d{12}")));
  EXPECT_TRUE(std::regex_match(workflow.pdhRecbto(),
                               std::regex("\\d\\d/\\d\\d/\\d{4}( \\d\\d:\\d\\d:\\d\\d)?")))
      << workflow.pdhRecbto();

  // The .xml left from before is removed along with this run's files, while the .txt and the
  // sub-folder stay.
  EXPECT_EQ(Arquivos(PastaSalvar()), (std::vector<std::string>{"notas-do-dia.txt", "pasta-inu"}))
      << "exchange files removed, unrelated file and sub-folder kept";
  EXPECT_EQ(sim.SavedRequests().size(), 1u);

  // A success shows exactly one confirmation question, one closing dialog, one engine summary and
  // one status line.
  EXPECT_EQ(dialogos.Perguntas,
            std::vector<std::string>{"Confirma Anular a numeração dessa Nota ?"});
  EXPECT_EQ(dialogos.Dialogos,
            (std::vector<TDialogo>{{"Inutilização", "Pressione ENTER p/Encerrar"}}));
  ASSERT_EQ(dialogos.MensagensEngine.size(), 1u) << "the engine's summary of the answer";
  EXPECT_NE(dialogos.MensagensEngine[0].find("Status Código: 102"), std::string::npos);
  EXPECT_EQ(dialogos.Status, std::vector<std::string>{"Enviando pedido de Inutilização..."});
}

// The simulator remembers used numbers between calls, so voiding 13 again is rejected. Every
// success value from the first call is cleared, not carried over.
TEST_F(WorkflowTest, SecondVoidingOfTheSameNumberIs563AndClearsTheEarlierSuccess) {
  ASSERT_EQ(workflow.AssinaEEnvia("13", "1", AnoAtual()), TResultado::Concluido);
  ASSERT_EQ(workflow.pStatus(), "102");

  ASSERT_EQ(workflow.AssinaEEnvia("13", "1", AnoAtual()), TResultado::Concluido);
  EXPECT_FALSE(workflow.EngineRetornou());
  // The accented "Rejeição" is no mark, so the whole message follows "ERR.".
  EXPECT_EQ(workflow.pMotivo(),
            "ERR.Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização");
  EXPECT_EQ(workflow.pStatus(), "");
  EXPECT_EQ(workflow.pdhRecbto(), "");
  EXPECT_EQ(workflow.pProtocolo(), "");
  // A failed attempt keeps its exchange files for the operator to look at.
  const auto restantes = Arquivos(PastaSalvar());
  EXPECT_TRUE(std::any_of(restantes.begin(), restantes.end(),
                          [](const std::string& n) { return n.ends_with("-ped-inu.xml"); }));
}

// Declining returns Recusado without contacting the authority. The saved-request count stays 1 and
// the earlier success values remain.
TEST_F(WorkflowTest, DeclinedConfirmationChangesNothing) {
  ASSERT_EQ(workflow.AssinaEEnvia("14", "1", AnoAtual()), TResultado::Concluido);
  const std::string protocolo = workflow.pProtocolo();
  dialogos.Resposta = false;
  EXPECT_EQ(workflow.AssinaEEnvia("15", "1", AnoAtual()), TResultado::Recusado);
  EXPECT_EQ(workflow.pProtocolo(), protocolo);
  EXPECT_EQ(workflow.pStatus(), "102");
  EXPECT_EQ(sim.SavedRequests().size(), 1u);
}

TEST_F(WorkflowTest, NumbersThatAreNoIntegersNeverReachTheAuthority) {
  struct Entrada {
    const char* nota;
    const char* serie;
    const char* ano;
    const char* texto;
  };
  // The strict conversion refuses each input before any engine call. The quoted text in the
  // message is the field as typed, blanks included.
  const Entrada entradas[] = {
      {"", "1", "2026", "''"},         {"12a", "1", "2026", "'12a'"},
      {"0x10", "1", "2026", "'0x10'"}, {"99999999999", "1", "2026", "'99999999999'"},
      {"12", "", "2026", "''"},        {"12", "1", "20 26", "'20 26'"},
  };
  for (const Entrada& e : entradas) {
    SCOPED_TRACE(std::string(e.nota) + "/" + e.serie + "/" + e.ano);
    // A refused input still ends as Concluido; the failure travels only in pMotivo, with pStatus
    // empty.
    ASSERT_EQ(workflow.AssinaEEnvia(e.nota, e.serie, e.ano), TResultado::Concluido);
    EXPECT_FALSE(workflow.EngineRetornou());
    EXPECT_EQ(workflow.pMotivo(),
              std::string("ERR.") + e.texto + " não é um número inteiro válido");
    EXPECT_EQ(workflow.pStatus(), "");
  }
  EXPECT_TRUE(sim.SavedRequests().empty());
  EXPECT_TRUE(dialogos.Status.empty()) << "the engine was never called";
}

TEST_F(WorkflowTest, UnusableSettingsStopBeforeTheEngine) {
  // A missing schema folder makes the settings unusable. The folder pair is followed by the
  // read-failure pair, and pMotivo stays empty because nothing was attempted.
  pasta.Write("Config_Corvane.Ini", "[NFCe]\nPasta_Schemas=/nao/existe\n");
  EXPECT_EQ(workflow.AssinaEEnvia("16", "1", AnoAtual()), TResultado::SemConfiguracao);
  const std::vector<TDialogo> esperados = {
      {"Dados de Parametrização da NFe", "Pasta de Schemas não Encontrada /nao/existe"},
      {"Dados de Parametrização da NFe", "Crie a Pasta e Coloque os Schemas da NFe na mesma"},
      {"Lendo Configurações do Emissor", "Não foi Possível Ler as Configurações de Emissão"},
      {"Lendo Configurações do Emissor", "Tente Novamente, por Gentileza"}};
  EXPECT_EQ(dialogos.Dialogos, esperados);
  EXPECT_EQ(workflow.pMotivo(), "");
  EXPECT_TRUE(sim.SavedRequests().empty());
}

// LerConfiguracoes is called first here because MontarPedido is used on its own. It builds and
// signs the request but neither sends nor saves it.
TEST_F(WorkflowTest, PedidoIsTheSignedRequestAndSendsNothing) {
  ASSERT_TRUE(workflow.LerConfiguracoes());
  const auto pedido = workflow.MontarPedido("17", "2", AnoAtual());
  ASSERT_TRUE(pedido.has_value()) << workflow.pMotivo();
  EXPECT_TRUE(pedido->starts_with("<inutNFe")) << *pedido;
  EXPECT_NE(pedido->find("<nNFIni>17</nNFIni>"), std::string::npos);
  EXPECT_NE(pedido->find("<serie>2</serie>"), std::string::npos);
  EXPECT_NE(pedido->find("<CNPJ>11222333000181</CNPJ>"), std::string::npos);
  EXPECT_NE(pedido->find("<SignatureValue>"), std::string::npos);
  EXPECT_TRUE(sim.SavedRequests().empty());
  EXPECT_TRUE(Arquivos(PastaSalvar()).empty()) << "no file saved";

  // The engine is left as it was: the next voiding goes out and its files are saved.
  ASSERT_EQ(workflow.AssinaEEnvia("17", "2", AnoAtual()), TResultado::Concluido);
  // The same number and series as the request just built still go through, so MontarPedido left no
  // trace at the authority.
  EXPECT_EQ(workflow.pStatus(), "102") << workflow.pMotivo();
  // Saving is switched back on after MontarPedido, which had saved no file.
  EXPECT_TRUE(workflow.FiscalNFe1().Configuracoes().Geral().Salvar());
}

TEST_F(WorkflowTest, PedidoWithAnInvalidCnpjGivesTheEngineMessage) {
  std::string ini = apptest::ConfiguracaoValida(pasta.Path());
  // Changing the last check digit from 1 to 0 makes the CNPJ invalid; 14 is its length.
  ini.replace(ini.find("11222333000181"), 14, "11222333000180");
  pasta.Write("Config_Corvane.Ini", ini);
  ASSERT_TRUE(workflow.LerConfiguracoes());
  EXPECT_FALSE(workflow.MontarPedido("18", "1", AnoAtual()).has_value());
  // The engine's message has no "Rejeicao" mark, so it follows "ERR." whole.
  EXPECT_EQ(workflow.pMotivo(), "ERR.CNPJ: 11222333000180, inválido.");
}

class AsciiAuthorityTest : public WorkflowTest {
 protected:
  AsciiAuthorityTest() : WorkflowTest(Ascii()) {}
  static SimulatorOptions Ascii() {
    SimulatorOptions o = Opcoes();
    // asciiTexts makes the simulator answer without accents, and usedNumbers marks 20 as already
    // used. The rejection therefore carries the unaccented mark but no bracket.
    o.asciiTexts = true;
    o.usedNumbers = {20};
    return o;
  }
};

TEST_F(AsciiAuthorityTest, RejectionWithoutBracketIsShownWhole) {
  ASSERT_EQ(workflow.AssinaEEnvia("20", "1", AnoAtual()), TResultado::Concluido);
  // With no bracket after the mark, the text is kept whole.
  EXPECT_EQ(workflow.pMotivo(), "ERR.Rejeicao: Um numero da faixa ja foi utilizado");
  EXPECT_EQ(workflow.pStatus(), "");
}

// ---------------------------------------------------------------------------------------------
// Answers no simulator gives, through the engine's transport hook (nothing goes on the wire).

class AnswerHookTest : public ::testing::Test {
 protected:
  AnswerHookTest() {
    // Port 9 only fills the service table. The hook supplies the answer and counts each
    // transmission in enviados.
    apptest::PrepararPasta(pasta, "https://127.0.0.1:9/ws/NFeInutilizacao4");
    workflow.FiscalNFe1().SetOnTransmit([this](const std::string&, const std::string&,
                                               const std::string&, const std::string&,
                                               std::string& Resposta, int& HTTPResultCode, int&) {
      ++enviados;
      // resposta is read at transmit time, so each test sets it before calling AssinaEEnvia.
      Resposta = resposta;
      HTTPResultCode = 200;
    });
  }

  // Builds a SOAP 1.2 answer around retInutNFe that carries the four values the workflow shows;
  // the other fields are fixed for number 30, series 1.
  static std::string Resposta(const std::string& cStat, const std::string& xMotivo,
                              const std::string& dhRecbto, const std::string& nProt) {
    return "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
           "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeInutilizacao4\">"
           "<retInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infInut>"
           "<tpAmb>2</tpAmb><verAplic>TESTE</verAplic><cStat>" +
           cStat + "</cStat><xMotivo>" + xMotivo +
           "</xMotivo><cUF>35</cUF><ano>26</ano><CNPJ>11222333000181</CNPJ><mod>65</mod>"
           "<serie>1</serie><nNFIni>30</nNFIni><nNFFin>30</nNFFin><dhRecbto>" +
           dhRecbto + "</dhRecbto><nProt>" + nProt +
           "</nProt></infInut></retInutNFe></nfeResultMsg></soap:Body></soap:Envelope>";
  }

  TempDir pasta{"inut-programa"};
  TDialogosGravados dialogos;
  TInutilizacaoWorkflow workflow{dialogos, pasta.Path().string()};
  std::string resposta;
  int enviados = 0;
};

TEST_F(AnswerHookTest, LongProtocolIsCutTo15AndMidnightShowsTheDateAlone) {
  resposta = Resposta("102", "Inutilizacao de numero homologado", "2021-07-21T00:00:00-03:00",
                      "13521000000000123");
  ASSERT_EQ(workflow.AssinaEEnvia("30", "1", "2021"), TResultado::Concluido);
  EXPECT_EQ(enviados, 1);
  // The 17-digit protocol 13521000000000123 is cut to its first 15 characters: 135210000000001.
  EXPECT_EQ(workflow.pProtocolo(), "135210000000001");
  // A midnight receipt time shows the date alone, without "00:00:00".
  EXPECT_EQ(workflow.pdhRecbto(), "21/07/2021");
  EXPECT_EQ(workflow.pStatus(), "102");
}

TEST_F(AnswerHookTest, RejectionWithBracketIsCut) {
  resposta = Resposta("999", "Erro: Rejeicao: Falha no schema [elemento nNFIni]",
                      "2021-07-21T10:00:00-03:00", "");
  ASSERT_EQ(workflow.AssinaEEnvia("30", "1", "2021"), TResultado::Concluido);
  // The text from "Rejeicao" up to the bracket is kept, trailing space included. cStat 999 is no
  // success, so status and receipt stay empty.
  EXPECT_EQ(workflow.pMotivo(), "ERR.Rejeicao: Falha no schema ");
  EXPECT_EQ(workflow.pStatus(), "");
  EXPECT_EQ(workflow.pdhRecbto(), "");
}

}  // namespace
}  // namespace fiscal
