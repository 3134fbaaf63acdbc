#pragma once
// What the signature tests, the command-line tests and the signing benchmark share: the unsigned
// voiding request exactly as the voiding road writes it, and the text of an expected failure.
#include <functional>
#include <string>

#include "messages/Exceptions.h"
#include "messages/InutNFe.h"

namespace fiscal::signingfixtures {

// NFC-e of the state of São Paulo, homologation, a range of one number.
inline std::string VoidingRequest(int numero = 123) {
  TinutNFe r;
  r.tpAmb = taHomologacao;
  r.cUF = 35;
  r.ano = 2026;
  r.CNPJ = "11.222.333/0001-81";
  r.modelo = 65;
  r.serie = 1;
  r.nNFIni = numero;
  r.nNFFin = numero;
  r.xJust = "Rejeitada pelo Fisco - SEFAZ";
  r.Versao = "4.00";
  r.GerarXML();
  return r.Gerador().ArquivoFormatoXML();
}

// The message of the engine exception the action raises, or "(no error)".
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EFiscalDFeException& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace fiscal::signingfixtures
