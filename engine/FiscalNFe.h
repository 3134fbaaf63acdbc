#pragma once
// The engine component: the one object through which the program reaches the fiscal engine. It
// owns the configuration, the security facade, the loaded service address table and (NF-e) the
// container of web services; it reports which service runs through Status, is the single place
// where engine errors are logged and raised and where XML files are saved, and answers the
// address lookups of the service address table.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ConfiguracoesNFe.h"
#include "engine/IniDocument.h"
#include "engine/LayOut.h"
#include "messages/CodeTables.h"
#include "security/DFeSSL.h"

namespace fiscal {

class TFiscalDFe;
class TWebServices;

// The engine status; a web service call sets its service's value while it runs.
enum TStatusFiscalNFe {
  stIdle,
  stNFeStatusServico,
  stNFeRecepcao,
  stNFeRetRecepcao,
  stNFeConsulta,
  stNFeCancelamento,
  stNFeInutilizacao,
  stNFeRecibo,
  stNFeCadastro,
  stNFeEmail,
  stNFeCCe,
  stNFeEvento,
  stConsNFeDest,
  stDownloadNFe,
  stAdmCSCNFCe,
  stDistDFeInt,
  stEnvioWebService,
};

// Log hook: setting Tratado marks the line as handled (an error line is then not raised).
using TFiscalGravarLog = std::function<void(const std::string& ALogLine, bool& Tratado)>;
// Called with the component whose status changed.
using TNotifyEvent = std::function<void(TFiscalDFe& Sender)>;
// Replaces the transport: fills the answer and the two result codes.
using TFiscalDFeOnTransmit =
    std::function<void(const std::string& Dados, const std::string& URL,
                       const std::string& SoapAction, const std::string& MimeType,
                       std::string& Resposta, int& HTTPResultCode, int& InternalErrorCode)>;
// Consulted when a transmission fails; may ask for a retry or mark the failure handled.
using TFiscalDFeOnTransmitError = std::function<void(
    int HttpError, int InternalError, const std::string& URL, const std::string& DadosEnviados,
    const std::string& SoapAction, bool& Retentar, bool& Tratado)>;

class TFiscalDFe {
 public:
  virtual ~TFiscalDFe();
  TFiscalDFe(const TFiscalDFe&) = delete;
  TFiscalDFe& operator=(const TFiscalDFe&) = delete;

  TDFeSSL& SSL() { return *FSSL; }
  TConfiguracoes& Configuracoes() { return *FPConfiguracoes; }
  const TConfiguracoes& Configuracoes() const { return *FPConfiguracoes; }

  // --- Events ---
  const TFiscalDFeOnTransmit& OnTransmit() const { return FOnTransmit; }
  void SetOnTransmit(TFiscalDFeOnTransmit e) { FOnTransmit = std::move(e); }
  const TFiscalDFeOnTransmitError& OnTransmitError() const { return FOnTransmitError; }
  void SetOnTransmitError(TFiscalDFeOnTransmitError e) { FOnTransmitError = std::move(e); }
  const TNotifyEvent& OnStatusChange() const { return FOnStatusChange; }
  void SetOnStatusChange(TNotifyEvent e) { FOnStatusChange = std::move(e); }
  const TFiscalGravarLog& OnGerarLog() const { return FOnGerarLog; }
  void SetOnGerarLog(TFiscalGravarLog e) { FOnGerarLog = std::move(e); }
  // The facade's signing hook.
  const TDFeSSLAntesDeAssinar& OnAntesDeAssinar() const { return FSSL->AntesDeAssinar(); }
  void SetOnAntesDeAssinar(TDFeSSLAntesDeAssinar e) { FSSL->SetAntesDeAssinar(std::move(e)); }

  // --- Logging, errors, files ---
  // Tratado := false; a non-empty Msg goes to the log hook when one is set.
  void FazerLog(const std::string& Msg, bool& Tratado);
  // Msg (+ CR LF + E's message when E is given) is logged as "ERRO: " + text and raised as
  // EFiscalDFeException unless the log hook handled it; a handled error returns.
  void GerarException(const std::string& Msg, const std::exception* E = nullptr);
  // Saves an XML text as UTF-8 with the UTF-8 declaration, into the folder of NomeArquivo, or
  // aPath, or Configuracoes.Arquivos.PathSalvar. The file is replaced atomically; an empty
  // content leaves an existing file untouched. Failures go through GerarException("Erro ao
  // salvar.", ...); false is only returned when the log hook handled the error.
  bool Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML,
              const std::string& aPath = "", bool ConteudoEhUTF8 = true);

  // "NFe"/"NFCe" for the NF-e component; empty here.
  virtual std::string GetNomeModeloDFe() const { return {}; }
  // The namespace of the component's documents; empty here.
  virtual std::string GetNameSpaceURI() const { return {}; }

  // --- Service address table ---
  // Loads the table into the INI document: once when SomenteSeNaoCarregado, else again from
  // WebServices.Params (which LerParams fills when empty).
  void CarregarParams(bool SomenteSeNaoCarregado = true);
  const TIniDocument& IniParams() const { return FPIniParams; }

  // Address of a versioned key in one section: the key of Versao itself, else the highest
  // version not above it, else the key without version. Versao becomes the version found (0
  // for none); an absent section leaves both URL empty and Versao unchanged.
  void LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                               double& Versao, std::string& URL);
  // The same lookup, for the namespace and SOAP action sections.
  void LerDeParams(const std::string& NomeSessao, const std::string& NomeServico, double& Versao,
                   std::string& URL) {
    LerServicoChaveDeParams(NomeSessao, NomeServico, Versao, URL);
  }
  // The full lookup in section ModeloDFe_UF_P/H, following "Usar" redirections; Versao comes
  // back as the version of the schema file found for the service, else of the key used.
  void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                          TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                          double& Versao, std::string& URL, std::string& Servico,
                          std::string& SoapAction);
  void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                          TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                          double& Versao, std::string& URL);
  std::string LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                             TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                             double VersaoBase);
  double LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                           TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                           double VersaoBase);
  // The schema file of `nome` for version Versao (exact name, else the highest version not
  // above it, which then becomes Versao; 0 when none). Empty when no file fits.
  std::string LocalizarSchema(const std::string& nome, double& Versao);
  // "_v", between schema name and version in schema file names.
  const std::string& SeparadorVersaoSchema() const { return FPSeparadorVersaoSchema; }

 protected:
  using TCriarConfiguracoes = std::unique_ptr<TConfiguracoes> (*)(TFiscalDFe& owner);
  explicit TFiscalDFe(TCriarConfiguracoes criarConfiguracoes);
  // Hands the configuration's certificate, connection and library settings to the facade.
  void ConfigurarSSL();

 private:
  // Declared first: configuration setters reach the facade from the start.
  std::unique_ptr<TDFeSSL> FSSL;
  TFiscalDFeOnTransmit FOnTransmit;
  TFiscalDFeOnTransmitError FOnTransmitError;
  std::vector<std::string> FListaDeSchemas;
  std::string FPathSchemas;
  TNotifyEvent FOnStatusChange;
  TFiscalGravarLog FOnGerarLog;
  std::unique_ptr<TConfiguracoes> FPConfiguracoes;
  TIniDocument FPIniParams;
  bool FPIniParamsCarregado = false;
  std::string FPSeparadorVersaoSchema = "_v";
};

class TFiscalNFe : public TFiscalDFe {
 public:
  TFiscalNFe();
  ~TFiscalNFe() override;

  TConfiguracoesNFe& Configuracoes() {
    return static_cast<TConfiguracoesNFe&>(TFiscalDFe::Configuracoes());
  }
  const TConfiguracoesNFe& Configuracoes() const {
    return static_cast<const TConfiguracoesNFe&>(TFiscalDFe::Configuracoes());
  }
  TWebServices& WebServices() { return *FWebServices; }

  TStatusFiscalNFe Status() const { return FStatus; }
  // A different value is taken and OnStatusChange called; an equal value does nothing.
  void SetStatus(TStatusFiscalNFe stNewStatus);

  std::string GetNomeModeloDFe() const override;
  std::string GetNameSpaceURI() const override;

  using TFiscalDFe::LerServicoDeParams;
  using TFiscalDFe::LerVersaoDeParams;
  // The lookup of a layout's service with the configured model, state (or the SVC-AN, SVC-RS
  // contingency servers) and environment, starting from the configured layout version.
  void LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL,
                          std::string& Servico, std::string& SoapAction);
  // The version of the layout's service as "4.00".
  std::string LerVersaoDeParams(TLayOut LayOutServico);

  // Voids the numbers ANumInicial..ANumFinal of one series with the configured model.
  bool Inutilizar(const std::string& ACNPJ, const std::string& AJustificativa, int AAno, int ASerie,
                  int ANumInicial, int ANumFinal);

 private:
  TStatusFiscalNFe FStatus = stIdle;
  std::unique_ptr<TWebServices> FWebServices;
};

}  // namespace fiscal
