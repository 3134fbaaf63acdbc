/*
 * Implements the step-by-step frame of one web service call and its NF-e flavour. Executar first
 * runs PrepararServico, which clears the texts and sets the address, service and action. It then
 * runs DefinirDadosMsg, MontarEnvelopeSoap, GravarEnvio, TransmitirEnvelope and TratarResposta,
 * and ends with EncerrarServico. The base versions of the steps a concrete service must provide
 * only raise a not-implemented message through the engine's GerarException. The protected fields
 * carry state from step to step: each step reads what the earlier ones wrote, so the order
 * matters. TNFeWebService takes the address from the engine's service table, and EncerrarServico
 * restores the TLS type and header element that PrepararServico saved.
 */
#include "webservice/DFeWebService.h"

#include "engine/XmlText.h"
#include "messages/CodeTables.h"
#include "messages/DateTime.h"
#include "messages/Exceptions.h"
#include "security/DFeSSL.h"
#include "webservice/Texts.h"

namespace fiscal {

namespace texts = webservice_texts;

namespace {
constexpr const char* kCRLF = "\r\n";

// Joins a string_view text constant with a std::string on its right, as the message texts followed
// by ClassName() need.
std::string operator+(std::string_view a, const std::string& b) {
  std::string r(a);
  r += b;
  return r;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// TDFeWebService

TDFeWebService::TDFeWebService(TFiscalDFe& AOwner)
    : FPSoapVersion("soap12"),
      FPSoapEnvelopeAtributtes(
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
          "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\""),
      FPHeaderElement("nfeCabecMsg"),
      FPBodyElement("nfeDadosMsg"),
      FPConfiguracoes(AOwner.Configuracoes()),
      FPDFeOwner(AOwner) {}

// Empties only the request and answer texts and the message; the address, action and file-name
// fields are left for the preparation steps to set again.
void TDFeWebService::Clear() {
  FPDadosMsg.clear();
  FPRetornoWS.clear();
  FPRetWS.clear();
  FPMsg.clear();
}

bool TDFeWebService::Executar() {
  bool result = false;
  RegistrarMensagem(texts::kInicio + ClassName(), false);
  // Runs before the protected section, so a failure raised here leaves without EncerrarServico.
  PrepararServico();

  // From here on the call always ends through EncerrarServico, however it ends.
  try {
    DefinirDadosMsg();
    MontarEnvelopeSoap();
    GravarEnvio();

    // Only transmission and answer reading are wrapped; failures while building or saving the
    // request go straight to the outer handler.
    try {
      TransmitirEnvelope();
      // Once the transmission returned, the summary is logged and the answer saved even when
      // reading it fails.
      try {
        result = TratarResposta();
      } catch (...) {
        RegistrarResumoEGravarResposta();
        throw;
      }
      RegistrarResumoEGravarResposta();
    } catch (const std::exception& E) {
      result = false;
      // When the engine's log hook handles the error, GerarException returns, result stays false
      // and the call finishes normally.
      LancarErro(PrefixoErro(E), &E);
    }
  } catch (...) {
    EncerrarServico();
    throw;
  }
  EncerrarServico();
  return result;
}

void TDFeWebService::RegistrarResumoEGravarResposta() {
  RegistrarMensagem(ResumoResposta(), true);
  GravarResposta();
}

// An empty message is dropped. The engine log sees every message first; the display hook runs only
// when the log did not mark it handled, the caller asked for display and Visualizar is on.
void TDFeWebService::RegistrarMensagem(const std::string& Msg, bool Exibir) {
  if (Msg.empty()) return;
  bool tratado = false;
  FPDFeOwner.FazerLog(Msg, tratado);
  if (!tratado && Exibir && FPConfiguracoes.WebServices().Visualizar() && FOnExibirMensagem)
    FOnExibirMensagem(Msg);
}

// Returns only when the engine's GerarException returns, so every caller continues after this line
// in that case.
void TDFeWebService::LancarErro(const std::string& Msg, const std::exception* E) {
  FPDFeOwner.GerarException(Msg, E);
}

void TDFeWebService::PrepararServico() {
  Clear();
  DefinirURL();
  // Each check falls through to the next one when LancarErro returns.
  if (FPURL.empty()) LancarErro(texts::kURLNaoDefinida + ClassName());
  DefinirServicoEAction();
  if (FPServico.empty()) LancarErro(texts::kServicoNaoDefinido + ClassName());
  if (FPSoapAction.empty()) LancarErro(texts::kSoapActionNaoDefinido + ClassName());
  // "*" in the address table asks for a request without action.
  if (FPSoapAction == "*") FPSoapAction.clear();
}

// Base version: clears the outputs and raises; a concrete service overrides it.
void TDFeWebService::DefinirServicoEAction() {
  FPServico.clear();
  FPSoapAction.clear();
  LancarErro(texts::kDefinirServicoEActionNaoImplementado + ClassName());
}

void TDFeWebService::DefinirURL() { LancarErro(texts::kDefinirURLNaoImplementado + ClassName()); }

void TDFeWebService::DefinirDadosMsg() {
  FPDadosMsg.clear();
  LancarErro(texts::kDefinirDadosMsgNaoImplementado + ClassName());
}

// With service S, the header is <soap12:Header><nfeCabecMsg
// xmlns="S">cabec</nfeCabecMsg></soap12:Header>; the body follows with nfeDadosMsg around the
// data. An empty header element drops the Header part and skips MontarCabecalhoSoap.
void TDFeWebService::MontarEnvelopeSoap() {
  const std::string& v = FPSoapVersion;
  std::string e = "<" + v + ":Envelope " + FPSoapEnvelopeAtributtes + ">";
  if (!FPHeaderElement.empty()) {
    e += "<" + v + ":Header><" + FPHeaderElement + " xmlns=\"" + FPServico + "\">" +
         MontarCabecalhoSoap() + "</" + FPHeaderElement + "></" + v + ":Header>";
  }
  e += "<" + v + ":Body><" + FPBodyElement + " xmlns=\"" + FPServico + "\">" + FPDadosMsg + "</" +
       FPBodyElement + "></" + v + ":Body></" + v + ":Envelope>";
  FPEnvelopeSoap = std::move(e);
}

void TDFeWebService::GravarEnvio() {
  // Without a request file name nothing is saved.
  if (FPArqEnv.empty()) return;
  // The stem is computed once so both request files share it.
  const std::string base = NomeBaseArquivos();
  // Two independent switches: Geral().Salvar writes the message alone, WebServices().Salvar writes
  // the whole envelope.
  if (FPConfiguracoes.Geral().Salvar())
    FPDFeOwner.Gravar(base + "-" + FPArqEnv + ".xml", FPDadosMsg, "", IsSignedXml(FPDadosMsg));
  if (FPConfiguracoes.WebServices().Salvar())
    FPDFeOwner.Gravar(base + "-" + FPArqEnv + "-soap.xml", FPEnvelopeSoap, "",
                      IsSignedXml(FPEnvelopeSoap));
}

void TDFeWebService::GravarResposta() {
  if (FPArqResp.empty()) return;
  const std::string base = NomeBaseArquivos();
  if (FPConfiguracoes.Geral().Salvar())
    FPDFeOwner.Gravar(base + "-" + FPArqResp + ".xml", FPRetWS, "", true);
  if (FPConfiguracoes.WebServices().Salvar())
    FPDFeOwner.Gravar(base + "-" + FPArqResp + "-soap.xml", FPRetornoWS, "", true);
}

void TDFeWebService::TransmitirEnvelope() {
  FPRetWS.clear();
  FPRetornoWS.clear();

  const TCertificadosConf& cert = FPConfiguracoes.Certificados();
  // A certificate counts as configured when any of the serial number, PFX data or PFX file is set.
  const bool temCertificado =
      !cert.NumeroSerie().empty() || !cert.DadosPFX().empty() || !cert.ArquivoPFX().empty();
  if (temCertificado && cert.VerificarValidade()) {
    const TDateTime venc = FPDFeOwner.SSL().CertDataVenc();
    // An expired certificate stops the call before any sending and shows its date as dd/mm/yyyy.
    if (venc < TDateTime::Now())
      throw EFiscalDFeException(texts::kCertificadoExpirado +
                                DateTimeToDisplay("dd/mm/yyyy", venc));
  }

  // Works on a copy, so FPEnvelopeSoap stays as built and is saved that way.
  std::string envelope = FPEnvelopeSoap;
  // Only XML content (an empty MIME type counts as XML) that is not signed goes through
  // EnsureUtf8Xml; signed envelopes are sent unchanged.
  if ((FPMimeType.empty() || AsciiUpper(FPMimeType).find("XML") != std::string::npos) &&
      !IsSignedXml(envelope))
    envelope = EnsureUtf8Xml(envelope);

  bool retentar = false;
  // Each pass starts with empty answer fields and zero codes. On failure, the engine's
  // OnTransmitError hook, if set, may ask for another pass or mark the failure handled.
  do {
    retentar = false;
    bool tratado = false;
    int httpResultCode = 0;
    int internalErrorCode = 0;
    FPRetWS.clear();
    FPRetornoWS.clear();
    try {
      Transmitir(envelope, httpResultCode, internalErrorCode);
    } catch (const std::exception&) {
      if (const auto& onError = FPDFeOwner.OnTransmitError())
        onError(httpResultCode, internalErrorCode, FPURL, envelope, FPSoapAction, retentar,
                tratado);
      if (!retentar && !tratado) throw;
      // A handled failure ends the exchange without an answer; the answer check reports it.
      if (!retentar) FPRetornoWS.clear();
    }
  } while (retentar);
}

// With an OnTransmit hook, the hook does the exchange and fills RetornoWS and both codes, and a
// non-zero internal code becomes an exception. Otherwise the SSL facade sends.
void TDFeWebService::Transmitir(const std::string& Envelope, int& HTTPResultCode,
                                int& InternalErrorCode) {
  if (const auto& onTransmit = FPDFeOwner.OnTransmit()) {
    onTransmit(Envelope, FPURL, FPSoapAction, FPMimeType, FPRetornoWS, HTTPResultCode,
               InternalErrorCode);
    if (InternalErrorCode != 0) throw EFiscalDFeException(std::string(texts::kErroAoTransmitir));
    return;
  }
  TDFeSSL& ssl = FPDFeOwner.SSL();
  try {
    FPRetornoWS = ssl.Enviar(Envelope, FPURL, FPSoapAction, FPMimeType, FPAuthorizationHeader);
  } catch (...) {
    HTTPResultCode = ssl.HTTPResultCode();
    InternalErrorCode = ssl.InternalErrorCode();
    throw;
  }
  HTTPResultCode = ssl.HTTPResultCode();
  InternalErrorCode = ssl.InternalErrorCode();
}

bool TDFeWebService::TratarResposta() {
  LancarErro(texts::kTratarRespostaNaoImplementado + ClassName());
  return false;
}

void TDFeWebService::VerificarRetWS() {
  // An empty answer element raises; the raw reply, when there is one, is appended after CR LF so
  // the operator sees what came back.
  if (!FPRetWS.empty()) return;
  std::string msg(texts::kErroObterResposta);
  if (!FPRetornoWS.empty()) msg += kCRLF + FPRetornoWS;
  throw EFiscalDFeException(msg);
}

// Services append their WSDL name to this, as in namespace + "/wsdl/" + "NFeInutilizacao4".
std::string TDFeWebService::BaseWsdl() { return FPDFeOwner.GetNameSpaceURI() + "/wsdl/"; }

void TDFeWebService::AssinarDados(const std::string& ConteudoXML, const std::string& docElement,
                                  const std::string& infElement, const std::string& MsgErro,
                                  const std::string& SignatureNode,
                                  const std::string& SelectionNamespaces,
                                  const std::string& IdSignature) {
  try {
    FPDadosMsg = FPDFeOwner.SSL().Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                          SelectionNamespaces, IdSignature, "");
  } catch (const std::exception& E) {
    std::string msg = MsgErro;
    // The separator is omitted when MsgErro is empty, so the message then starts with the signer's
    // text.
    if (!msg.empty()) msg += kCRLF;
    msg += E.what();
    LancarErro(msg);
  }
}

// The header content is the state element followed by the data version element.
std::string TDFeWebService::MontarCabecalhoSoap() {
  return MontarUFSoap() + GerarVersaoDadosSoap();
}

std::string TDFeWebService::GerarVersaoDadosSoap() {
  LancarErro(texts::kGerarVersaoDadosSoapNaoImplementado + ClassName());
  return {};
}

std::string TDFeWebService::MontarUFSoap() {
  // A state code of 12, for example, gives <cUF>12</cUF>.
  return "<cUF>" + std::to_string(FPConfiguracoes.WebServices().UFCodigo()) + "</cUF>";
}

std::string TDFeWebService::NomeBaseArquivos() {
  return DateTimeToDisplay("yyyymmddhhnnss", TDateTime::Now());
}

void TDFeWebService::CopiarOpcoesGerador(TGeradorOpcoes& Opcoes) {
  const auto& geral = FPConfiguracoes.Geral();
  Opcoes.FormatoAlerta = geral.FormatoAlerta();
  Opcoes.RetirarAcentos = geral.RetirarAcentos();
  Opcoes.RetirarEspacos = geral.RetirarEspacos();
  Opcoes.IdentarXML = geral.IdentarXML();
  Opcoes.QuebraLinha = FPConfiguracoes.WebServices().QuebradeLinha();
}

// ---------------------------------------------------------------------------------------------
// TNFeWebService

TNFeWebService::TNFeWebService(TFiscalNFe& AOwner)
    : TDFeWebService(AOwner), FPConfiguracoesNFe(AOwner.Configuracoes()), FOwnerNFe(AOwner) {}

// Also resets the status to idle and turns certificate use for HTTP back on for every call.
void TNFeWebService::Clear() {
  TDFeWebService::Clear();
  FPStatus = stIdle;
  FOwnerNFe.SSL().SetUseCertificateHTTP(true);
}

void TNFeWebService::PrepararServico() {
  TDFeWebService::PrepararServico();
  // Saved after the base preparation so EncerrarServico can put them back. For layout 4.00 the
  // header element is emptied, so the envelope has no Header.
  FOldSSLType = FOwnerNFe.SSL().SSLType();
  FOldHeaderElement = FPHeaderElement;
  if (FPConfiguracoesNFe.Geral().VersaoDF() == ve400) FPHeaderElement.clear();
  // The engine shows this service's status while the call runs.
  FOwnerNFe.SetStatus(FPStatus);
}

void TNFeWebService::DefinirURL() {
  double versao = 0;
  FPURL.clear();
  FPServico.clear();
  FPSoapAction.clear();
  FOwnerNFe.LerServicoDeParams(FPLayout, versao, FPURL, FPServico, FPSoapAction);
  // The version from the table is written with two decimals and a dot, e.g. 4 becomes "4.00".
  FPVersaoServico = FormatDecimal('.', "0.00", versao);
}

void TNFeWebService::EncerrarServico() {
  FOwnerNFe.SSL().SetSSLType(FOldSSLType);
  FPHeaderElement = FOldHeaderElement;
  // Status returns to idle after every call that reached the protected section.
  FOwnerNFe.SetStatus(stIdle);
}

std::string TNFeWebService::GerarVersaoDadosSoap() {
  // The version found with the URL is used; the params are read for the layout only when it is
  // empty.
  if (FPVersaoServico.empty()) FPVersaoServico = FOwnerNFe.LerVersaoDeParams(FPLayout);
  return "<versaoDados>" + FPVersaoServico + "</versaoDados>";
}

}  // namespace fiscal
