#pragma once
// The number-range voiding request (inutNFe): the issuer asks the state authority to record that
// a range of invoice numbers of one model and series will never be used. Written unsigned; the
// signer later adds the Signature of infInut as the last child of inutNFe.
#include <string>

#include "messages/CodeTables.h"
#include "messages/Gerador.h"
#include "messages/Leitor.h"
#include "messages/RetInutNFe.h"
#include "messages/Signature.h"

namespace fiscal {

class TinutNFe {
 public:
  TGerador& Gerador() { return FGerador; }
  TLeitor& Leitor() { return FLeitor; }
  // The answer part read back from a processed voiding file.
  TRetInutNFe& RetInutNFe() { return FRetInutNFe; }
  TSignature& signature() { return FSignature; }
  // The text last accepted by LerXMLFromString.
  const std::string& XML() const { return FXML; }

  // Composes ID and writes the request into Gerador's output. True when the writer's alert list
  // is empty afterwards; every problem is an alert, the document is always written in full.
  // A year above 2000 is reduced by 2000 and stays so. Meant once per object: the writer's alert
  // list and tag path carry over into a second call.
  bool GerarXML();
  // Reads a request, or a processed voiding file (request and answer). The result is that of
  // reading the answer part. LerXML raises EFiscalDFeException when the file cannot be read.
  bool LerXML(const std::string& caminhoArquivo);
  bool LerXMLFromString(const std::string& axml);
  // The digits of ID followed by "-ped-inu.xml".
  std::string ObterNomeArquivo() const;

  TpcnTipoAmbiente tpAmb = taProducao;
  int cUF = 0;
  // Four digits, or the last two.
  int ano = 0;
  // Punctuation allowed; only the digits are used.
  std::string CNPJ;
  int modelo = 0;
  int serie = 0;
  int nNFIni = 0;
  int nNFFin = 0;
  std::string xJust;
  // "ID" and 41 digits once composed.
  std::string ID;
  // Layout version, for example "4.00".
  std::string Versao;

 private:
  TGerador FGerador;
  TRetInutNFe FRetInutNFe;
  TLeitor FLeitor;
  TSignature FSignature;
  std::string FXML;
};

}  // namespace fiscal
