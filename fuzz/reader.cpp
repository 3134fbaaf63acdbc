// The text-search reader and the voiding answer over arbitrary text: nothing may crash, hang or
// read outside the text, and what it extracts must come from the text.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "messages/Leitor.h"
#include "messages/RetInutNFe.h"

using namespace fiscal;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  TRetInutNFe ret;
  ret.Leitor().SetArquivo(text);
  ret.LerXml();

  // Group extraction at two levels, with an item taken from the text itself.
  TLeitor leitor;
  leitor.SetArquivo(text);
  const int item = size > 0 ? 1 + data[0] % 4 : 1;
  for (const char* tag : {"retInutNFe", "infInut", "a", "inutNFe"}) {
    const std::string group = leitor.rExtrai(1, tag, "", item);
    Check(group == leitor.Grupo());
    Check(group.empty() || text.find(group) != std::string::npos);
    if (group.empty()) continue;
    const std::string inner = leitor.rExtrai(2, "b");
    Check(inner.empty() || group.find(inner) != std::string::npos);
    leitor.rExtrai(1, tag, "", item);
    for (int t = tcStr; t <= tcNumStr; ++t) {
      try {
        const TValorLido v = leitor.rCampo(static_cast<TpcnTipoCampo>(t), "b", t % 2 ? "c" : "");
        v.AsString();
        v.AsInteger();
        v.AsFloat();
      } catch (const std::exception&) {
        // Refused formats and malformed dates raise by design.
      }
    }
    leitor.rAtributo("Id");
    leitor.rAtributo("versao=", "<b");
    leitor.rCampoCNPJCPF();
  }

  // Unescaping leaves no hexadecimal reference behind (outside CDATA, which is kept as is).
  const std::string plain = TLeitor::Unescape(text);
  if (text.find("<![CDATA[") == std::string::npos) Check(plain.find("&#x") == std::string::npos);
  TLeitor::PosLast("</", text);
  return 0;
}
