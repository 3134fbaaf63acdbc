#pragma once
// The voiding of one invoice number, as the voiding screen runs it, without any widget: the
// settings are read and the engine configured, the engine voids the number at the authority and
// the answer (or the failure) is shaped into the four texts the operator sees. Dialogs go
// through TDialogosOperador, so the desktop screen and the command line share this code.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ConfigCorvane.h"
#include "engine/FiscalNFe.h"
#include "messages/DateTime.h"

namespace fiscal {

class TDialogosOperador;

// The text an engine status shows while a call runs; empty for the statuses that leave the
// status line as it is.
std::string TextoDoStatus(TStatusFiscalNFe status);

// "ERR." followed by the failure's text without surrounding blanks and control characters; a
// text carrying "Rejeicao" and a "[" is cut to the part from "Rejeicao" up to the first "[" (empty
// when the bracket comes first).
std::string MensagemDeFalha(std::string_view mensagem);

// The receipt time in the Brazilian short date and long time form, "21/07/2021 14:03:05"; the
// time is left out at exactly midnight, and no date gives an empty text.
std::string FormatarRecebimento(TDateTime dhRecbto);

class TInutilizacaoWorkflow {
 public:
  enum class TResultado {
    Recusado,         // the operator did not confirm: nothing changed
    SemConfiguracao,  // the settings could not be used: no request was made
    Concluido,        // the engine was called; the four texts hold the outcome
  };

  // `pastaBase` (trailing "/" optional) stands where the executable's folder stands: settings
  // file, the folders made beside it, the replacing service address table "FiscalNFeServicos.ini"
  // and the trusted-roots folder "CertificadosRaiz".
  TInutilizacaoWorkflow(TDialogosOperador& dialogos, const std::string& pastaBase);
  ~TInutilizacaoWorkflow();
  TInutilizacaoWorkflow(const TInutilizacaoWorkflow&) = delete;
  TInutilizacaoWorkflow& operator=(const TInutilizacaoWorkflow&) = delete;

  TFiscalNFe& FiscalNFe1() { return *FFiscalNFe; }
  TConfigCorvane& Configuracao() { return *FConfig; }

  // "Assina e Envia": asks for confirmation, empties the results, reads the settings (with the
  // two closing messages when they cannot be used), voids the number `nota` of series `serie`
  // and year `ano`, cuts the protocol to 15 characters and shows the closing message.
  TResultado AssinaEEnvia(const std::string& nota, const std::string& serie,
                          const std::string& ano);

  // Reads the settings and configures the engine; when they cannot be used, the two closing
  // messages follow the settings' own and the result is false.
  bool LerConfiguracoes();

  // One voiding call with the settings already read. The CNPJ sent is always the issuer's from
  // the settings; `cProtocolo`, `cUF` and `lCnpj` are not used.
  void AnulaNumeracao(const std::string& NumeroInicial, const std::string& NumeroFinal,
                      const std::string& lDescricao, const std::string& cProtocolo,
                      const std::string& cAno, const std::string& cUF, const std::string& lCnpj,
                      const std::string& pSerie);

  // The signed request AnulaNumeracao would send for `nota`, built with the settings already read
  // and sent nowhere (no file is saved either). Without a request, pMotivo holds the "ERR." text.
  std::optional<std::string> MontarPedido(const std::string& nota, const std::string& serie,
                                          const std::string& ano);

  // Deletes from the recorded save folder every file whose upper-cased name carries "SOAP",
  // "-INU", "1-" or "-PROC"; sub-folders and entries that cannot be deleted are skipped.
  void ApagarSoap();

  // The outcome of the last call.
  const std::string& pStatus() const { return FStatus; }
  const std::string& pMotivo() const { return FMotivo; }
  const std::string& pProtocolo() const { return FProtocolo; }
  const std::string& pdhRecbto() const { return FdhRecbto; }
  // True when the engine returned normally on the last call.
  bool EngineRetornou() const { return FEngineRetornou; }

 private:
  // Converts the texts and calls the engine; raises every failure.
  void Inutilizar(const std::string& NumeroInicial, const std::string& NumeroFinal,
                  const std::string& lDescricao, const std::string& cAno,
                  const std::string& pSerie);
  void LimparResultados();

  TDialogosOperador& FDialogos;
  std::unique_ptr<TFiscalNFe> FFiscalNFe;
  std::unique_ptr<TConfigCorvane> FConfig;
  std::string FStatus;
  std::string FMotivo;
  std::string FProtocolo;
  std::string FdhRecbto;
  bool FEngineRetornou = false;
};

}  // namespace fiscal
