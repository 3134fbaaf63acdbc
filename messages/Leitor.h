#pragma once
// A text-search reader of the fiscal messages: a group (an element with everything inside it) is
// cut out by tag name, then its fields and attributes are read by name. Missing groups, fields
// and attributes read as empty text or zero; only a refused format or a malformed date or time
// raises (EFiscalDFeException). The reader never reads outside the text, whatever it holds.
#include <array>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "messages/DateTime.h"
#include "messages/TipoCampo.h"

namespace fiscal {

// A field value as read: text, integer, real or date-time, converted on request.
class TValorLido {
 public:
  TValorLido() = default;
  explicit TValorLido(std::string text) : value_(std::move(text)) {}
  explicit TValorLido(int number) : value_(number) {}
  explicit TValorLido(double number) : value_(number) {}
  explicit TValorLido(TDateTime when) : value_(when) {}

  // Integers in decimal, reals in their shortest form with ".", date-times as
  // YYYY-MM-DDThh:nn:ss (empty for the zero date).
  std::string AsString() const;
  // Text read as a decimal integer (0 when it is not one); reals truncated.
  int AsInteger() const;
  double AsFloat() const;
  // Reals and integers taken as days; text gives the zero date.
  TDateTime AsDateTime() const;

 private:
  std::variant<std::string, int, double, TDateTime> value_;
};

class TLeitor {
 public:
  static constexpr int kNiveis = 11;

  TLeitor() = default;

  // Loads a file as text, lines joined with CR LF. Raises EFiscalDFeException when it cannot be
  // read. Always true otherwise.
  bool CarregarArquivo(const std::string& caminhoArquivo);
  // Takes the whole text of a stream.
  bool CarregarArquivo(std::istream& stream);

  const std::string& Arquivo() const { return FArquivo; }
  void SetArquivo(std::string texto) { FArquivo = std::move(texto); }
  const std::string& Grupo() const { return FGrupo; }
  void SetGrupo(std::string texto) { FGrupo = std::move(texto); }
  // The group last extracted at a level (0: the whole text); empty outside 0..10.
  const std::string& Nivel(int nivel) const;

  // The `item`-th group `tagInicio` (1 = first) of level `nivel` - 1, stored as level `nivel`
  // and as Grupo. `tagFim` names the closing tag when it differs. Empty when there is none
  // (Grupo then empty too, the level unchanged).
  std::string rExtrai(int nivel, std::string_view tagInicio, std::string_view tagFim = {},
                      int item = 1);
  // The content of element `tag` in Grupo (name compared without case), converted by `tipo`.
  // With `tagParada`, `tag` must occur before that element.
  TValorLido rCampo(TpcnTipoCampo tipo, std::string_view tag, std::string_view tagParada = {});
  // The unescaped value of an attribute in Grupo; with `tag`, looked for from that text on.
  std::string rAtributo(std::string_view atributo, std::string_view tag = {});
  // The text field CNPJ or, when that is blank, CPF.
  std::string rCampoCNPJCPF(std::string_view tagParada = {});

  // 1-based position of the last `subStr` in `s`; 0 when none.
  static std::size_t PosLast(std::string_view subStr, std::string_view s);
  // The unescaping of text fields and attributes: CDATA markers, or the XML entities and
  // hexadecimal character references; trimmed.
  static std::string Unescape(std::string_view text);

 private:
  std::string FArquivo;
  std::string FGrupo;
  std::array<std::string, kNiveis> FNivel;
};

}  // namespace fiscal
