// The contract every HTTP selector meets, against the local authority simulator: what is sent and
// returned, how each kind of failure reaches the caller (one message with codes, URL, description
// and answer), trust in the server, the client certificate, redirections, time-out and abort.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "tests/security/http/HttpFixture.h"

namespace fiscal::httptest {
namespace {

template <TSSLHttpLib L>
struct Selector {
  static constexpr TSSLHttpLib kLib = L;
};
using Selectors = ::testing::Types<Selector<httpWinINet>, Selector<httpWinHttp>,
                                   Selector<httpOpenSSL>, Selector<httpIndy>>;
struct SelectorNames {
  template <class T>
  static std::string GetName(int) {
    return SelectorName(T::kLib);
  }
};

template <class T>
class HttpContract : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = std::make_unique<SimulatorProcess>(); }
  static void TearDownTestSuite() { sim_.reset(); }
  void SetUp() override { ConfigureFacade(ssl_, T::kLib); }

  std::string Send(const std::string& path, const std::string& body = kEnvelope) {
    return ssl_.Enviar(body, sim_->Url(path), kSoapAction);
  }
  std::string ExpectedHead(int internal, int http, const std::string& url) {
    return "Erro Interno: " + std::to_string(internal) + "\r\nErro HTTP: " + std::to_string(http) +
           "\r\nURL: " + url + "\r\n";
  }

  static inline std::unique_ptr<SimulatorProcess> sim_;
  NoProxyEnvironment env_;
  TestRootsFolder roots_;
  TDFeSSL ssl_;
};
TYPED_TEST_SUITE(HttpContract, Selectors, SelectorNames);

TYPED_TEST(HttpContract, PostsTheBodyByteForByteAndReturnsTheAnswerBytes) {
  // Wire text: the characters are the bytes of the UTF-8 document, sent and returned unchanged.
  const std::string body = "<inutNFe><xJust>Numera\xC3\xA7\xC3\xA3o \xE2\x82\xAC</xJust></inutNFe>";
  const EchoedRequest echoed = ParseEcho(this->Send("/echo", body));
  EXPECT_EQ(echoed.RequestLine, "POST /echo HTTP/1.1");
  EXPECT_EQ(echoed.Body, body);
  EXPECT_EQ(echoed.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(this->ssl_.HTTPResultCode(), 200);
  EXPECT_EQ(this->ssl_.InternalErrorCode(), 0);
  EXPECT_EQ(this->ssl_.SSLHttpClass().LastErrorDesc(), "");
}

TYPED_TEST(HttpContract, EmptyContentMakesAGetWithoutBody) {
  const EchoedRequest echoed = ParseEcho(this->Send("/echo", ""));
  EXPECT_EQ(echoed.RequestLine, "GET /echo HTTP/1.1");
  EXPECT_FALSE(echoed.Header("Content-Length").has_value());
  EXPECT_EQ(echoed.Body, "");
}

TYPED_TEST(HttpContract, ServerFaultRaisesWithStatusAndTheFaultText) {
  const std::string url = this->sim_->Url("/fault/500");
  const std::string msg = FailureOf([&] { this->Send("/fault/500"); });
  EXPECT_EQ(msg.rfind(this->ExpectedHead(0, 500, url) + "\r\n<?xml", 0), 0u) << msg;
  EXPECT_NE(msg.find("Erro interno simulado do servidor."), std::string::npos) << msg;
  EXPECT_EQ(this->ssl_.HTTPResultCode(), 500);
}

TYPED_TEST(HttpContract, ConnectionClosedWithoutAnswerRaisesWithStatusZero) {
  const std::string msg = FailureOf([&] { this->Send("/fault/close"); });
  const int code = this->ssl_.InternalErrorCode();
  EXPECT_TRUE(code == 12030 || code == 12031) << code;
  EXPECT_EQ(this->ssl_.HTTPResultCode(), 0);
  const std::string table = code == 12030 ? "A conexão com o servidor foi redefinida ou encerrada"
                                          : "A conexão com o servidor foi redefinida";
  EXPECT_EQ(msg.rfind(this->ExpectedHead(code, 0, this->sim_->Url("/fault/close")) +
                          "Erro: " + std::to_string(code) + " - " + table,
                      0),
            0u)
      << msg;
}

TYPED_TEST(HttpContract, SilentServerEndsTheCallWithinASecondOfTheTimeOut) {
  this->ssl_.SetTimeOut(1500);
  const auto start = Clock::now();
  const std::string msg = FailureOf([&] { this->Send("/fault/timeout"); });
  EXPECT_LT(SecondsSince(start), 2.5);
  EXPECT_EQ(this->ssl_.InternalErrorCode(), 12002);
  EXPECT_NE(msg.find("\r\nErro: 12002 - TimeOut de Requisição"), std::string::npos) << msg;
}

TYPED_TEST(HttpContract, FollowsTenRedirectionsAndReportsTheEleventh) {
  // The time-out covers the whole chain: give eleven handshakes room on a slow machine.
  this->ssl_.SetTimeOut(60000);
  const std::string answer = this->Send("/fault/redirect/10");
  EXPECT_NE(answer.find("retInutNFe"), std::string::npos) << answer;
  EXPECT_EQ(this->ssl_.HTTPResultCode(), 200);

  const std::string url = this->sim_->Url("/fault/redirect/11");
  const std::string msg = FailureOf([&] { this->Send("/fault/redirect/11"); });
  EXPECT_EQ(msg.rfind(this->ExpectedHead(0, 302, url), 0), 0u) << msg;
  EXPECT_NE(msg.find("moved"), std::string::npos) << "the last answer's text ends the message";
}

TYPED_TEST(HttpContract, RefusesAServerOutsideTheTrustedRootsUntilItsRootIsAdded) {
  SimulatorOptions options;
  options.serverCertificate = "server-untrusted";
  SimulatorProcess untrusted(options);
  const std::string url = untrusted.Url("/echo");

  const std::string msg = FailureOf([&] { this->ssl_.Enviar(kEnvelope, url, kSoapAction); });
  EXPECT_EQ(this->ssl_.InternalErrorCode(), 12045);
  EXPECT_EQ(
      msg.rfind(this->ExpectedHead(12045, 0, url) +
                    "Erro: 12045 - Certificado raiz não é confiável pelo provedor de confiança",
                0),
      0u)
      << msg;

  // A shop adds the missing root to the program's folder: the next exchange trusts it.
  this->roots_.Folder().Write(
      "untrusted-ca.pem", testsupport::ReadFileBytes(testsupport::TestPkiFile("untrusted-ca.pem")));
  EXPECT_EQ(ParseEcho(this->ssl_.Enviar(kEnvelope, url, kSoapAction)).Body, kEnvelope);
}

TYPED_TEST(HttpContract, HostNameThatDoesNotResolveGivesCode12007) {
  // A label longer than 63 characters fails in the local resolver: no query leaves the machine.
  const std::string url = "https://" + std::string(70, 'a') + ".invalid/ws";
  const std::string msg = FailureOf([&] { this->ssl_.Enviar(kEnvelope, url, kSoapAction); });
  EXPECT_EQ(this->ssl_.InternalErrorCode(), 12007);
  EXPECT_EQ(msg.rfind(this->ExpectedHead(12007, 0, url) +
                          "Erro: 12007 - O nome do servidor não pode ser resolvido",
                      0),
            0u)
      << msg;
}

TYPED_TEST(HttpContract, NobodyListeningGivesCode12029) {
  const std::string url = "https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/ws";

  const std::string msg = FailureOf([&] { this->ssl_.Enviar(kEnvelope, url, kSoapAction); });
  EXPECT_EQ(this->ssl_.InternalErrorCode(), 12029);
  EXPECT_NE(msg.find("Erro: 12029 - Conexão com o Servidor falhou"), std::string::npos) << msg;
}

TYPED_TEST(HttpContract, AbortFromAnotherThreadEndsTheExchangeAtOnce) {
  this->ssl_.SetTimeOut(0);  // no time-out: only the abort can end the wait
  TDFeSSLHttpClass& http = this->ssl_.SSLHttpClass();
  http.Abortar();  // an abort with no exchange running does not poison the next one

  auto call = std::async(std::launch::async,
                         [&] { return FailureOf([&] { this->Send("/fault/timeout"); }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto start = Clock::now();
  http.Abortar();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LT(SecondsSince(start), 2.0);
  const std::string msg = call.get();
  EXPECT_EQ(this->ssl_.InternalErrorCode(), 12017);
  EXPECT_NE(msg.find("\r\nErro: 12017 - Conexão foi abortada"), std::string::npos) << msg;

  // Calling the back-end itself shows the step's own text.
  auto direct = std::async(std::launch::async, [&] {
    try {
      http.HTTPMethod("GET", this->sim_->Url("/fault/timeout"));
    } catch (const EFiscalDFeException& e) {
      return std::string(e.what());
    }
    return std::string("returned");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  http.Abortar();
  ASSERT_EQ(direct.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(direct.get(), "Conexão foi abortada");

  EXPECT_EQ(ParseEcho(this->Send("/echo")).Body, kEnvelope);
}

TYPED_TEST(HttpContract, SendThreadPastItsDeadlineIsAbortedAndTheNextSendWorks) {
  this->ssl_.SetTimeOutPorThread(true);
  // The facade waits whole seconds (1 s here) and then aborts the worker, whose own time-out
  // (1.5 s) has not come yet.
  this->ssl_.SetTimeOut(1500);
  const auto start = Clock::now();
  const std::string msg = FailureOf([&] { this->Send("/fault/timeout"); });
  EXPECT_LT(SecondsSince(start), 2.5);
  EXPECT_EQ(msg, "Timeout - Não foi possível obter a resposta do servidor");
  this->ssl_.SetTimeOut(5000);
  EXPECT_EQ(ParseEcho(this->Send("/echo")).Body, kEnvelope);
}

TYPED_TEST(HttpContract, PresentsTheClientCertificateOverHttp11WithServerName) {
  // "localhost" (not an address) so that the server name goes in the handshake.
  const std::string url = "https://localhost:" + std::to_string(this->sim_->Port()) + "/tls-info";
  const auto info = ParseTlsInfo(this->ssl_.Enviar("", url, ""));
  EXPECT_EQ(info.at("sni"), "localhost");
  EXPECT_NE(info.at("alpn"), "h2");
  EXPECT_NE(info.at("client-subject"), "");
  EXPECT_TRUE(info.at("protocol") == "TLSv1.2" || info.at("protocol") == "TLSv1.3")
      << info.at("protocol");
}

TYPED_TEST(HttpContract, ExpiredClientCertificateIsRefusedWithoutHanging) {
  ConfigureFacade(this->ssl_, TypeParam::kLib, "client-expired.pfx");
  const auto start = Clock::now();
  const std::string msg = FailureOf([&] { this->Send("/echo"); });
  EXPECT_LT(SecondsSince(start), 6.0);
  EXPECT_EQ(this->ssl_.HTTPResultCode(), 0);
  const int code = this->ssl_.InternalErrorCode();
  EXPECT_TRUE(code == 12157 || code == 12030 || code == 12031) << msg;
  // The certificate was presented, and the server refused it for its date.
  EXPECT_TRUE(LogShows(*this->sim_, "certificate has expired")) << this->sim_->Log();
}

TYPED_TEST(HttpContract, WithoutCertificateHttpNoCertificateIsLoadedOrPresented) {
  this->ssl_.SetUseCertificateHTTP(false);
  FailureOf([&] { this->Send("/echo"); });  // the simulator demands a client certificate
  EXPECT_FALSE(this->ssl_.CertificadoLido());
  EXPECT_EQ(this->ssl_.HTTPResultCode(), 0);
  EXPECT_NE(this->ssl_.InternalErrorCode(), 0);
}

}  // namespace
}  // namespace fiscal::httptest
