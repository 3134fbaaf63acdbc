#pragma once
// TDFeSSL: the one object through which the engine reaches certificates, XML signature, hashes
// and HTTPS. It keeps the certificate and connection settings and owns one back-end of each kind,
// replacing a back-end when its selector changes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "security/SSLClasses.h"
#include "security/SSLTypes.h"

namespace fiscal {

class TDFeSSL;

// ---------------------------------------------------------------------------------------------
// Back-end factories. Each back-end file defines the factory of its own classes; the facade calls
// them when a selector is written.
//
//   CreateCryptOpenSSL    cryOpenSSL                          (security/OpenSSLCrypt.cpp)
//   CreateXmlSignLibXml2  xsLibXml2                           (the libxml2 signer's .cpp)
//   CreateHttpBackend     httpWinINet, httpWinHttp,           (the HTTP back-ends' .cpp)
//                         httpOpenSSL, httpIndy; receives the
//                         selector value to choose the class
//
// Every factory returns a new, non-null object bound to the facade given. Selectors whose
// back-ends rest on Windows services (cryCapicom, cryWinCrypt, xsMsXml, xsMsXmlCapicom) get the
// refusing base objects.
std::unique_ptr<TDFeSSLCryptClass> CreateCryptOpenSSL(TDFeSSL& ssl);
std::unique_ptr<TDFeSSLXmlSignClass> CreateXmlSignLibXml2(TDFeSSL& ssl);
std::unique_ptr<TDFeSSLHttpClass> CreateHttpBackend(TDFeSSL& ssl, TSSLHttpLib lib);

// ---------------------------------------------------------------------------------------------
// Hook called before signing with the XML text (in-out) and docElement, infElement,
// SignatureNode, SelectionNamespaces, IdSignature. A hook that changes the text has signed it.
using TDFeSSLAntesDeAssinar =
    std::function<void(std::string& ConteudoXML, const std::string& docElement,
                       const std::string& infElement, const std::string& SignatureNode,
                       const std::string& SelectionNamespaces, const std::string& IdSignature)>;

// ---------------------------------------------------------------------------------------------
// One exchange on a worker thread, with its own HTTP back-end of the facade's current kind. The
// thread starts at construction; it holds the facade's send lock for the whole exchange.
class TDFeSendThread {
 public:
  // Raises "TDFeSendThread, parâmetros inválidos" without facade, XML text or URL.
  TDFeSendThread(TDFeSSL* ADFeSSL, const std::string& MimeType, const std::string& SoapAction,
                 const std::string& URL, const std::string& ConteudoXML);
  // Waits for the worker to end (an aborted exchange ends when its back-end returns).
  ~TDFeSendThread();
  TDFeSendThread(const TDFeSendThread&) = delete;
  TDFeSendThread& operator=(const TDFeSendThread&) = delete;

  // True once the worker has ended, or holds a response or an error text.
  bool Done() const;
  std::string Response() const;
  std::string ExceptMessage() const;
  // Marks the exchange done and interrupts the back-end if the request is still running.
  void Abortar();
  // True once the worker function has returned.
  bool Finished() const { return FTerminated; }

 private:
  void Execute();

  std::unique_ptr<TDFeSSLHttpClass> FSSLHttp;
  std::shared_ptr<std::mutex> FHttpSendCriticalSection;  // the facade's send lock, shared
  std::string FConteudoXML;
  std::string FURL;
  std::string FSoapAction;
  std::string FMimeType;
  mutable std::mutex FStateLock;  // guards FResponse and FExceptMessage
  std::string FResponse;
  std::string FExceptMessage;
  std::atomic<bool> FHttpDone{false};
  std::atomic<bool> FAborted{false};
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
};

// ---------------------------------------------------------------------------------------------
class TDFeSSL {
 public:
  TDFeSSL();
  ~TDFeSSL();
  TDFeSSL(const TDFeSSL&) = delete;
  TDFeSSL& operator=(const TDFeSSL&) = delete;

  // Restores every default and recreates the three base back-ends.
  void Clear();

  // --- Settings ---
  const TDFeSSLAntesDeAssinar& AntesDeAssinar() const { return FAntesDeAssinar; }
  void SetAntesDeAssinar(TDFeSSLAntesDeAssinar hook) { FAntesDeAssinar = std::move(hook); }

  // Certificate sources: a non-empty write different from the stored value empties the competing
  // sources and unloads a loaded certificate.
  const std::string& URLPFX() const { return FURLPFX; }
  void SetURLPFX(const std::string& v);
  const std::string& ArquivoPFX() const { return FArquivoPFX; }
  void SetArquivoPFX(const std::string& v);
  const std::string& DadosPFX() const { return FDadosPFX; }  // PKCS#12 bytes
  void SetDadosPFX(const std::string& v);
  const std::string& NumeroSerie() const { return FNumeroSerie; }
  // Blanks removed, upper-cased and trimmed before it is compared and stored.
  void SetNumeroSerie(const std::string& v);

  // The password is held scrambled; reading it unscrambles.
  std::string Senha() const;
  void SetSenha(const std::string& v);

  const std::string& NameSpaceURI() const { return FNameSpaceURI; }
  void SetNameSpaceURI(const std::string& v) { FNameSpaceURI = v; }
  const std::string& ProxyHost() const { return FProxyHost; }
  void SetProxyHost(const std::string& v) { FProxyHost = v; }
  const std::string& ProxyPort() const { return FProxyPort; }
  void SetProxyPort(const std::string& v) { FProxyPort = v; }
  const std::string& ProxyUser() const { return FProxyUser; }
  void SetProxyUser(const std::string& v) { FProxyUser = v; }
  const std::string& ProxyPass() const { return FProxyPass; }
  void SetProxyPass(const std::string& v) { FProxyPass = v; }

  TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
  void SetSSLCryptLib(TSSLCryptLib v);
  TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
  void SetSSLHttpLib(TSSLHttpLib v);
  TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
  // xsXmlSec is refused ("Suporte a \"xsXmlSec\" foi desativado nesta compilação"); selector and
  // signer stay as they were.
  void SetSSLXmlSignLib(TSSLXmlSignLib v);

  TSSLType SSLType() const { return FSSLType; }
  void SetSSLType(TSSLType v) { FSSLType = v; }
  TSSLStoreLocation StoreLocation() const { return FStoreLocation; }
  void SetStoreLocation(TSSLStoreLocation v) { FStoreLocation = v; }
  const std::string& StoreName() const { return FStoreName; }
  void SetStoreName(const std::string& v) { FStoreName = v; }
  std::int32_t TimeOut() const { return FTimeOut; }  // milliseconds
  void SetTimeOut(std::int32_t v) { FTimeOut = v; }
  bool TimeOutPorThread() const { return FTimeOutPorThread; }
  void SetTimeOutPorThread(bool v) { FTimeOutPorThread = v; }
  bool UseCertificateHTTP() const { return FUseCertificateHTTP; }
  void SetUseCertificateHTTP(bool v) { FUseCertificateHTTP = v; }
  TSSLDgst SSLDgst() const { return FSSLDgst; }
  void SetSSLDgst(TSSLDgst v) { FSSLDgst = v; }

  // --- Certificate facts (load on demand) ---
  std::string CertNumeroSerie();
  TDateTime CertDataVenc();
  std::string CertCertificadora();
  std::string CertIssuerName();
  std::string CertSubjectName();
  std::string CertRazaoSocial();
  std::string CertCNPJ();
  TSSLTipoCertificado CertTipo();
  bool CertificadoLido() const;
  TDadosCertificado& DadosCertificado();
  TListaCertificados& ListaCertificados();

  // --- Back-ends ---
  TDFeSSLCryptClass& SSLCryptClass() { return *FSSLCryptClass; }
  TDFeSSLHttpClass& SSLHttpClass() { return *FSSLHttpClass; }
  TDFeSSLXmlSignClass& SSLXmlSignClass() { return *FSSLXmlSignClass; }
  std::int32_t HTTPResultCode() const { return FSSLHttpClass->HTTPResultCode(); }
  std::int32_t InternalErrorCode() const { return FSSLHttpClass->InternalErrorCode(); }

  // --- Operations ---
  std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                      const std::string& infElement, const std::string& SignatureNode = "",
                      const std::string& SelectionNamespaces = "",
                      const std::string& IdSignature = "", const std::string& IdAttr = "");
  // Posts through the send lock; with TimeOutPorThread, on a worker thread with a deadline of
  // the whole seconds of TimeOut. An empty MIME type sends "application/soap+xml; charset=utf-8".
  std::string Enviar(const std::string& ConteudoXML, const std::string& URL,
                     const std::string& SoapAction, const std::string& MimeType = "",
                     const std::string& AuthorizationHeader = "");
  bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro);
  bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                           const std::string& infElement = "",
                           const std::string& SignatureNode = "",
                           const std::string& SelectionNamespaces = "",
                           const std::string& IdSignature = "", const std::string& IdAttr = "");

  // Digest of the stream (signed with the private key when Assinar is set), formatted: outHexa
  // upper-case hexadecimal, outBase64 Base64, outBinary the bytes. A null stream raises
  // "Stream inválido", an empty one "Stream vazio".
  std::string CalcHash(std::istream* AStream, TSSLDgst Digest, TSSLHashOutput Saida = outHexa,
                       bool Assinar = false);
  std::string CalcHash(const std::string& Bytes, TSSLDgst Digest, TSSLHashOutput Saida = outHexa,
                       bool Assinar = false);
  // The lines joined as a text file, each followed by CR LF.
  std::string CalcHash(const std::vector<std::string>& Linhas, TSSLDgst Digest,
                       TSSLHashOutput Saida = outHexa, bool Assinar = false);
  std::string CalcHashArquivo(const std::string& NomeArquivo, TSSLDgst Digest,
                              TSSLHashOutput Saida = outHexa, bool Assinar = false);
  // Hash is binary. Refuses a null or empty stream and an empty hash.
  bool ValidarHash(std::istream* AStream, TSSLDgst Digest, const std::string& Hash,
                   bool Assinado = false);
  bool ValidarHash(const std::string& Bytes, TSSLDgst Digest, const std::string& Hash,
                   bool Assinado = false);
  bool ValidarHash(const std::vector<std::string>& Linhas, TSSLDgst Digest, const std::string& Hash,
                   bool Assinado = false);
  // HMAC (RFC 2104, 64-byte block) on the chosen digest; binary result.
  std::string CalcHMAC(const std::string& AData, const std::string& AKey, TSSLDgst Digest);

  void CarregarCertificado();
  void CarregarCertificadoSeNecessario();
  void DescarregarCertificado();
  void LerCertificadosStore();
  std::string SelecionarCertificado();
  bool CarregarCertificadoPublico(const std::string& DER64);
  void ValidarCNPJCertificado(const std::string& CNPJDocumento);

  // Plain requests through the HTTP back-end; HTTPGet and HTTPPost clear it first and return
  // the whole response body.
  std::string HTTPMethod(const std::string& AMethod, const std::string& AURL);
  std::string HTTPGet(const std::string& AURL);
  std::string HTTPPost(const std::string& ADados, const std::string& AURL);

  // The facade's send lock, shared with the send threads.
  const std::shared_ptr<std::mutex>& HttpSendCriticalSection() const {
    return FHttpSendCriticalSection;
  }

 private:
  void CertificateSourceChanged();
  std::string EnviarPorThread(const std::string& ConteudoXML, const std::string& URL,
                              const std::string& SoapAction, const std::string& MimeType);
  void ReapSendThreads();

  TDFeSSLAntesDeAssinar FAntesDeAssinar;
  std::string FURLPFX;
  std::string FArquivoPFX;
  std::string FDadosPFX;
  std::string FNameSpaceURI;
  std::string FNumeroSerie;
  std::string FProxyHost;
  std::string FProxyPass;
  std::string FProxyPort;
  std::string FProxyUser;
  std::string FSenha;  // scrambled with FK
  std::string FK;
  std::unique_ptr<TDFeSSLCryptClass> FSSLCryptClass;
  TSSLCryptLib FSSLCryptLib = cryNone;
  std::unique_ptr<TDFeSSLHttpClass> FSSLHttpClass;
  TSSLHttpLib FSSLHttpLib = httpNone;
  std::unique_ptr<TDFeSSLXmlSignClass> FSSLXmlSignClass;
  TSSLXmlSignLib FSSLXmlSignLib = xsNone;
  TSSLType FSSLType = LT_all;
  TSSLStoreLocation FStoreLocation = slCurrentUser;
  std::string FStoreName = "My";
  std::int32_t FTimeOut = 5000;
  bool FTimeOutPorThread = false;
  bool FUseCertificateHTTP = true;
  TSSLDgst FSSLDgst = dgstSHA1;
  std::shared_ptr<std::mutex> FHttpSendCriticalSection;
  // Send threads that timed out and were told to abort; joined before the facade goes away.
  std::vector<std::unique_ptr<TDFeSendThread>> FAbortedSends;
};

}  // namespace fiscal
