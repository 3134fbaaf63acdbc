#pragma once
// The frame of one call to an authority web service: a fixed order of overridable steps (prepare,
// build and sign the message, wrap it in a SOAP 1.2 envelope, save, transmit, read the answer,
// save, finish) that a concrete service fills in. Addresses come from the engine's service table,
// signing and sending go through the security facade, files are saved and errors raised through
// the engine component.
#include <exception>
#include <functional>
#include <string>

#include "engine/FiscalNFe.h"
#include "messages/Gerador.h"
#include "security/SSLTypes.h"

namespace fiscal {

class TDFeWebService {
 public:
  explicit TDFeWebService(TFiscalDFe& AOwner);
  virtual ~TDFeWebService() = default;
  TDFeWebService(const TDFeWebService&) = delete;
  TDFeWebService& operator=(const TDFeWebService&) = delete;

  // Empties the texts of the previous call.
  virtual void Clear();
  // Runs one call. True when the concrete service judged the answer a success; false when it was
  // not, or when a failure of the exchange was handled by the engine's log hook. Every other
  // failure raises.
  virtual bool Executar();
  // The concrete class's name, as the step-missing messages show it.
  virtual std::string ClassName() const { return "TDFeWebService"; }

  // Shows a service message to the user and waits for confirmation (the program's message box).
  using TExibirMensagem = std::function<void(const std::string& Msg)>;
  void SetOnExibirMensagem(TExibirMensagem hook) { FOnExibirMensagem = std::move(hook); }

  const std::string& SoapVersion() const { return FPSoapVersion; }
  const std::string& SoapEnvelopeAtributtes() const { return FPSoapEnvelopeAtributtes; }
  const std::string& HeaderElement() const { return FPHeaderElement; }
  const std::string& BodyElement() const { return FPBodyElement; }
  const std::string& CabMsg() const { return FPCabMsg; }
  const std::string& DadosMsg() const { return FPDadosMsg; }
  const std::string& EnvelopeSoap() const { return FPEnvelopeSoap; }
  const std::string& RetornoWS() const { return FPRetornoWS; }
  const std::string& RetWS() const { return FPRetWS; }
  const std::string& Msg() const { return FPMsg; }
  const std::string& URL() const { return FPURL; }
  const std::string& VersaoServico() const { return FPVersaoServico; }
  const std::string& ArqEnv() const { return FPArqEnv; }
  const std::string& ArqResp() const { return FPArqResp; }
  const std::string& Servico() const { return FPServico; }
  const std::string& SoapAction() const { return FPSoapAction; }
  const std::string& MimeType() const { return FPMimeType; }
  const std::string& AuthorizationHeader() const { return FPAuthorizationHeader; }

 protected:
  // The steps, in the order of a call.
  virtual void RegistrarMensagem(const std::string& Msg, bool Exibir);
  virtual void LancarErro(const std::string& Msg, const std::exception* E = nullptr);
  virtual void PrepararServico();
  virtual void DefinirServicoEAction();
  virtual void DefinirURL();
  virtual void DefinirDadosMsg();
  virtual void MontarEnvelopeSoap();
  virtual void GravarEnvio();
  virtual void TransmitirEnvelope();
  virtual bool TratarResposta();
  virtual void GravarResposta();
  virtual void EncerrarServico() {}
  // Raises "Erro ao obter resposta do webservice." when no answer element was found.
  virtual void VerificarRetWS();
  virtual std::string BaseWsdl();
  // Signs through the facade into DadosMsg; a failure is raised as MsgErro + CR LF + the
  // signer's message.
  virtual void AssinarDados(const std::string& ConteudoXML, const std::string& docElement,
                            const std::string& infElement, const std::string& MsgErro,
                            const std::string& SignatureNode = "",
                            const std::string& SelectionNamespaces = "",
                            const std::string& IdSignature = "");
  virtual std::string ResumoResposta() { return {}; }
  virtual std::string PrefixoErro(const std::exception&) { return {}; }
  virtual std::string MontarCabecalhoSoap();
  virtual std::string GerarVersaoDadosSoap();
  virtual std::string MontarUFSoap();
  // Name stem of the saved files; the local time as yyyymmddhhnnss unless a service says
  // otherwise.
  virtual std::string NomeBaseArquivos();

  // Copies the writer options of the configuration into a message writer.
  void CopiarOpcoesGerador(TGeradorOpcoes& Opcoes);

  TFiscalDFe& Owner() const { return FPDFeOwner; }
  TConfiguracoes& Configuracoes() const { return FPConfiguracoes; }

  std::string FPSoapVersion;
  std::string FPSoapEnvelopeAtributtes;
  std::string FPHeaderElement;
  std::string FPBodyElement;
  std::string FPCabMsg;
  std::string FPDadosMsg;
  std::string FPEnvelopeSoap;
  std::string FPRetornoWS;
  std::string FPRetWS;
  std::string FPMsg;
  std::string FPURL;
  std::string FPVersaoServico;
  TConfiguracoes& FPConfiguracoes;
  TFiscalDFe& FPDFeOwner;
  std::string FPArqEnv;
  std::string FPArqResp;
  std::string FPServico;
  std::string FPSoapAction;
  std::string FPMimeType;
  std::string FPAuthorizationHeader;

 private:
  TExibirMensagem FOnExibirMensagem;

  // Closing action of the answer section: the summary is logged (and shown) and the answer saved.
  void RegistrarResumoEGravarResposta();
  // One exchange through the OnTransmit hook or the facade; fills RetornoWS and the two codes.
  void Transmitir(const std::string& Envelope, int& HTTPResultCode, int& InternalErrorCode);
};

// The NF-e flavour: empties the SOAP header for layout 4.00, keeps and restores the facade's TLS
// setting, and shows the service in the engine status while the call runs.
class TNFeWebService : public TDFeWebService {
 public:
  explicit TNFeWebService(TFiscalNFe& AOwner);

  void Clear() override;
  std::string ClassName() const override { return "TNFeWebService"; }

  TStatusFiscalNFe Status() const { return FPStatus; }
  TLayOut Layout() const { return FPLayout; }

 protected:
  void PrepararServico() override;
  void DefinirURL() override;
  void EncerrarServico() override;
  std::string GerarVersaoDadosSoap() override;

  TFiscalNFe& OwnerNFe() const { return FOwnerNFe; }

  TSSLType FOldSSLType = LT_all;
  std::string FOldHeaderElement;
  TStatusFiscalNFe FPStatus = stIdle;
  TLayOut FPLayout = LayNfeStatusServico;
  TConfiguracoesNFe& FPConfiguracoesNFe;

 private:
  TFiscalNFe& FOwnerNFe;
};

}  // namespace fiscal
