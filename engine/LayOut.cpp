/*
 * Links each TLayOut to its service key stem and its schema name through one constant table that
 * is searched linearly in both directions.
 */
#include "engine/LayOut.h"

#include <array>

#include "messages/TextFunctions.h"

namespace fiscal {

namespace {

struct TLayOutRow {
  TLayOut layout;
  std::string_view servico;
  std::string_view schema;
};

// Three layouts share "RecepcaoEvento", so that name alone cannot tell them apart; NfeRecepcao and
// NfeAutorizacao share the schema "Nfe".
constexpr std::array<TLayOutRow, 17> kLayOuts{{
    {LayNfeRecepcao, "NfeRecepcao", "Nfe"},
    {LayNfeRetRecepcao, "NfeRetRecepcao", "consReciNFe"},
    {LayNfeCancelamento, "NfeCancelamento", "cancNFe"},
    {LayNfeInutilizacao, "NfeInutilizacao", "InutNFe"},
    {LayNfeConsulta, "NfeConsultaProtocolo", "consSitNFe"},
    {LayNfeStatusServico, "NfeStatusServico", "consStatServ"},
    {LayNfeCadastro, "NfeConsultaCadastro", "consCad"},
    {LayNFeCCe, "RecepcaoEvento", "envEvento"},
    {LayNFeEvento, "RecepcaoEvento", "envEvento"},
    {LayNFeEventoAN, "RecepcaoEvento", "envEvento"},
    {LayNFeConsNFeDest, "NfeConsultaDest", "consNFeDest"},
    {LayNFeDownloadNFe, "NfeDownloadNF", "downloadNFe"},
    {LayNfeAutorizacao, "NfeAutorizacao", "Nfe"},
    {LayNfeRetAutorizacao, "NfeRetAutorizacao", "retEnviNFe"},
    {LayAdministrarCSCNFCe, "AdministrarCSCNFCe", "admCscNFCe"},
    {LayDistDFeInt, "NFeDistribuicaoDFe", "distDFeInt"},
    {LayNFCeEPEC, "EventoEPEC", "eventoEPEC"},
}};

}  // namespace

std::string LayOutToServico(TLayOut layout) {
  // The first row for the layout wins, so each layout should appear only once.
  for (const auto& row : kLayOuts)
    if (row.layout == layout) return std::string(row.servico);
  return {};
}

std::string ServicoToSchema(std::string_view servico) {
  // The comparison ignores letter case, and the first matching row wins; "RecepcaoEvento" gives
  // "envEvento".
  for (const auto& row : kLayOuts)
    if (EqualsIgnoreAsciiCase(row.servico, servico)) return std::string(row.schema);
  return {};
}

}  // namespace fiscal
