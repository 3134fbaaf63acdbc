#pragma once
// The subcommands of inutilizacao-cli. Each one is a function over its options and the three
// standard streams; adding one is a new source file and one row in the table of Commands.cpp.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace fiscal::cli {

// Exit codes.
inline constexpr int kSucesso = 0;
inline constexpr int kFalha = 1;      // the operation failed; its text is on standard error
inline constexpr int kUsoErrado = 2;  // the command line was wrong

struct TComando {
  std::string_view Nome;
  std::string_view Uso;
  int (*Executar)(const std::vector<std::string>& argumentos, std::istream& entrada,
                  std::ostream& saida, std::ostream& erro);
};

// Signs the XML read from `entrada` with a PKCS#12 certificate; writes the signed text to `saida`
// only when signing succeeded.
int Assinar(const std::vector<std::string>& argumentos, std::istream& entrada, std::ostream& saida,
            std::ostream& erro);

// Voids one number as the screen's "Assina e Envia" does, with the settings of the executable's
// folder or of --pasta; prints protocol, status, date and message. Exit 1 for an "ERR." outcome,
// 2 when the settings could not be used.
int Anular(const std::vector<std::string>& argumentos, std::istream& entrada, std::ostream& saida,
           std::ostream& erro);
// Prints the signed request that Anular would send, sending nothing.
int Pedido(const std::vector<std::string>& argumentos, std::istream& entrada, std::ostream& saida,
           std::ostream& erro);

// argv[1] names the subcommand; the rest are its options.
int Executar(int argc, const char* const* argv, std::istream& entrada, std::ostream& saida,
             std::ostream& erro);

}  // namespace fiscal::cli
