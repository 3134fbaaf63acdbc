// The voiding subcommands: "anular" does what "Assina e Envia" does once the operator confirmed,
// "pedido" prints the signed request that "anular" would send. The dialogs of the screen become
// lines on standard error, "caption: text".
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "app/FuncoesGerais.h"
#include "app/InutilizacaoWorkflow.h"
#include "app/OperatorDialogs.h"
#include "app/Texts.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Texts.h"
#include "messages/ExecutableFolder.h"
#include "messages/TextFunctions.h"

namespace fiscal::cli {

namespace {

// Exit code of a run whose settings could not be used.
constexpr int kSemConfiguracao = 2;

// One dialog per line: the lines of a longer text are joined with " | ".
std::string EmUmaLinha(std::string_view texto) {
  std::string linha;
  std::size_t inicio = 0;
  while (inicio <= texto.size()) {
    std::size_t fim = texto.find_first_of("\r\n", inicio);
    if (fim == std::string_view::npos) fim = texto.size();
    const std::string_view parte = Trim(texto.substr(inicio, fim - inicio));
    if (!parte.empty()) {
      if (!linha.empty()) linha += " | ";
      linha += parte;
    }
    inicio = fim + 1;
  }
  return linha;
}

class TDialogosTerminal : public TDialogosOperador {
 public:
  explicit TDialogosTerminal(std::ostream& erro) : FErro(erro) {}

  void Mensagem(const std::string& Msg, const std::string& Cab) override {
    FErro << Cab << ": " << EmUmaLinha(Msg) << '\n';
  }
  // Running the subcommand is the operator's confirmation.
  bool Confirma(const std::string&) override { return true; }
  void MensagemEngine(const std::string& Msg) override {
    Mensagem(Msg, std::string(app_texts::kCabMensagemEngine));
  }
  // A terminal has no status line; the outcome lines say what happened.
  void ExibeStatus(const std::string&) override {}

 private:
  std::ostream& FErro;
};

struct TPedidoCli {
  std::string nota;
  std::string serie;
  std::string ano;
  std::string pasta;
};

// Reads the options; the folder given by --pasta must exist.
TPedidoCli LerOpcoes(const std::vector<std::string>& argumentos) {
  const TArgumentos args(argumentos, {"--nota", "--serie", "--ano", "--pasta"});
  TPedidoCli p{args.Obrigatorio("--nota"), args.Obrigatorio("--serie"), args.Obrigatorio("--ano"),
               ExecutableFolder()};
  if (const auto pasta = args.Opcional("--pasta")) {
    if (!PastaExiste(*pasta))
      throw EUsoInvalido(std::string(cli_texts::kPastaNaoEncontrada) + *pasta);
    std::error_code ec;
    const std::filesystem::path absoluta = std::filesystem::absolute(*pasta, ec);
    p.pasta = (ec ? std::filesystem::path(*pasta) : absoluta).string();
  }
  return p;
}

}  // namespace

int Anular(const std::vector<std::string>& argumentos, std::istream& /*entrada*/,
           std::ostream& saida, std::ostream& erro) {
  const TPedidoCli p = LerOpcoes(argumentos);
  TDialogosTerminal dialogos(erro);
  TInutilizacaoWorkflow workflow(dialogos, p.pasta);
  const auto resultado = workflow.AssinaEEnvia(p.nota, p.serie, p.ano);

  saida << cli_texts::kRotuloProtocolo << workflow.pProtocolo() << '\n'
        << cli_texts::kRotuloStatus << workflow.pStatus() << '\n'
        << cli_texts::kRotuloData << workflow.pdhRecbto() << '\n'
        << cli_texts::kRotuloMensagem << EmUmaLinha(workflow.pMotivo()) << '\n';
  saida.flush();
  if (resultado == TInutilizacaoWorkflow::TResultado::SemConfiguracao) return kSemConfiguracao;
  return workflow.EngineRetornou() ? kSucesso : kFalha;
}

int Pedido(const std::vector<std::string>& argumentos, std::istream& /*entrada*/,
           std::ostream& saida, std::ostream& erro) {
  const TPedidoCli p = LerOpcoes(argumentos);
  TDialogosTerminal dialogos(erro);
  TInutilizacaoWorkflow workflow(dialogos, p.pasta);
  if (!workflow.LerConfiguracoes()) return kSemConfiguracao;

  const auto pedido = workflow.MontarPedido(p.nota, p.serie, p.ano);
  if (!pedido) {
    erro << EmUmaLinha(workflow.pMotivo()) << '\n';
    return kFalha;
  }
  saida << *pedido << '\n';
  saida.flush();
  return saida ? kSucesso : kFalha;
}

}  // namespace fiscal::cli
