#pragma once
// Code tables of the NF-e messages (environment, model, version, emission form, states) and the
// CNPJ/CPF check-digit tests. The text functions live in TextFunctions.h, included here so that
// callers of the tables get both.
#include <span>
#include <string>
#include <string_view>

#include "messages/TextFunctions.h"

namespace fiscal {

enum TpcnTipoAmbiente : int { taProducao, taHomologacao };
enum TpcnModeloDF : int { moNFe, moNFCe };
enum TpcnVersaoDF : int { ve200, ve300, ve310, ve400 };
enum TpcnTipoEmissao : int {
  teNormal,
  teContingencia,
  teSCAN,
  teDPEC,
  teFSDA,
  teSVCAN,
  teSVCRS,
  teSVCSP,
  teOffLine,
};

// One row of a code table: the wire code of an enumeration value.
template <typename E>
struct TCodeRow {
  E value;
  std::string_view code;
};

// The code of the row whose value is `value`; empty when no row has it.
template <typename E>
std::string EnumToCode(E value, std::span<const TCodeRow<E>> table) {
  for (const auto& row : table)
    if (row.value == value) return std::string(row.code);
  return {};
}

// The value of the row whose code equals `code` (ASCII case ignored). When none does, `ok` is
// false and the table's first value is returned.
template <typename E>
E CodeToEnum(bool& ok, std::string_view code, std::span<const TCodeRow<E>> table) {
  for (const auto& row : table) {
    if (EqualsIgnoreAsciiCase(row.code, code)) {
      ok = true;
      return row.value;
    }
  }
  ok = false;
  return table.empty() ? E{} : table.front().value;
}

std::string EnvironmentToCode(TpcnTipoAmbiente value);
TpcnTipoAmbiente CodeToEnvironment(bool& ok, std::string_view code);
std::string ModelToCode(TpcnModeloDF value);
TpcnModeloDF CodeToModel(bool& ok, std::string_view code);
std::string EmissionFormToCode(TpcnTipoEmissao value);
TpcnTipoEmissao CodeToEmissionForm(bool& ok, std::string_view code);
// "2.00", "3.00", "3.10", "4.00"; empty for a value outside the enumeration.
std::string VersionToText(TpcnVersaoDF value);

// The service-name prefix of the address table: "NFCe" for model 65, "NFe" otherwise.
std::string ModelToServicePrefix(TpcnModeloDF model);
// 2.0, 3.0, 3.1 or 4.0; 0 for a value outside the enumeration.
double VersionToNumber(TpcnVersaoDF version);
// ve200 below 3.0, ve300 below 3.1, ve310 below 4.0, ve400 from 4.0.
TpcnVersaoDF NumberToVersion(double number);

// The states: IBGE code and abbreviation, in the table's order (27 rows).
struct TEstado {
  int codigo;
  std::string_view sigla;
};
std::span<const TEstado> StateTable();

// Abbreviation of a state code; empty when the code is not in the table.
std::string UFCodeToSigla(int code);
// As UFCodeToSigla, and "DF" for the national codes 90 and 91.
std::string UFCodeToSiglaAll(int code);
// The 27 state codes and 90, 91.
bool IsValidUFCode(int code);
// Code of an abbreviation, compared exactly (case-sensitive); 0 when it is not in the table.
int UFSiglaToCode(std::string_view sigla);

// Check digits of CNPJ and CPF. ".", "/" and "-" are ignored; anything else that is not a digit
// makes the number invalid.
bool IsValidCNPJ(std::string_view text);
// Empty for a valid CNPJ, else the reason in the operator's words.
std::string CNPJCheckMessage(std::string_view text);
bool IsValidCPF(std::string_view text);

}  // namespace fiscal
