/*
 * Dispatches argv[1] to the matching subcommand in a fixed table, passing it the remaining words.
 * A command-line error from a subcommand, or an unknown or missing name, prints usage and returns
 * kUsoErrado.
 */
#include "cli/Commands.h"

#include <array>
#include <ostream>

#include "cli/Arguments.h"
#include "cli/Texts.h"

namespace fiscal::cli {

namespace {

// The order of the rows is the order in which the usage lines are printed.
constexpr std::array kComandos{
    TComando{"assinar", cli_texts::kUsoAssinar, &Assinar},
    TComando{"anular", cli_texts::kUsoAnular, &Anular},
    TComando{"pedido", cli_texts::kUsoPedido, &Pedido},
};

void MostrarUso(std::ostream& erro) {
  erro << cli_texts::kUso << '\n' << cli_texts::kComandos << '\n';
  for (const TComando& comando : kComandos) erro << "  " << comando.Uso << '\n';
}

}  // namespace

int Executar(int argc, const char* const* argv, std::istream& entrada, std::ostream& saida,
             std::ostream& erro) {
  if (argc < 2) {
    MostrarUso(erro);
    return kUsoErrado;
  }
  const std::string_view nome = argv[1];
  for (const TComando& comando : kComandos) {
    if (comando.Nome != nome) continue;
    // Only EUsoInvalido is caught here. Any other exception leaves Executar.
    try {
      return comando.Executar(std::vector<std::string>(argv + 2, argv + argc), entrada, saida,
                              erro);
    } catch (const EUsoInvalido& e) {
      erro << e.what() << '\n' << cli_texts::kUso << '\n' << "  " << comando.Uso << '\n';
      return kUsoErrado;
    }
  }
  erro << cli_texts::kComandoDesconhecido << nome << '\n';
  MostrarUso(erro);
  return kUsoErrado;
}

}  // namespace fiscal::cli
