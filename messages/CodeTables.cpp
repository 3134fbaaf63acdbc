/*
 * Maps the fiscal enumerations to their wire codes through constant tables read by the generic
 * EnumToCode and CodeToEnum. It converts state codes and abbreviations by linear scans of one
 * 27-row table. CNPJ and CPF checks first normalise the text with PrepareDocument, then require
 * the exact length in digits. Finally they recompute both modulo-11 check digits with
 * CheckDigitsMatch.
 */
#include "messages/CodeTables.h"

#include <array>
#include <string>

#include "messages/Texts.h"

namespace fiscal {
namespace {

// The first row is also the fallback of CodeToEnum, so an unknown environment code such as "3"
// reads as taProducao with ok false.
constexpr std::array<TCodeRow<TpcnTipoAmbiente>, 2> kAmbiente = {{
    {taProducao, "1"},
    {taHomologacao, "2"},
}};

constexpr std::array<TCodeRow<TpcnModeloDF>, 2> kModelo = {{
    {moNFe, "55"},
    {moNFCe, "65"},
}};

constexpr std::array<TCodeRow<TpcnVersaoDF>, 4> kVersao = {{
    {ve200, "2.00"},
    {ve300, "3.00"},
    {ve310, "3.10"},
    {ve400, "4.00"},
}};

constexpr std::array<TCodeRow<TpcnTipoEmissao>, 9> kEmissao = {{
    {teNormal, "1"},
    {teContingencia, "2"},
    {teSCAN, "3"},
    {teDPEC, "4"},
    {teFSDA, "5"},
    {teSVCAN, "6"},
    {teSVCRS, "7"},
    {teSVCSP, "8"},
    {teOffLine, "9"},
}};

// Rows follow the abbreviation order, not code order. StateTable exposes this order, and the
// lookups below scan it linearly, stopping at the first match.
constexpr std::array<TEstado, 27> kEstados = {{
    {12, "AC"}, {27, "AL"}, {16, "AP"}, {13, "AM"}, {29, "BA"}, {23, "CE"}, {53, "DF"},
    {32, "ES"}, {52, "GO"}, {21, "MA"}, {51, "MT"}, {50, "MS"}, {31, "MG"}, {15, "PA"},
    {25, "PB"}, {41, "PR"}, {26, "PE"}, {22, "PI"}, {33, "RJ"}, {24, "RN"}, {43, "RS"},
    {11, "RO"}, {14, "RR"}, {42, "SC"}, {35, "SP"}, {28, "SE"}, {17, "TO"},
}};

// The national codes of the shared services stand for the Federal District.
constexpr int kCodigosNacionais[] = {90, 91};

// The digits of a CNPJ or CPF: ".", "/" and "-" removed, then trimmed. Any other character is
// kept, so that the length and digit checks reject it.
std::string PrepareDocument(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '.' && c != '/' && c != '-') out += c;
  // Trimming happens after the separators are removed. Upper-casing leaves digits alone, and any
  // letter left over still fails AllDigits. For example, " 12.345.678/0001-00 " becomes
  // "12345678000100".
  return AsciiUpper(Trim(out));
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Modulo-11 check digit over `digits`, weights from the right starting at 2 and rising to
// `maxWeight`, then starting again at 2.
int CheckDigit(std::string_view digits, int maxWeight) {
  int sum = 0;
  int weight = 2;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == maxWeight ? 2 : weight + 1;
  }
  // For example, "123" with maxWeight 9 gives 3*2 + 2*3 + 1*4 = 16, and 16 % 11 = 5, so the digit
  // is 6. Remainders 0 and 1 give digit 0.
  const int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

bool CheckDigitsMatch(const std::string& doc, std::size_t base, int maxWeight) {
  // Callers check the length first, so doc holds base + 2 characters and both indexes are in
  // range.
  std::string digits = doc.substr(0, base);
  const int d1 = CheckDigit(digits, maxWeight);
  // The second digit is computed over the base plus the first digit, which shifts every weight by
  // one place.
  digits += static_cast<char>('0' + d1);
  const int d2 = CheckDigit(digits, maxWeight);
  return doc[base] - '0' == d1 && doc[base + 1] - '0' == d2;
}

}  // namespace

std::string EnvironmentToCode(TpcnTipoAmbiente value) {
  return EnumToCode<TpcnTipoAmbiente>(value, kAmbiente);
}
TpcnTipoAmbiente CodeToEnvironment(bool& ok, std::string_view code) {
  return CodeToEnum<TpcnTipoAmbiente>(ok, code, kAmbiente);
}
std::string ModelToCode(TpcnModeloDF value) { return EnumToCode<TpcnModeloDF>(value, kModelo); }
TpcnModeloDF CodeToModel(bool& ok, std::string_view code) {
  return CodeToEnum<TpcnModeloDF>(ok, code, kModelo);
}
std::string EmissionFormToCode(TpcnTipoEmissao value) {
  return EnumToCode<TpcnTipoEmissao>(value, kEmissao);
}
TpcnTipoEmissao CodeToEmissionForm(bool& ok, std::string_view code) {
  return CodeToEnum<TpcnTipoEmissao>(ok, code, kEmissao);
}
std::string VersionToText(TpcnVersaoDF value) { return EnumToCode<TpcnVersaoDF>(value, kVersao); }

// Any model other than moNFCe, including an out-of-range value, gives "NFe".
std::string ModelToServicePrefix(TpcnModeloDF model) { return model == moNFCe ? "NFCe" : "NFe"; }

double VersionToNumber(TpcnVersaoDF version) {
  switch (version) {
    case ve200:
      return 2.0;
    case ve300:
      return 3.0;
    case ve310:
      return 3.1;
    case ve400:
      return 4.0;
  }
  // This is reached only for a value outside the enumeration, since every enumerator returns
  // inside the switch.
  return 0.0;
}

TpcnVersaoDF NumberToVersion(double number) {
  // Boundaries are half-open: 3.05 gives ve300, exactly 3.1 gives ve310, and anything from 4.0 up
  // gives ve400.
  if (number < 3.0) return ve200;
  if (number < 3.1) return ve300;
  if (number < 4.0) return ve310;
  return ve400;
}

std::span<const TEstado> StateTable() { return kEstados; }

std::string UFCodeToSigla(int code) {
  for (const auto& e : kEstados)
    if (e.codigo == code) return std::string(e.sigla);
  return {};
}

std::string UFCodeToSiglaAll(int code) {
  // The national codes are tested before the table, so 90 and 91 give "DF" although no row holds
  // them.
  for (int n : kCodigosNacionais)
    if (n == code) return "DF";
  return UFCodeToSigla(code);
}

bool IsValidUFCode(int code) {
  for (int n : kCodigosNacionais)
    if (n == code) return true;
  return !UFCodeToSigla(code).empty();
}

int UFSiglaToCode(std::string_view sigla) {
  // The comparison is exact, so "sp" returns 0.
  for (const auto& e : kEstados)
    if (e.sigla == sigla) return e.codigo;
  return 0;
}

std::string CNPJCheckMessage(std::string_view text) {
  const std::string doc = PrepareDocument(text);
  // Wrong length and non-digit characters share the length message. A well-formed number with bad
  // check digits gets kCnpjInvalid instead.
  if (doc.size() != 14 || !AllDigits(doc)) return std::string(messages_texts::kCnpjWrongLength);
  // All zeros is refused explicitly because its check digits compute to 0 and would otherwise
  // match.
  if (doc == std::string(14, '0') || !CheckDigitsMatch(doc, 12, 9))
    return std::string(messages_texts::kCnpjInvalid);
  return {};
}

bool IsValidCNPJ(std::string_view text) { return CNPJCheckMessage(text).empty(); }

bool IsValidCPF(std::string_view text) {
  const std::string doc = PrepareDocument(text);
  if (doc.size() != 11 || !AllDigits(doc)) return false;
  // Repeated digits can pass the check-digit test, so they are rejected here first. For example,
  // in 11111111111 nine ones weighted 2..10 sum to 54, remainder 10, digit 1; ten ones weighted
  // 2..11 sum to 65, remainder 10, digit 1.
  if (doc == std::string(11, doc[0])) return false;
  // For the CPF the weights never wrap: they run 2..10 over the nine base digits and 2..11 in the
  // second pass.
  return CheckDigitsMatch(doc, 9, 11);
}

}  // namespace fiscal
