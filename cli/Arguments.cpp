/*
 * Turns a subcommand's words into a map from option name to value, accepting "--name value" and
 * "--name=value". Any word outside the accepted set, an empty value or a repeated name raises
 * EUsoInvalido. Opcional and Obrigatorio then read that map.
 */
#include "cli/Arguments.h"

#include "cli/Texts.h"

namespace fiscal::cli {

TArgumentos::TArgumentos(const std::vector<std::string>& argumentos,
                         const std::set<std::string>& aceitas) {
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    std::string nome = argumentos[i];
    std::optional<std::string> valor;
    // Only a word starting with "--" is split at "=". "--nota=5" gives "--nota" with value "5",
    // and "--nota=" gives an empty value, which is rejected below.
    if (const std::size_t igual = nome.find('=');
        nome.starts_with("--") && igual != std::string::npos) {
      valor = nome.substr(igual + 1);
      nome.erase(igual);
    }
    if (!nome.starts_with("--")) throw EUsoInvalido(std::string(cli_texts::kArgumentoInesperado));
    if (!aceitas.contains(nome)) {
      throw EUsoInvalido(std::string(cli_texts::kOpcaoDesconhecida) + nome);
    }
    if (!valor) {
      if (i + 1 >= argumentos.size())
        throw EUsoInvalido(std::string(cli_texts::kOpcaoSemValor) + nome);
      // The next word is taken as the value even if it starts with "--": in "--nota --serie",
      // "--nota" gets the value "--serie".
      valor = argumentos[++i];
    }
    if (valor->empty()) throw EUsoInvalido(std::string(cli_texts::kOpcaoSemValor) + nome);
    // emplace fails when the name is already in the map, which rejects a repeated option.
    if (!FValores.emplace(nome, *valor).second) {
      throw EUsoInvalido(std::string(cli_texts::kOpcaoRepetida) + nome);
    }
  }
}

std::optional<std::string> TArgumentos::Opcional(const std::string& nome) const {
  const auto found = FValores.find(nome);
  if (found == FValores.end()) return std::nullopt;
  return found->second;
}

std::string TArgumentos::Obrigatorio(const std::string& nome) const {
  auto valor = Opcional(nome);
  if (!valor) throw EUsoInvalido(std::string(cli_texts::kOpcaoObrigatoria) + nome);
  return *valor;
}

}  // namespace fiscal::cli
