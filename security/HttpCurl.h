#pragma once
// HTTPS transport on libcurl. The four HTTP selectors of the settings file name the four stacks the
// Windows program used; they all run on one implementation here, and keep of their stack only what
// a server, a proxy or the operator can see: the user agent, the request header lines and their
// order, the Host line, how the HTTP status is taken, the proxy and TLS version rules and the texts
// of a failing step (see THttpStackTraits).
//
// Every exchange verifies the server certificate against the system's CA store plus the
// certificates found in the trusted-roots folder, presents the certificate back-end's certificate
// and key as TLS client certificate (straight from memory: no key material touches a file), speaks
// HTTP/1.1 only (some authority servers ask for the client certificate through a TLS renegotiation,
// which HTTP/2 forbids) and gives up once the facade's time-out has passed, redirections included.
#include <memory>
#include <string>

#include "messages/Exceptions.h"
#include "security/SSLClasses.h"
#include "security/SSLTypes.h"

namespace fiscal {

// A failing step of an exchange (opening, adjusting, sending, receiving).
class EFiscalWinReqResp : public EFiscalDFeException {
 public:
  using EFiscalDFeException::EFiscalDFeException;
};

// The request header lines a stack writes, in its own order.
enum class THttpHeaderStyle {
  // Host (port when not the scheme's default), extra lines, Content-Type with "; charset=utf-8"
  // added, Accept-Charset, SOAPAction quoted with inner quotes doubled.
  WinInet,
  // Host (never a port), Content-Type as given, SOAPAction quoted, extra lines.
  Synapse,
  // Host (port when not the default), extra lines, Content-Type as given, SOAPAction quoted.
  SoapTransport,
};

// How the TLS version follows the facade's SSLType.
enum class THttpTlsRule {
  // The stack chooses (TLS 1.2 or later); SSLType is not read.
  SystemDefault,
  // LT_SSLv2 to LT_TLSv1_2 ask for exactly that version; any other value lets the stack choose.
  ExactUpToTls12,
  // Exactly the version asked; a version the TLS library lacks (SSL 2 and 3, SSH) is refused with
  // "<library version>, não suporta <value name>".
  ExactOrRefuse,
};

// Where the HTTP status comes from.
enum class THttpStatusRule {
  ResponseStatus,  // the status line of the answer
  BodyArrived,     // the status line only when a body arrived, 0 otherwise
};

// Which texts a failing step raises.
enum class THttpErrorStyle {
  StepMessages,   // "Falha abrindo Sessão HTTP. ..." and the other step texts
  InternalError,  // "Erro Interno: ..." with codes, URL and description
  SoapOptions,    // step texts, and "Erro ao ajustar INTERNET_OPTION_...: <code>" for options
};

struct THttpStackTraits {
  const char* ClassName;
  const char* UserAgent;
  THttpHeaderStyle Headers;
  // With no proxy configured, the user's environment (https_proxy, HTTPS_PROXY, all_proxy,
  // http_proxy for plain HTTP, and no_proxy) names the proxy.
  bool UseEnvironmentProxy;
  // Host names that never go through a proxy, besides the environment's no_proxy (comma list).
  const char* ProxyBypass;
  THttpTlsRule Tls;
  THttpStatusRule Status;
  THttpErrorStyle Errors;
};

// The traits of a selector (httpWinINet, httpWinHttp, httpOpenSSL, httpIndy); any other value
// gives those of httpWinINet.
const THttpStackTraits& HttpStackTraits(TSSLHttpLib lib);

class TDFeHttpCurl : public TDFeSSLHttpClass {
 public:
  TDFeHttpCurl(TDFeSSL& AOwner, const THttpStackTraits& traits);
  ~TDFeHttpCurl() override;

  std::string ClassName() const override { return FTraits.ClassName; }
  const THttpStackTraits& Traits() const { return FTraits; }

  // One exchange: reads the facade's settings, then sends and follows up to 10 redirections.
  void Execute() override;
  // Makes the running exchange fail at once with "Conexão foi abortada"; safe from any thread.
  void Abortar() override;
  void Clear() override;
  // "Erro: <code> - <text>" for the last failure (the code table's text, then libcurl's detail in
  // parentheses), empty after a success.
  std::string LastErrorDesc() const override;

  // Folder whose *.pem, *.crt and *.cer files are trusted as roots on top of the system's store,
  // for every HTTP back-end of the program (the send threads' back-ends included). Empty gives
  // ExecutableFolder() + "CertificadosRaiz/". Read anew at every exchange, so files a shop adds
  // count from the next exchange on.
  static void SetPastaCertificadosRaiz(const std::string& folder);
  static std::string PastaCertificadosRaiz();

 protected:
  void PrepareConnection() override;

 private:
  // The steps of an exchange whose failure has its own text.
  enum class Step {
    Session,
    Timeout,
    Tls,
    Connection,
    Request,
    ClientCert,
    Security,
    ProxyUser,
    ProxyPass,
    Headers,
    Send,
    Receive,
    Read,
    Aborted,
  };
  struct Exchange;
  struct AbortState;
  struct Hop;

  void Transfer();
  void PerformHop(Hop& hop);
  // Records the code and the detail for LastErrorDesc and raises the step's text.
  [[noreturn]] void FailStep(Step step, std::int32_t code, const std::string& detail);

  const THttpStackTraits& FTraits;
  std::unique_ptr<Exchange> FExchange;
  std::unique_ptr<AbortState> FAbort;
  std::string FLastErrorDetail;
};

}  // namespace fiscal
