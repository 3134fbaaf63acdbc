#pragma once
// The engine's services: each TLayOut value names the key stem of the service address table and
// the schema whose files fix the service's version.
#include <string>
#include <string_view>

namespace fiscal {

enum TLayOut {
  LayNfeRecepcao,
  LayNfeRetRecepcao,
  LayNfeCancelamento,
  LayNfeInutilizacao,
  LayNfeConsulta,
  LayNfeStatusServico,
  LayNfeCadastro,
  LayNFeCCe,
  LayNFeEvento,
  LayNFeEventoAN,
  LayNFeConsNFeDest,
  LayNFeDownloadNFe,
  LayNfeAutorizacao,
  LayNfeRetAutorizacao,
  LayAdministrarCSCNFCe,
  LayDistDFeInt,
  LayNFCeEPEC,
};

// "NfeInutilizacao" for LayNfeInutilizacao; empty for a value outside the enumeration.
std::string LayOutToServico(TLayOut layout);
// The schema name of the first layout whose service name equals `servico` (letter case
// ignored): "InutNFe" for "NfeInutilizacao". Empty for a name of no layout.
std::string ServicoToSchema(std::string_view servico);

}  // namespace fiscal
