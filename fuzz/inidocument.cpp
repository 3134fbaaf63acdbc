// Fuzz target of the INI document and of the address lookups over a table it holds: any bytes
// must parse, and every lookup (with redirections written by the input) must end, either with
// an address or with one of the engine's errors.
#include "engine/IniDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FiscalNFe.h"
#include "messages/Exceptions.h"

namespace {

void Lookup(fiscal::TFiscalNFe& nfe, const std::string& modelo, const std::string& uf,
            fiscal::TpcnTipoAmbiente amb, const std::string& servico) {
  double versao = 4.0;
  std::string url, ns, action;
  try {
    nfe.LerServicoDeParams(modelo, uf, amb, servico, versao, url, ns, action);
  } catch (const fiscal::EFiscalDFeException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = fiscal::SplitTextLines(bytes);

  fiscal::TIniDocument doc;
  doc.SetStrings(lines);
  const std::vector<std::string> sections = doc.Sections();
  for (const std::string& s : sections) {
    (void)doc.SectionExists(s);
    for (const std::string& k : doc.ReadSection(s)) (void)doc.ReadString(s, k, "padrao");
  }

  // One engine for the whole run; each input replaces its table. Services without a schema
  // name keep the schema folder out of the way.
  static fiscal::TFiscalNFe nfe;
  nfe.Configuracoes().WebServices().SetParams(lines);
  nfe.CarregarParams(false);
  Lookup(nfe, "NFCe", "SP", fiscal::taHomologacao, "URL-QRCode");
  // Sections named like "model_place_P" or "model_place_H" are looked up with their own parts.
  std::size_t tried = 0;
  for (const std::string& s : sections) {
    if (tried == 8) break;
    const std::size_t a = s.find('_');
    const std::size_t b = s.rfind('_');
    if (a == std::string::npos || b == a || b + 2 != s.size()) continue;
    const auto amb = s.back() == 'P' ? fiscal::taProducao : fiscal::taHomologacao;
    const std::string modelo = s.substr(0, a);
    const std::string uf = s.substr(a + 1, b - a - 1);
    for (const auto& k : doc.ReadSection(s)) {
      const std::size_t us = k.rfind('_');
      Lookup(nfe, modelo, uf, amb, us == std::string::npos ? k : k.substr(0, us));
      break;
    }
    Lookup(nfe, modelo, uf, amb, "NfeTeste");
    ++tried;
  }
  return 0;
}
