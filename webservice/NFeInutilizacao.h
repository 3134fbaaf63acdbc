#pragma once
// The number-range voiding service: asks the state authority to void a range of invoice numbers
// of one series that will never be issued, and keeps the authority's answer. One object lives as
// long as the engine and is reused for every call; the results of the last call stay readable
// until the next one.
#include <string>

#include "messages/CodeTables.h"
#include "messages/DateTime.h"
#include "webservice/DFeWebService.h"

namespace fiscal {

class TNFeInutilizacao : public TNFeWebService {
 public:
  explicit TNFeInutilizacao(TFiscalNFe& AOwner);

  void Clear() override;
  std::string ClassName() const override { return "TNFeInutilizacao"; }

  // The request.
  const std::string& ID() const { return FID; }
  void SetID(const std::string& v) { FID = v; }
  const std::string& Protocolo() const { return FProtocolo; }
  void SetProtocolo(const std::string& v) { FProtocolo = v; }
  int Modelo() const { return FModelo; }
  void SetModelo(int v) { FModelo = v; }
  int Serie() const { return FSerie; }
  void SetSerie(int v) { FSerie = v; }
  const std::string& CNPJ() const { return FCNPJ; }
  void SetCNPJ(const std::string& v) { FCNPJ = v; }
  int Ano() const { return FAno; }
  void SetAno(int v) { FAno = v; }
  int NumeroInicial() const { return FNumeroInicial; }
  void SetNumeroInicial(int v) { FNumeroInicial = v; }
  int NumeroFinal() const { return FNumeroFinal; }
  void SetNumeroFinal(int v) { FNumeroFinal = v; }
  const std::string& Justificativa() const { return FJustificativa; }
  // Trimmed; an empty text or one shorter than 15 characters is refused through the engine's
  // GerarException (a line the log hook handles lets the next check and the assignment run).
  void SetJustificativa(const std::string& AValue);

  // The answer.
  const std::string& versao() const { return Fversao; }
  TpcnTipoAmbiente TpAmb() const { return FTpAmb; }
  const std::string& verAplic() const { return FverAplic; }
  int cStat() const { return FcStat; }
  const std::string& xMotivo() const { return FxMotivo; }
  int cUF() const { return FcUF; }
  TDateTime dhRecbto() const { return FdhRecbto; }
  // The processed voiding document; empty unless the answer's status was 102 or 563.
  const std::string& XML_ProcInutNFe() const { return FXML_ProcInutNFe; }
  // Full path of the processed document's file, set whether or not the file is written.
  const std::string& NomeArquivo() const { return FNomeArquivo; }
  void SetNomeArquivo(const std::string& v) { FNomeArquivo = v; }

 protected:
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string ResumoResposta() override;
  std::string NomeBaseArquivos() override;

 private:
  std::string FID;
  std::string FProtocolo;
  int FModelo = 0;
  int FSerie = 0;
  std::string FCNPJ;
  int FAno = 0;
  int FNumeroInicial = 0;
  int FNumeroFinal = 0;
  std::string FJustificativa;
  std::string Fversao;
  TpcnTipoAmbiente FTpAmb = taHomologacao;
  std::string FverAplic;
  int FcStat = 0;
  std::string FxMotivo;
  int FcUF = 0;
  TDateTime FdhRecbto;
  std::string FXML_ProcInutNFe;
  std::string FNomeArquivo;
};

}  // namespace fiscal
