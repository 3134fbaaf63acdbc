#pragma once
// A field-level XML writer for the fiscal messages. Groups and fields are appended as text in
// document order; every field is formatted from a typed value, checked against its size range
// and presence rule, and a problem becomes an alert line instead of an exception, so that a
// message can be written in full and all of its problems reported at once.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "messages/DateTime.h"
#include "messages/TipoCampo.h"

namespace fiscal {

enum TpcnFormatoGravacao { fgXML, fgTXT };

// The value handed to wCampo: text, integer, real, date-time or boolean. Each format converts it
// on its own terms; a value that does not convert gives the zero of the format's type.
class TValorCampo {
 public:
  TValorCampo() = default;
  TValorCampo(std::string text) : value_(std::move(text)) {}
  TValorCampo(std::string_view text) : value_(std::string(text)) {}
  TValorCampo(const char* text) : value_(std::string(text)) {}
  TValorCampo(bool flag) : value_(flag) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) TValorCampo(T number)
      : value_(static_cast<long long>(number)) {}
  template <std::floating_point T>
  TValorCampo(T number) : value_(static_cast<double>(number)) {}
  TValorCampo(TDateTime when) : value_(when) {}

  // The value as an operator reads it: text unchanged, numbers in decimal with ".", date-times as
  // DD/MM/YYYY hh:nn:ss (the date alone when there is no time), booleans "True" or "False".
  std::string AsText() const;
  // A 32-bit integer; text is read as a decimal integer, reals are rounded; 0 when the value
  // does not convert or does not fit.
  std::int32_t AsInt32() const;
  // A real; text is read with "." or "," as decimal separator; 0 when it does not convert.
  double AsReal() const;
  // A date-time; text is read as YYYY-MM-DD[Thh:nn:ss] or DD/MM/YYYY[ hh:nn:ss], numbers as
  // days since 30/12/1899; the zero date when it does not convert.
  TDateTime AsDateTime() const;
  // Booleans as they are; numbers true unless 0; text true for "true"/"1" (any case).
  bool AsBool() const;
  // True for the empty text only.
  bool IsEmptyText() const;

 private:
  std::variant<std::string, long long, double, TDateTime, bool> value_;
};

struct TGeradorOpcoes {
  char DecimalChar = '.';
  bool SomenteValidar = false;
  bool IdentarXML = false;
  bool RetirarEspacos = true;
  bool RetirarAcentos = true;
  std::int32_t NivelIdentacao = 0;
  std::int32_t TamanhoIdentacao = 3;
  bool SuprimirDecimais = false;
  bool TagVaziaNoFormatoResumido = true;
  std::string FormatoAlerta = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
  std::string QuebraLinha;
};

class TGerador {
 public:
  TGerador() = default;

  const std::string& ArquivoFormatoXML() const { return FArquivoFormatoXML; }
  void SetArquivoFormatoXML(std::string texto) { FArquivoFormatoXML = std::move(texto); }
  // The line-oriented output. No TXT layout is built by this writer, so it holds only what a
  // caller puts into it.
  const std::string& ArquivoFormatoTXT() const { return FArquivoFormatoTXT; }
  void SetArquivoFormatoTXT(std::string texto) { FArquivoFormatoTXT = std::move(texto); }
  const std::vector<std::string>& ListaDeAlertas() const { return FListaDeAlertas; }
  // The level identifier of the last group, in upper case.
  const std::string& IDNivel() const { return FIDNivel; }
  TGeradorOpcoes& Opcoes() { return FOpcoes; }
  const TGeradorOpcoes& Opcoes() const { return FOpcoes; }
  // Namespace prefix put before every group and field name ("p:"); empty by default.
  const std::string& Prefixo() const { return FPrefixo; }
  void SetPrefixo(std::string prefixo) { FPrefixo = std::move(prefixo); }
  // Group names, each surrounded by vertical bars ("|a|b|"): groups beginning with one of them
  // stay out of the tag path of the alerts, or (closing groups) step one indentation level more.
  void SetIgnorarTagNivel(std::string lista) { FIgnorarTagNivel = std::move(lista); }
  void SetIgnorarTagIdentacao(std::string lista) { FIgnorarTagIdentacao = std::move(lista); }

  // Opens the group `tag` (the start-tag text without angle brackets, attributes allowed), or
  // closes it when `tag` begins with "/".
  void wGrupo(std::string_view tag, std::string_view id = {}, bool identar = true);
  // Writes one field. `ocorrencias`: 1 required, 0 optional, negative = nothing is done.
  void wCampo(TpcnTipoCampo tipo, std::string_view id, std::string_view tag, std::int16_t min,
              std::int16_t max, std::int16_t ocorrencias, const TValorCampo& valor,
              std::string_view descricao = {}, bool parseTextoXML = true,
              std::string_view atributo = {});
  // Records an alert line in the configured format, unless `alerta` is blank.
  void wAlerta(std::string_view id, std::string_view tag, std::string_view descricao,
               std::string_view alerta);
  // Appends already-written text to the XML output unchanged.
  void wTexto(std::string_view texto);

  // Document numbers: 1 to 11 digits are a CPF, anything else a CNPJ.
  void wCampoCNPJCPF(std::string_view id1, std::string_view id2, std::string_view cnpjCpf,
                     bool obrigatorio = true, bool preencheZeros = true);
  void wCampoCNPJ(std::string_view id, std::string_view cnpj, int cPais, bool obrigatorio);
  void wCampoCPF(std::string_view id, std::string_view cpf, int cPais, bool obrigatorio);

  // Writes the XML (fgXML) or TXT (fgTXT) output as one line followed by a line break. The file
  // is replaced as a whole or not at all; a failure raises EFiscalDFeException.
  bool SalvarArquivo(const std::string& caminhoArquivo, TpcnFormatoGravacao formato = fgXML) const;

 private:
  void wCampoDocumento(std::string_view id, std::string_view tag, std::string_view numero,
                       std::size_t tamanho, std::string_view descricao, int cPais, bool obrigatorio,
                       bool (*valido)(std::string_view));
  std::string Identacao() const;
  void Escreve(std::string_view texto);

  std::string FArquivoFormatoXML;
  std::string FArquivoFormatoTXT;
  std::vector<std::string> FListaDeAlertas;
  std::string FTagNivel;
  std::string FIDNivel;
  TGeradorOpcoes FOpcoes;
  std::string FPrefixo;
  std::string FIgnorarTagNivel;
  std::string FIgnorarTagIdentacao;
};

}  // namespace fiscal
