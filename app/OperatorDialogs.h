#pragma once
// How the voiding workflow reaches the operator. Each front end implements it: the desktop
// screen with modal dialogs, the command line with lines on standard error.
#include <string>

namespace fiscal {

class TDialogosOperador {
 public:
  virtual ~TDialogosOperador() = default;

  // An information dialog with the text `Msg`, the caption `Cab` and one OK button.
  virtual void Mensagem(const std::string& Msg, const std::string& Cab) = 0;
  // The yes/no question under the caption "Confirmação", yes being the default; true for yes.
  virtual bool Confirma(const std::string& Msg) = 0;
  // The engine's own plain message box (shown because the settings turn its Visualizar on).
  virtual void MensagemEngine(const std::string& Msg) = 0;
  // The text of the engine status while a call runs; a front end without a status line may
  // ignore it.
  virtual void ExibeStatus(const std::string& lMensagem) = 0;
};

}  // namespace fiscal
