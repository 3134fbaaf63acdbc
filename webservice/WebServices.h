#pragma once
// The engine's container of authority services. It owns one service object per authority service
// that this program calls; the voiding (Inutilizacao) is the only one.
#include <functional>
#include <memory>
#include <string>

namespace fiscal {

class TFiscalNFe;
class TNFeInutilizacao;

class TWebServices {
 public:
  explicit TWebServices(TFiscalNFe& owner);
  ~TWebServices();
  TWebServices(const TWebServices&) = delete;
  TWebServices& operator=(const TWebServices&) = delete;

  // Voids the numbers NumeroInicial..NumeroFinal of one series. True when the authority voided
  // the range (status 102); every other outcome raises an engine exception, unless the engine's
  // log hook handled it: then the result is false and the caller reads cStat itself. The results
  // are read from Inutilizacao().
  bool Inutiliza(const std::string& ACNPJ, const std::string& AJustificativa, int Ano, int Modelo,
                 int Serie, int NumeroInicial, int NumeroFinal);

  // The program's message box for the service messages shown with WebServices.Visualizar on.
  void SetOnExibirMensagem(const std::function<void(const std::string& Msg)>& hook);

  TFiscalNFe& FiscalNFe() const { return FFiscalNFe; }
  TNFeInutilizacao& Inutilizacao() const { return *FInutilizacao; }

 private:
  TFiscalNFe& FFiscalNFe;
  std::unique_ptr<TNFeInutilizacao> FInutilizacao;
};

}  // namespace fiscal
