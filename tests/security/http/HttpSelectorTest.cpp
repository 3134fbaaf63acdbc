// Where the four HTTP selectors differ, one table per difference: the request header lines and
// their order, how the status is taken, the TLS version by SSLType; and the rules they share that
// need a table of their own: redirections by status code, the trusted-roots folder.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <memory>
#include <regex>

#include "messages/ExecutableFolder.h"
#include "tests/security/http/HttpFixture.h"

namespace fiscal::httptest {
namespace {

// One simulator for all the tests of this file (a test program runs one test at a time).
class SharedSimulator : public ::testing::Environment {
 public:
  void TearDown() override { sim.reset(); }
  static SimulatorProcess& Get() {
    if (!sim) sim = std::make_unique<SimulatorProcess>();
    return *sim;
  }
  static inline std::unique_ptr<SimulatorProcess> sim;
};
[[maybe_unused]] auto* const kSharedSimulator =
    ::testing::AddGlobalTestEnvironment(new SharedSimulator);

std::string WithPort(std::string text, int port) {
  return std::regex_replace(text, std::regex("PORT"), std::to_string(port));
}

// --- Request header lines ---------------------------------------------------------------------

struct HeaderCase {
  TSSLHttpLib Lib;
  std::vector<std::string> Lines;  // request line and header lines as the server got them
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << SelectorName(c.Lib); }

using RequestHeaders = FacadeTest<HeaderCase>;

TEST_P(RequestHeaders, AreTheStacksLinesInItsOrder) {
  const HeaderCase& c = GetParam();
  ConfigureFacade(ssl_, c.Lib);
  SimulatorProcess& sim = SharedSimulator::Get();
  const std::string body = "<a>x</a>";
  // An action with a double quote shows how each stack quotes it.
  const EchoedRequest echoed = ParseEcho(
      ssl_.Enviar(body, sim.Url("/echo"), "urn:acao\"x", "", "Basic dXN1YXJpbzpzZW5oYQ=="));
  std::vector<std::string> got{echoed.RequestLine};
  got.insert(got.end(), echoed.Headers.begin(), echoed.Headers.end());
  std::vector<std::string> expected;
  for (const auto& line : c.Lines) expected.push_back(WithPort(line, sim.Port()));
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    PerSelector, RequestHeaders,
    ::testing::Values(
        HeaderCase{httpWinINet,
                   {"POST /echo HTTP/1.1", "Host: 127.0.0.1:PORT",
                    "Authorization: Basic dXN1YXJpbzpzZW5oYQ==",
                    "Content-Type: application/soap+xml; charset=utf-8; charset=utf-8",
                    "Accept-Charset: utf-8", "SOAPAction: \"urn:acao\"\"x\"",
                    "User-Agent: WinINet Fiscal/1.0", "Content-Length: 8"}},
        HeaderCase{httpWinHttp,
                   {"POST /echo HTTP/1.1", "Host: 127.0.0.1:PORT",
                    "Authorization: Basic dXN1YXJpbzpzZW5oYQ==",
                    "Content-Type: application/soap+xml; charset=utf-8; charset=utf-8",
                    "Accept-Charset: utf-8", "SOAPAction: \"urn:acao\"\"x\"",
                    "User-Agent: WinHTTP Fiscal/1.0", "Content-Length: 8"}},
        // The socket library's client writes no port in the Host line and no charset of its own.
        HeaderCase{httpOpenSSL,
                   {"POST /echo HTTP/1.1", "Host: 127.0.0.1",
                    "Content-Type: application/soap+xml; charset=utf-8",
                    "SOAPAction: \"urn:acao\"x\"", "Authorization: Basic dXN1YXJpbzpzZW5oYQ==",
                    "User-Agent: Synapse OpenSSL Fiscal/1.0", "Content-Length: 8"}},
        HeaderCase{
            httpIndy,
            {"POST /echo HTTP/1.1", "Host: 127.0.0.1:PORT",
             "Authorization: Basic dXN1YXJpbzpzZW5oYQ==",
             "Content-Type: application/soap+xml; charset=utf-8", "SOAPAction: \"urn:acao\"x\"",
             "User-Agent: SOAP HTTP Fiscal/1.0", "Content-Length: 8"}}),
    [](const auto& info) { return SelectorName(info.param.Lib); });

// --- How the status is taken ------------------------------------------------------------------

struct StatusCase {
  const char* Name;
  TSSLHttpLib Lib;
  const char* Route;
  int Status;  // HTTPResultCode after the exchange
  bool Succeeds;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.Name; }

using StatusRule = FacadeTest<StatusCase>;

TEST_P(StatusRule, DecidesSuccessAndTheReportedStatus) {
  const StatusCase& c = GetParam();
  ConfigureFacade(ssl_, c.Lib);
  SimulatorProcess& sim = SharedSimulator::Get();
  const std::string url = sim.Url(c.Route);
  if (c.Succeeds) {
    EXPECT_NE(ssl_.Enviar(kEnvelope, url, kSoapAction).find("retInutNFe"), std::string::npos);
  } else {
    const std::string msg = FailureOf([&] { ssl_.Enviar(kEnvelope, url, kSoapAction); });
    EXPECT_EQ(msg.rfind("Erro Interno: 0\r\nErro HTTP: " + std::to_string(c.Status) + "\r\n", 0),
              0u)
        << msg;
  }
  EXPECT_EQ(ssl_.HTTPResultCode(), c.Status);
}

INSTANTIATE_TEST_SUITE_P(
    PerSelector, StatusRule,
    ::testing::Values(
        StatusCase{"WinINet201IsSuccess", httpWinINet, "/fault/status/201", 201, true},
        StatusCase{"WinINet202IsSuccess", httpWinINet, "/fault/status/202", 202, true},
        StatusCase{"WinINet203IsFailure", httpWinINet, "/fault/status/203", 203, false},
        StatusCase{"WinINet204IsFailure", httpWinINet, "/fault/status/204", 204, false},
        StatusCase{"OpenSSL202IsSuccess", httpOpenSSL, "/fault/status/202", 202, true},
        StatusCase{"OpenSSL204IsFailure", httpOpenSSL, "/fault/status/204", 204, false},
        // The SOAP transport only knows whether a body arrived: without one the status is 0.
        StatusCase{"Indy202IsSuccess", httpIndy, "/fault/status/202", 202, true},
        StatusCase{"IndyEmptyAnswerIsStatusZero", httpIndy, "/fault/status/204", 0, false},
        // ... but a refused request is not taken for success because the refusal has a body.
        StatusCase{"Indy404WithBodyIsFailure", httpIndy, "/nao-existe", 404, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- TLS version by SSLType -------------------------------------------------------------------

struct TlsCase {
  const char* Name;
  TSSLHttpLib Lib;
  TSSLType Type;
  const char* Protocol;  // negotiated; empty when the exchange must fail
  int Code;              // InternalErrorCode of a failure
};
void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.Name; }

using TlsVersion = FacadeTest<TlsCase>;

TEST_P(TlsVersion, FollowsTheStacksRule) {
  const TlsCase& c = GetParam();
  ConfigureFacade(ssl_, c.Lib);
  ssl_.SetSSLType(c.Type);
  const std::string url = SharedSimulator::Get().Url("/tls-info");
  if (*c.Protocol) {
    EXPECT_EQ(ParseTlsInfo(ssl_.Enviar("", url, "")).at("protocol"), c.Protocol);
  } else {
    const std::string msg = FailureOf([&] { ssl_.Enviar("", url, ""); });
    EXPECT_EQ(ssl_.InternalErrorCode(), c.Code) << msg;
    EXPECT_EQ(ssl_.HTTPResultCode(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    PerSelector, TlsVersion,
    ::testing::Values(
        // WinINet and the SOAP transport leave the version to the system (TLS 1.2 or later).
        TlsCase{"WinINetIgnoresSSLType", httpWinINet, LT_TLSv1_2, "TLSv1.3", 0},
        TlsCase{"IndyIgnoresSSLType", httpIndy, LT_TLSv1_2, "TLSv1.3", 0},
        TlsCase{"WinHttpTls12IsExactly12", httpWinHttp, LT_TLSv1_2, "TLSv1.2", 0},
        TlsCase{"WinHttpTls13LeavesTheDefault", httpWinHttp, LT_TLSv1_3, "TLSv1.3", 0},
        TlsCase{"WinHttpTls1FailsTheHandshake", httpWinHttp, LT_TLSv1, "", 12157},
        TlsCase{"WinHttpSsl3IsNotAvailable", httpWinHttp, LT_SSLv3, "", 12157},
        TlsCase{"OpenSSLAllIsTheDefault", httpOpenSSL, LT_all, "TLSv1.3", 0},
        TlsCase{"OpenSSLTls12IsExactly12", httpOpenSSL, LT_TLSv1_2, "TLSv1.2", 0},
        TlsCase{"OpenSSLTls13IsExactly13", httpOpenSSL, LT_TLSv1_3, "TLSv1.3", 0},
        TlsCase{"OpenSSLSsl2IsRefusedBeforeSending", httpOpenSSL, LT_SSLv2, "", 12157}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TlsVersionRefusal, NamesTheLibraryAndTheVersionWithoutAnyTraffic) {
  NoProxyEnvironment env;
  TestRootsFolder roots;
  TDFeSSL ssl;
  ConfigureFacade(ssl, httpOpenSSL);
  ssl.SetSSLType(LT_SSLv3);
  TDFeSSLHttpClass& http = ssl.SSLHttpClass();
  SimulatorProcess& sim = SharedSimulator::Get();
  const std::string expected =
      std::string(OpenSSL_version(OPENSSL_VERSION)) + ", não suporta LT_SSLv3";
  const std::string msg = FailureOf([&] { http.HTTPMethod("GET", sim.Url("/refused-tls")); });
  EXPECT_EQ(msg, expected);
  EXPECT_EQ(sim.Log().find("/refused-tls"), std::string::npos) << "nothing reached the server";

  // Through the facade the operator sees it in the description.
  const std::string sent = FailureOf([&] { ssl.Enviar("", sim.Url("/refused-tls"), ""); });
  EXPECT_NE(sent.find("Erro: 12157 - Erro relacionado ao Canal Seguro (" + expected + ")"),
            std::string::npos)
      << sent;
}

// --- Texts of a failing step, when the back-end is called by itself ---------------------------

struct StepCase {
  const char* Name;
  TSSLHttpLib Lib;
  enum Scenario { NobodyListening, SilentServer, NoCertificateBackEnd } What;
  const char* Expected;  // start of the message; "{url}" stands for the address called
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.Name; }

using StepText = FacadeTest<StepCase>;

TEST_P(StepText, NamesTheStepOrTheCodes) {
  const StepCase& c = GetParam();
  ConfigureFacade(ssl_, c.Lib);
  std::string url;
  switch (c.What) {
    case StepCase::NobodyListening:
      url = "https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/ws";
      break;
    case StepCase::SilentServer:
      ssl_.SetTimeOut(1000);
      url = SharedSimulator::Get().Url("/fault/timeout");
      break;
    case StepCase::NoCertificateBackEnd:
      ssl_.SetSSLCryptLib(cryNone);
      url = SharedSimulator::Get().Url("/echo");
      break;
  }
  const std::string msg = FailureOf([&] { ssl_.SSLHttpClass().HTTPMethod("POST", url); });
  EXPECT_EQ(msg.rfind(std::regex_replace(c.Expected, std::regex("\\{url\\}"), url), 0), 0u) << msg;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    PerSelector, StepText,
    ::testing::Values(
        StepCase{"WinINetSending", httpWinINet, StepCase::NobodyListening,
                 "Falha Enviando a Requisição. Erro: 12029 - Conexão com o Servidor falhou ("},
        StepCase{"WinHttpReceiving", httpWinHttp, StepCase::SilentServer,
                 "Falha ao Receber Resposta. Erro: 12002 - TimeOut de Requisição ("},
        StepCase{"WinINetClientCertificate", httpWinINet, StepCase::NoCertificateBackEnd,
                 "Falha ajustando certificado na Conexão. Erro: 12186 - Falha ao obter a Chave "
                 "Privada do Certificado para comunicação segura (\"ExportClientCertificate\" não "
                 "suportado em: TDFeSSLCryptClass)"},
        StepCase{"OpenSSLSending", httpOpenSSL, StepCase::NobodyListening,
                 "Erro Interno: 12029\r\nErro HTTP: 0\r\nURL: {url}\r\nErro: 12029 - Conexão com o "
                 "Servidor falhou ("},
        StepCase{"IndyClientCertificateOption", httpIndy, StepCase::NoCertificateBackEnd,
                 "Erro ao ajustar INTERNET_OPTION_CLIENT_CERT_CONTEXT: 12186"}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

// --- Redirections -----------------------------------------------------------------------------

struct RedirectCase {
  const char* Code;
  const char* NextMethod;  // method of the request that follows the redirection of a POST
};
void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.Code; }

using RedirectMethod = FacadeTest<RedirectCase>;

TEST_P(RedirectMethod, OfAPostFollowsTheStatusCode) {
  const RedirectCase& c = GetParam();
  ConfigureFacade(ssl_, httpWinINet);
  SimulatorProcess& sim = SharedSimulator::Get();
  const std::string path = std::string("/fault/redirect/1?code=") + c.Code;
  const std::string answer = ssl_.Enviar(kEnvelope, sim.Url(path), kSoapAction);
  // The end of the chain answers the original request, whichever way it came.
  EXPECT_NE(answer.find("retInutNFe"), std::string::npos) << answer;
  const std::string last = "/fault/redirect/0?code=" + std::string(c.Code);
  ASSERT_TRUE(LogShows(sim, last)) << sim.Log();
  const std::regex next("\"([A-Z]+) /fault/redirect/0\\?code=" + std::string(c.Code));
  std::smatch m;
  const std::string log = sim.Log();
  ASSERT_TRUE(std::regex_search(log, m, next)) << log;
  EXPECT_EQ(m[1], c.NextMethod);
}

INSTANTIATE_TEST_SUITE_P(ByCode, RedirectMethod,
                         ::testing::Values(RedirectCase{"301", "GET"}, RedirectCase{"302", "GET"},
                                           RedirectCase{"303", "GET"}, RedirectCase{"307", "POST"}),
                         [](const auto& info) { return std::string("Status") + info.param.Code; });

TEST(Redirection, ToAnAbsoluteAddressIsFollowed) {
  NoProxyEnvironment env;
  TestRootsFolder roots;
  TDFeSSL ssl;
  ConfigureFacade(ssl, httpWinHttp);
  const std::string answer =
      ssl.Enviar(kEnvelope, SharedSimulator::Get().Url("/fault/redirect/2?abs=1"), kSoapAction);
  EXPECT_NE(answer.find("retInutNFe"), std::string::npos) << answer;
}

// --- Trusted-roots folder ---------------------------------------------------------------------

struct RootFileCase {
  const char* Name;
  const char* FileName;
  enum Form { Pem, Der, BundleAfterIcpBrasil, Garbage } Content;
  bool Trusted;
};
void PrintTo(const RootFileCase& c, std::ostream* os) { *os << c.Name; }

class TrustedRootsFolder : public ::testing::TestWithParam<RootFileCase> {};

std::string DerOfPem(const std::string& pem) {
  // Base64 body of the first certificate block.
  const auto begin = pem.find('\n', pem.find("-----BEGIN CERTIFICATE-----")) + 1;
  const auto end = pem.find("-----END CERTIFICATE-----");
  std::string b64;
  for (char ch : pem.substr(begin, end - begin))
    if (!std::isspace(static_cast<unsigned char>(ch))) b64 += ch;
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int buffer = 0, bits = 0;
  for (char ch : b64) {
    if (ch == '=') break;
    buffer = (buffer << 6) | static_cast<int>(alphabet.find(ch));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

TEST_P(TrustedRootsFolder, AddsTheFilesItShould) {
  const RootFileCase& c = GetParam();
  NoProxyEnvironment env;
  TestRootsFolder roots;  // the test CA only
  const std::string pem = testsupport::ReadFileBytes(testsupport::TestPkiFile("untrusted-ca.pem"));
  std::string content = pem;
  if (c.Content == RootFileCase::Der) content = DerOfPem(pem);
  if (c.Content == RootFileCase::Garbage)
    content = "-----BEGIN CERTIFICATE-----\nxx\n" + pem.substr(40);
  if (c.Content == RootFileCase::BundleAfterIcpBrasil)
    content = testsupport::ReadFileBytes(INUT_SOURCE_DIR
                                         "/data/CertificadosRaiz/icp-brasil-sefaz-tls.pem") +
              pem;
  roots.Folder().Write(c.FileName, content);

  SimulatorOptions options;
  options.serverCertificate = "server-untrusted";
  SimulatorProcess untrusted(options);
  TDFeSSL ssl;
  ConfigureFacade(ssl, httpWinINet);
  if (c.Trusted) {
    EXPECT_EQ(ParseEcho(ssl.Enviar("<a/>", untrusted.Url("/echo"), "")).Body, "<a/>");
  } else {
    FailureOf([&] { ssl.Enviar("<a/>", untrusted.Url("/echo"), ""); });
    EXPECT_EQ(ssl.InternalErrorCode(), 12045);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ByFile, TrustedRootsFolder,
    ::testing::Values(
        RootFileCase{"PemFile", "extra.pem", RootFileCase::Pem, true},
        RootFileCase{"CrtFile", "extra.crt", RootFileCase::Pem, true},
        RootFileCase{"UpperCaseExtension", "EXTRA.CER", RootFileCase::Pem, true},
        RootFileCase{"DerCerFile", "extra.cer", RootFileCase::Der, true},
        RootFileCase{"ShippedBundleThenTheRoot", "bundle.pem", RootFileCase::BundleAfterIcpBrasil,
                     true},
        RootFileCase{"OtherExtensionIsIgnored", "extra.txt", RootFileCase::Pem, false},
        RootFileCase{"GarbageAddsNothing", "broken.pem", RootFileCase::Garbage, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TrustedRootsFolderName, IsBesideTheProgramUnlessSet) {
  TDFeHttpCurl::SetPastaCertificadosRaiz("");
  EXPECT_EQ(TDFeHttpCurl::PastaCertificadosRaiz(), ExecutableFolder() + "CertificadosRaiz/");
  TDFeHttpCurl::SetPastaCertificadosRaiz("/srv/loja/raizes");
  EXPECT_EQ(TDFeHttpCurl::PastaCertificadosRaiz(), "/srv/loja/raizes/");
  TDFeHttpCurl::SetPastaCertificadosRaiz("");
}

}  // namespace
}  // namespace fiscal::httptest
