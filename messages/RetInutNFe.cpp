#include "messages/RetInutNFe.h"

#include <exception>

namespace fiscal {

bool TRetInutNFe::LerXml() {
  try {
    // Inside a processed voiding file the request comes first and carries the identifier.
    if (!FLeitor.rExtrai(1, "inutNFe").empty()) Id = FLeitor.rAtributo("Id=");

    // A bare request has no answer group; its own infInut is read instead.
    if (FLeitor.rExtrai(1, "retInutNFe").empty() && FLeitor.rExtrai(1, "infInut").empty())
      return false;

    versao = FLeitor.rAtributo("versao");
    bool ok = false;
    tpAmb = CodeToEnvironment(ok, FLeitor.rCampo(tcStr, "tpAmb").AsString());
    verAplic = FLeitor.rCampo(tcStr, "verAplic").AsString();
    cStat = FLeitor.rCampo(tcInt, "cStat").AsInteger();
    xMotivo = FLeitor.rCampo(tcStr, "xMotivo").AsString();
    cUF = FLeitor.rCampo(tcInt, "cUF").AsInteger();
    ano = FLeitor.rCampo(tcInt, "ano").AsInteger();
    CNPJ = FLeitor.rCampo(tcStr, "CNPJ").AsString();
    Modelo = FLeitor.rCampo(tcInt, "mod").AsInteger();
    Serie = FLeitor.rCampo(tcInt, "serie").AsInteger();
    nNFIni = FLeitor.rCampo(tcInt, "nNFIni").AsInteger();
    nNFFin = FLeitor.rCampo(tcInt, "nNFFin").AsInteger();
    // The authority appends its time-zone offset; the receipt time is kept as written.
    dhRecbto = FLeitor.rCampo(tcDatHor, "dhRecbto").AsDateTime();
    nProt = FLeitor.rCampo(tcStr, "nProt").AsString();

    // In a processed file the first infInut is the request's, holding the justification.
    if (!FLeitor.rExtrai(1, "infInut").empty()) xJust = FLeitor.rCampo(tcStr, "xJust").AsString();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace fiscal
