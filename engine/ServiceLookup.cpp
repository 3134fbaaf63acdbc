// The address lookups of the engine component over the service address table, and the schema
// folder lookup that fixes a service's version.
#include <algorithm>
#include <charconv>
#include <filesystem>

#include "engine/FiscalNFe.h"
#include "engine/Texts.h"
#include "messages/Exceptions.h"

namespace fiscal {

namespace {

// A version text as a number: trimmed, "." or "," as decimal mark (with several marks, the
// leftmost ones are dropped until one is left); 0 when it cannot be read.
double LerVersao(std::string_view text) {
  std::string s(Trim(text));
  // " 4,00 " gives 4; "1.2.3" drops its leftmost dot, becomes "12.3" and gives 12.3.
  std::replace(s.begin(), s.end(), ',', '.');
  while (std::count(s.begin(), s.end(), '.') > 1) s.erase(s.find('.'), 1);
  if (s.empty()) return 0;
  std::string_view digits(s);
  // from_chars does not accept a leading "+", so the sign is skipped here. Trailing text such as
  // "4.00a" makes the result 0.
  if (digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

std::string VersaoTexto(double versao) { return FormatDecimal('.', "0.00", versao); }

std::string Entre(std::string_view a, const std::string& b, std::string_view c) {
  return std::string(a) + b + std::string(c);
}

}  // namespace

void TFiscalDFe::CarregarParams(bool SomenteSeNaoCarregado) {
  // The flag is set only after a load. Passing false reloads from Params, and Params is read again
  // only when it is empty.
  if (SomenteSeNaoCarregado && FPIniParamsCarregado) return;
  TWebServicesConf& ws = FPConfiguracoes->WebServices();
  if (ws.Params().empty()) ws.LerParams();
  FPIniParams.SetStrings(ws.Params());
  FPIniParamsCarregado = true;
}

void TFiscalDFe::LerServicoChaveDeParams(const std::string& NomeSessao,
                                         const std::string& NomeServico, double& Versao,
                                         std::string& URL) {
  // URL is cleared first, so a missing section returns an empty URL with Versao unchanged.
  URL.clear();
  const double v = Versao;
  double found = 0;
  CarregarParams();
  if (!FPIniParams.SectionExists(NomeSessao)) return;

  const std::string stem = AsciiUpper(NomeServico) + "_";
  std::string key = stem + VersaoTexto(v);
  // For "NfeAutorizacao" and 4 the key is "NFEAUTORIZACAO_4.00". A key whose value is empty counts
  // as not found.
  if (!FPIniParams.ReadString(NomeSessao, key).empty()) found = v;

  if (found == 0) {
    // Keys with versions 3.10 and 4.00 and a target of 3.50 give 3.10. With a target of 0 no key
    // can be chosen, so the key without a version is read.
    for (const std::string& k : FPIniParams.ReadSection(NomeSessao)) {
      const std::string upper = AsciiUpper(k);
      if (!upper.starts_with(stem)) continue;
      const double r = LerVersao(std::string_view(upper).substr(stem.size()));
      if (r > found && r <= v) {
        found = r;
        key = upper;
      }
    }
  }

  // Versao becomes 0 when no versioned key fits.
  Versao = found;
  URL = found > 0 ? FPIniParams.ReadString(NomeSessao, key)
                  : FPIniParams.ReadString(NomeSessao, NomeServico);
}

void TFiscalDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                    TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                    double& Versao, std::string& URL, std::string& Servico,
                                    std::string& SoapAction) {
  using namespace engine_texts;
  if (ModeloDFe.empty()) throw EFiscalDFeException(std::string(kModeloDFeVazio));
  if (UF.empty()) throw EFiscalDFeException(std::string(kUFVazia));

  // Every environment other than production uses the "H" section, for example "NFe_SP_H".
  std::string sessao = ModeloDFe + "_" + UF + "_" + (TipoAmbiente == taProducao ? "P" : "H");
  double w = Versao;
  // The WSDL and SoapAction values name other sections. w is shared, so those two lookups start
  // from the version already found for the address.
  auto buscar = [&] {
    LerServicoChaveDeParams(sessao, NomeServico, w, URL);
    LerDeParams(FPIniParams.ReadString(sessao, "WSDL"), NomeServico, w, Servico);
    LerDeParams(FPIniParams.ReadString(sessao, "SoapAction"), NomeServico, w, SoapAction);
  };
  buscar();

  const std::string& recurso = FPConfiguracoes->WebServices().ResourceName();
  // Sections already visited, upper-cased and each followed by ";", so that a cycle is caught
  // whatever letter case its "Usar" values are written in.
  std::string visitadas = ";";
  // The search follows "Usar" until a URL is found. Each redirected section is searched again from
  // the caller's Versao, not from the version found earlier.
  while (URL.empty()) {
    const std::string marca = ";" + AsciiUpper(sessao) + ";";
    // The cycle check comes before the existence check, so a missing first section is reported as
    // "section not found" and not as a cycle.
    if (visitadas.find(marca) != std::string::npos) {
      throw EFiscalDFeException(Entre(kRedirecionamentoCircular, sessao, kNoArquivo) + recurso +
                                "\"");
    }
    visitadas += AsciiUpper(sessao) + ";";
    if (!FPIniParams.SectionExists(sessao)) {
      throw EFiscalDFeException(Entre(kSessao, sessao, kSessaoNaoEncontrada) + recurso + "\"");
    }
    const std::string usar = FPIniParams.ReadString(sessao, "Usar");
    if (usar.empty()) {
      throw EFiscalDFeException(Entre(kURLParaServico, NomeServico, kURLNaoEncontrada) + sessao +
                                std::string(kNoArquivo) + recurso + "\"");
    }
    sessao = usar;
    w = Versao;
    buscar();
  }

  // A schema file can override the version taken from the key; with key version 4.00 and schemas
  // only up to 3.10, Versao comes back as 3.10.
  const std::string schema = ServicoToSchema(NomeServico);
  if (!schema.empty()) {
    double x = Versao;
    LocalizarSchema(schema, x);
    if (x > 0) w = x;
  }
  // When neither the keys nor the schemas give a positive version, Versao keeps its value on
  // entry.
  if (w > 0) Versao = w;
}

void TFiscalDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                    TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                    double& Versao, std::string& URL) {
  std::string servico, soapAction;
  LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, Versao, URL, servico, soapAction);
}

std::string TFiscalDFe::LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                       TpcnTipoAmbiente TipoAmbiente,
                                       const std::string& NomeServico, double VersaoBase) {
  std::string url;
  LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
  return url;
}

double TFiscalDFe::LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                     TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                     double VersaoBase) {
  std::string url;
  LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
  // The by-value VersaoBase serves as the in/out version, so this returns the version that was
  // found.
  return VersaoBase;
}

std::string TFiscalDFe::LocalizarSchema(const std::string& nome, double& Versao) {
  const std::string pasta = FPConfiguracoes->Arquivos().PathSchemas();
  // The listing stays cached until PathSchemas changes; an empty folder is read again, and throws,
  // on every call.
  if (pasta != FPathSchemas) {
    FListaDeSchemas.clear();
    FPathSchemas = pasta;
  }
  if (FListaDeSchemas.empty()) {
    std::error_code ec;
    // A directory error ends the listing silently, which leaves the list empty and leads to the
    // exception below.
    for (std::filesystem::directory_iterator it(pasta, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code typeEc;
      if (!it->is_regular_file(typeEc)) continue;
      const std::string name = it->path().filename().string();
      if (name.size() >= 4 && EqualsIgnoreAsciiCase(name.substr(name.size() - 4), ".xsd"))
        FListaDeSchemas.push_back(name);
    }
    // Sorting by the upper-cased name makes the order independent of the order in which the
    // directory is iterated.
    std::stable_sort(
        FListaDeSchemas.begin(), FListaDeSchemas.end(),
        [](const std::string& a, const std::string& b) { return AsciiUpper(a) < AsciiUpper(b); });
    if (FListaDeSchemas.empty()) {
      throw EFiscalDFeException(std::string(engine_texts::kNenhumSchema) + "\r\n" + pasta);
    }
  }

  const std::string exato =
      Versao != 0 ? nome + FPSeparadorVersaoSchema + VersaoTexto(Versao) + ".xsd" : nome + ".xsd";
  for (const std::string& arquivo : FListaDeSchemas)
    if (EqualsIgnoreAsciiCase(arquivo, exato)) return pasta + arquivo;

  // With version 0 and no file without a version, the result is empty and Versao is left
  // unchanged.
  if (Versao <= 0) return {};
  const std::string prefixo = nome + FPSeparadorVersaoSchema;
  double melhor = 0;
  std::string escolhido;
  for (const std::string& arquivo : FListaDeSchemas) {
    if (!arquivo.starts_with(prefixo)) continue;
    const double v = LerVersao(
        std::string_view(arquivo).substr(prefixo.size(), arquivo.size() - prefixo.size() - 4));
    if (v > 0 && v <= Versao && v > melhor) {
      melhor = v;
      escolhido = arquivo;
    }
  }
  // Versao becomes 0 and the result is empty when no file fits.
  Versao = melhor;
  return escolhido.empty() ? std::string() : pasta + escolhido;
}

}  // namespace fiscal
