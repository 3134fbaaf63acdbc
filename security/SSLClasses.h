#pragma once
// The three kinds of security back-end: certificate access, HTTP transport and XML signature.
// The facade (TDFeSSL) owns one object of each kind and hands itself to it; a back-end reads the
// facade's settings when it needs them. The base classes are the "none" choice: the certificate
// and signature bases refuse their operations with a text naming the operation and the class,
// the HTTP base makes no exchange (every send ends with HTTP status 0 and fails).
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "security/SSLTypes.h"

namespace fiscal {

class TDFeSSL;

// ---------------------------------------------------------------------------------------------
// Certificate back-end.
class TDFeSSLCryptClass {
 public:
  explicit TDFeSSLCryptClass(TDFeSSL& AOwner);
  // Derived classes that hold key material release it in their own destructor.
  virtual ~TDFeSSLCryptClass();
  TDFeSSLCryptClass(const TDFeSSLCryptClass&) = delete;
  TDFeSSLCryptClass& operator=(const TDFeSSLCryptClass&) = delete;

  // Name used in the refusal texts ("... não suportado em: TDFeSSLCryptClass").
  virtual std::string ClassName() const { return "TDFeSSLCryptClass"; }

  // PKCS#12 bytes of the certificate (base: the facade's DadosPFX).
  virtual std::string GetCertPFXData();
  // Sources, chosen by CarregarCertificado from the facade's settings.
  virtual void CarregarCertificadoDeArquivoPFX();
  virtual void CarregarCertificadoDeURLPFX();
  virtual void CarregarCertificadoDeDadosPFX();
  virtual void CarregarCertificadoDeNumeroSerie();
  // Reads the facts of the certificate just loaded (base: nothing).
  virtual void LerInfoCertificadoCarregado();
  // Empties the facts and the list.
  virtual void Clear();
  virtual std::string Versao();
  // Digest of the whole stream (read from its start); with Assina, the RSA PKCS#1 v1.5
  // signature of that digest made with the private key. The result is binary.
  virtual std::string CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina);
  // Hash is binary: a plain digest, or, with Assinado, a signature checked with the
  // certificate's public key.
  virtual bool ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                           bool Assinado);
  virtual void DescarregarCertificado();
  virtual std::string SelecionarCertificado();
  virtual void LerCertificadosStore();
  virtual bool CarregarCertificadoPublico(const std::string& DER64);
  // Certificate and key for the TLS client certificate; loads the certificate if needed. The base
  // and back-ends whose key never leaves a token refuse.
  virtual TClientCertificate ExportClientCertificate();

  // Always reloads: unload, clear, load from the first configured source, read the facts.
  void CarregarCertificado();
  void CarregarCertificadoSeNecessario();

  // Facts of the loaded certificate; each loads the certificate first when the facts hold no
  // serial number yet.
  std::string CertNumeroSerie();
  TDateTime CertDataVenc();
  std::string CertSubjectName();
  std::string CertIssuerName();
  std::string CertCertificadora();
  std::string CertRazaoSocial();
  std::string CertCNPJ();
  TSSLTipoCertificado CertTipo();

  bool CertificadoLido() const { return FpCertificadoLido; }
  TDadosCertificado& DadosCertificado() { return FpDadosCertificado; }
  TListaCertificados& ListaCertificados() { return FpListaCertificados; }
  std::string CertPFXData() { return GetCertPFXData(); }

 protected:
  // Raises the base refusal "<quoted operation> não suportado em: <class>".
  [[noreturn]] void NaoSuportado(const std::string& operacao) const;
  void CarregarSeSemNumeroSerie();

  TDadosCertificado FpDadosCertificado;
  TListaCertificados FpListaCertificados;
  TDFeSSL& FpDFeSSL;  // not owned
  bool FpCertificadoLido = false;
};

// ---------------------------------------------------------------------------------------------
// HTTP back-end.

// Header lines "name: value"; adding a name already present (case-insensitive) replaces it.
class THttpHeader {
 public:
  void AddHeader(const std::string& name, const std::string& value);
  // A raw line as received; not checked for duplicates.
  void AddLine(const std::string& line) { FLines.push_back(line); }
  // Value of the first line with that name, empty when absent.
  std::string GetHeaderValue(const std::string& name) const;
  const std::vector<std::string>& Lines() const { return FLines; }
  bool Empty() const { return FLines.empty(); }
  void Clear() { FLines.clear(); }

 private:
  std::vector<std::string> FLines;
};

class TDFeSSLHttpClass {
 public:
  explicit TDFeSSLHttpClass(TDFeSSL& AOwner);
  virtual ~TDFeSSLHttpClass();
  TDFeSSLHttpClass(const TDFeSSLHttpClass&) = delete;
  TDFeSSLHttpClass& operator=(const TDFeSSLHttpClass&) = delete;

  virtual std::string ClassName() const { return "TDFeSSLHttpClass"; }

  // One exchange: a non-empty ConteudoXML is POSTed as it stands (its bytes are the wire bytes),
  // an empty one makes a GET. Returns the response body's bytes. A failure, or a status outside
  // 200 to 202, raises one EFiscalDFeException with the internal code, the HTTP status, the URL,
  // LastErrorDesc and the response received so far.
  std::string Enviar(const std::string& ConteudoXML, const std::string& AURL,
                     const std::string& ASoapAction, const std::string& AMimeType,
                     const std::string& AAuthorizationHeader = "");
  // Stores method (upper case) and URL and runs Execute.
  void HTTPMethod(const std::string& AMethod, const std::string& AURL);
  // PrepareConnection, then the transfer (base: no transfer, status stays 0).
  virtual void Execute();
  // Interrupts a running exchange; the only call made from another thread (base: nothing).
  virtual void Abortar();
  // Empties both buffers and header lists, the two codes, URL, method, SOAP action, MIME type.
  virtual void Clear();
  virtual std::string LastErrorDesc() const;

  std::string& DataReq() { return FDataReq; }
  std::string& DataResp() { return FDataResp; }
  THttpHeader& HeaderReq() { return FHeaderReq; }
  THttpHeader& HeaderResp() { return FHeaderResp; }
  const std::string& URL() const { return FURL; }
  void SetURL(const std::string& v) { FURL = v; }
  const std::string& Method() const { return FMethod; }
  void SetMethod(const std::string& v);
  const std::string& SoapAction() const { return FSoapAction; }
  void SetSoapAction(const std::string& v) { FSoapAction = v; }
  const std::string& MimeType() const { return FMimeType; }
  void SetMimeType(const std::string& v) { FMimeType = v; }
  std::int32_t HTTPResultCode() const { return FpHTTPResultCode; }
  std::int32_t InternalErrorCode() const { return FpInternalErrorCode; }

 protected:
  // Resets the response and the codes before an exchange.
  virtual void PrepareConnection();

  TDFeSSL& FpDFeSSL;  // not owned
  std::int32_t FpHTTPResultCode = 0;
  std::int32_t FpInternalErrorCode = 0;

 private:
  std::string FDataReq;
  std::string FDataResp;
  THttpHeader FHeaderReq;
  THttpHeader FHeaderResp;
  std::string FURL;
  std::string FMethod;
  std::string FSoapAction;
  std::string FMimeType;
};

// ---------------------------------------------------------------------------------------------
// XML signature back-end.
class TDFeSSLXmlSignClass {
 public:
  explicit TDFeSSLXmlSignClass(TDFeSSL& AOwner);
  virtual ~TDFeSSLXmlSignClass();
  TDFeSSLXmlSignClass(const TDFeSSLXmlSignClass&) = delete;
  TDFeSSLXmlSignClass& operator=(const TDFeSSLXmlSignClass&) = delete;

  virtual std::string ClassName() const { return "TDFeSSLXmlSignClass"; }

  // Enveloped signature of the element infElement, inserted as last child of docElement.
  virtual std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                              const std::string& infElement, const std::string& SignatureNode,
                              const std::string& SelectionNamespaces,
                              const std::string& IdSignature, const std::string& IdAttr);
  virtual bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                       std::string& MsgErro);
  virtual bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                   const std::string& infElement, const std::string& SignatureNode,
                                   const std::string& SelectionNamespaces,
                                   const std::string& IdSignature, const std::string& IdAttr);

 protected:
  TDFeSSL& FpDFeSSL;  // not owned
};

}  // namespace fiscal
