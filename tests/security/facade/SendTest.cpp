// Sending through the facade: the direct road under the send lock, the worker-thread road with
// its deadline, and their errors, against a plain HTTP server that the test runs on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "messages/Exceptions.h"
#include "security/DFeSSL.h"
#include "tests/security/facade/DelayedHttpServer.h"
#include "tests/security/facade/FacadeTestSupport.h"

namespace fiscal {
namespace {

using securitytest::ErrorOf;

using namespace std::chrono_literals;
using securitytest::DelayedHttpServer;

// The OpenSSL HTTP back-end without a client certificate lets these tests talk plain HTTP to the
// local server, with no certificate source set.
class SendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ssl.SetSSLHttpLib(httpOpenSSL);
    ssl.SetUseCertificateHTTP(false);
  }
  TDFeSSL ssl;
};

// TimeOutPorThread is off by default, so this takes the direct road. The request must carry the
// default SOAP 1.2 content type.
TEST_F(SendTest, DirectRoadReturnsTheBodyAndSendsTheDefaultMimeType) {
  DelayedHttpServer server(0ms);
  EXPECT_EQ(ssl.Enviar("<env/>", server.Url(), "urn:acao"), "<resposta/>");
  EXPECT_EQ(ssl.HTTPResultCode(), 200);
  EXPECT_NE(server.LastRequest().find("Content-Type: application/soap+xml; charset=utf-8"),
            std::string::npos)
      << server.LastRequest();
}

// Two threads share one facade while the server holds each answer for 300 ms. A maximum
// concurrency of 1 shows that the second exchange waited for the send lock.
TEST_F(SendTest, SendLockKeepsExchangesFromOverlapping) {
  DelayedHttpServer server(300ms);
  std::string first, second;
  std::thread other([&] { first = ssl.Enviar("<a/>", server.Url(), ""); });
  second = ssl.Enviar("<b/>", server.Url(), "");
  other.join();
  EXPECT_EQ(first, "<resposta/>");
  EXPECT_EQ(second, "<resposta/>");
  EXPECT_EQ(server.Requests(), 2);
  EXPECT_EQ(server.MaxConcurrent(), 1);
}

// The deadline is 3 s and the answer comes at 100 ms, so the worker's answer is returned.
TEST_F(SendTest, ThreadRoadReturnsTheAnswerBeforeTheDeadline) {
  DelayedHttpServer server(100ms);
  ssl.SetTimeOutPorThread(true);
  ssl.SetTimeOut(3000);
  EXPECT_EQ(ssl.Enviar("<env/>", server.Url(), "urn:acao"), "<resposta/>");
}

// After the abort, the direct send must wait until the aborted exchange has let go, so the server
// never sees two requests at once.
TEST_F(SendTest, ThreadRoadTimesOutAndTheNextSendWaitsForTheAbortedOne) {
  DelayedHttpServer server(1500ms);
  ssl.SetTimeOutPorThread(true);
  ssl.SetTimeOut(999);  // below one second: a deadline of zero seconds
  EXPECT_EQ(ErrorOf([&] { ssl.Enviar("<env/>", server.Url(), ""); }),
            "Timeout - Não foi possível obter a resposta do servidor");
  ssl.SetTimeOutPorThread(false);
  ssl.SetTimeOut(5000);
  EXPECT_EQ(ssl.Enviar("<env/>", server.Url(), ""), "<resposta/>");
  EXPECT_EQ(server.MaxConcurrent(), 1);
}

// Both sends time out. The second worker is still waiting for the lock held by the first when it
// is aborted, so it never sends anything.
TEST(Send, WorkerAbortedWhileWaitingForTheLockSendsNothing) {
  DelayedHttpServer server(1500ms);
  {
    TDFeSSL ssl;
    ssl.SetSSLHttpLib(httpOpenSSL);
    ssl.SetUseCertificateHTTP(false);
    ssl.SetTimeOutPorThread(true);
    ssl.SetTimeOut(999);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(ErrorOf([&] { ssl.Enviar("<env/>", server.Url(), ""); }),
                "Timeout - Não foi possível obter a resposta do servidor");
    }
  }  // the facade waits for its aborted workers
  // The first request may also be aborted before it reaches the server, hence at most one.
  EXPECT_LE(server.Requests(), 1);
}

// httpNone leaves the base back-end, which fails with status 0. On the thread road that error
// arrives prefixed with the worker's own text. rfind at 0 checks for a prefix.
TEST_F(SendTest, ThreadRoadReportsTheWorkersError) {
  ssl.SetTimeOutPorThread(true);
  ssl.SetTimeOut(3000);
  ssl.SetSSLHttpLib(httpNone);  // no exchange: status 0
  const std::string error = ErrorOf([&] { ssl.Enviar("<env/>", "http://127.0.0.1:9/ws", ""); });
  EXPECT_EQ(error.rfind("Erro na thread de envio: Erro Interno: 0\r\nErro HTTP: 0\r\nURL: "
                        "http://127.0.0.1:9/ws",
                        0),
            0u)
      << error;
}

// The thread constructor refuses a null facade or an empty URL. On the thread road the facade also
// passes an empty body to it, which is refused the same way.
TEST_F(SendTest, SendThreadRefusesMissingParameters) {
  const char* text = "TDFeSendThread, parâmetros inválidos";
  EXPECT_EQ(ErrorOf([&] { TDFeSendThread t(nullptr, "", "", "http://x", "<a/>"); }), text);
  EXPECT_EQ(ErrorOf([&] { TDFeSendThread t(&ssl, "", "", "", "<a/>"); }), text);
  ssl.SetTimeOutPorThread(true);
  EXPECT_EQ(ErrorOf([&] { ssl.Enviar("", "http://127.0.0.1:9/ws", ""); }), text);
}

// The base back-end fails with status 0, yet keeps what it was given: the default MIME type, POST
// and the body.
TEST(Send, BaseBackendFailsWithStatusZero) {
  TDFeSSL ssl;
  ssl.SetUseCertificateHTTP(false);
  EXPECT_EQ(ErrorOf([&] { ssl.Enviar("<env/>", "https://127.0.0.1:9/ws", "acao"); }),
            "Erro Interno: 0\r\nErro HTTP: 0\r\nURL: https://127.0.0.1:9/ws\r\n\r\n");
  EXPECT_EQ(ssl.SSLHttpClass().MimeType(), "application/soap+xml; charset=utf-8");
  EXPECT_EQ(ssl.SSLHttpClass().Method(), "POST");
  EXPECT_EQ(ssl.SSLHttpClass().DataReq(), "<env/>");
  EXPECT_EQ(ssl.HTTPResultCode(), 0);
}

// With a certificate required for HTTP and no source set, the certificate error is raised before
// any connection, so the server counts no request.
TEST(Send, CertificateProblemIsReportedBeforeAnyTraffic) {
  DelayedHttpServer server(0ms);
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(cryOpenSSL);
  ssl.SetSSLHttpLib(httpOpenSSL);
  EXPECT_EQ(ErrorOf([&] { ssl.Enviar("<env/>", server.Url(), ""); }),
            "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
  EXPECT_EQ(server.Requests(), 0);
}

// rfind at 0 checks the request line's prefix. The POST body must follow the blank line that ends
// the headers.
TEST(Send, PlainRequestsReturnTheBody) {
  DelayedHttpServer server(0ms, "corpo");
  TDFeSSL ssl;
  ssl.SetSSLHttpLib(httpOpenSSL);
  ssl.SetUseCertificateHTTP(false);
  EXPECT_EQ(ssl.HTTPGet(server.Url()), "corpo");
  EXPECT_EQ(server.LastRequest().rfind("GET /ws", 0), 0u);
  EXPECT_EQ(ssl.HTTPPost("dados", server.Url()), "corpo");
  EXPECT_EQ(server.LastRequest().rfind("POST /ws", 0), 0u);
  EXPECT_NE(server.LastRequest().find("\r\n\r\ndados"), std::string::npos);
}

}  // namespace
}  // namespace fiscal
