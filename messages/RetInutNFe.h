#pragma once
// The authority's answer to a number-range voiding request (retInutNFe). It also reads the
// answer part of a processed voiding file, and falls back to the request's infInut group for a
// bare request.
#include <string>

#include "messages/CodeTables.h"
#include "messages/DateTime.h"
#include "messages/Leitor.h"

namespace fiscal {

class TRetInutNFe {
 public:
  TLeitor& Leitor() { return FLeitor; }

  // Reads the text held by Leitor. True when an answer (or request) group was found and read;
  // false, never an exception, when none was or a field was malformed (the fields read before
  // keep their values).
  bool LerXml();

  std::string versao;
  std::string Id;
  TpcnTipoAmbiente tpAmb = taProducao;
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  std::string xJust;
  int cUF = 0;
  int ano = 0;
  std::string CNPJ;
  int Modelo = 0;
  int Serie = 0;
  int nNFIni = 0;
  int nNFFin = 0;
  TDateTime dhRecbto;
  std::string nProt;

 private:
  TLeitor FLeitor;
};

}  // namespace fiscal
