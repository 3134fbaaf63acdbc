#pragma once
// Options of a subcommand: "--name value" or "--name=value", each name at most once.
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fiscal::cli {

// A command-line mistake; the program shows the text and the usage.
class EUsoInvalido : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TArgumentos {
 public:
  // Raises EUsoInvalido for an option not in `aceitas`, one without value or given twice. Only
  // option names ever reach an error text, never their values.
  TArgumentos(const std::vector<std::string>& argumentos, const std::set<std::string>& aceitas);

  std::optional<std::string> Opcional(const std::string& nome) const;
  // Raises EUsoInvalido when the option was not given.
  std::string Obrigatorio(const std::string& nome) const;

 private:
  std::map<std::string, std::string> FValores;
};

}  // namespace fiscal::cli
