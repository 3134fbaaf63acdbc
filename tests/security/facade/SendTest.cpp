// Sending through the facade: the direct road under the send lock, the worker-thread road with
// its deadline, and their errors, against a plain HTTP server that the test runs on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messages/Exceptions.h"
#include "security/DFeSSL.h"

namespace fiscal {
namespace {

using namespace std::chrono_literals;

// Answers every request with 200 and a fixed body after a delay; counts requests and the most
// exchanges it had open at once. Every wait is bounded and ends when the server is destroyed.
class DelayedHttpServer {
 public:
  explicit DelayedHttpServer(std::chrono::milliseconds delay, std::string body = "<resposta/>")
      : delay_(delay), body_(std::move(body)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 16) != 0)
      throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~DelayedHttpServer() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : handlers_) t.join();
    close(listen_);
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ws"; }
  int Requests() const { return requests_; }
  int MaxConcurrent() const { return maxConcurrent_; }
  std::string LastRequest() const {
    std::lock_guard lock(mutex_);
    return lastRequest_;
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      handlers_.emplace_back([this, fd] { Handle(fd); });
    }
  }

  void Handle(int fd) {
    const int now = ++active_;
    int seen = maxConcurrent_;
    while (now > seen && !maxConcurrent_.compare_exchange_weak(seen, now)) {
    }
    std::string request;
    const auto readUntil = std::chrono::steady_clock::now() + 5s;
    while (!stop_ && std::chrono::steady_clock::now() < readUntil && !Complete(request)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    ++requests_;
    {
      std::lock_guard lock(mutex_);
      lastRequest_ = request;
    }
    // A client that gives up (an aborted exchange) ends the exchange early.
    bool clientGone = false;
    const auto answerAt = std::chrono::steady_clock::now() + delay_;
    while (!stop_ && !clientGone && std::chrono::steady_clock::now() < answerAt) {
      pollfd p{fd, POLLIN, 0};
      char byte;
      clientGone = poll(&p, 1, 10) > 0 && read(fd, &byte, 1) <= 0;
    }
    if (clientGone) {
      --active_;
      close(fd);
      return;
    }
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                 std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                                 body_;
    (void)!write(fd, response.data(), response.size());
    --active_;
    close(fd);
  }

  static bool Complete(const std::string& request) {
    const auto end = request.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string head = request.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
    const auto cl = head.find("content-length:");
    if (cl == std::string::npos) return true;
    return request.size() >= end + 4 + std::stoul(head.substr(cl + 15));
  }

  std::chrono::milliseconds delay_;
  std::string body_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> active_{0};
  std::atomic<int> maxConcurrent_{0};
  mutable std::mutex mutex_;
  std::string lastRequest_;
  std::thread acceptor_;
  std::vector<std::thread> handlers_;
};

template <class Fn>
std::string ErrorOf(Fn&& fn) {
  try {
    fn();
  } catch (const EFiscalDFeException& e) {
    return e.what();
  }
  return "(no error)";
}

class SendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ssl.SetSSLHttpLib(httpOpenSSL);
    ssl.SetUseCertificateHTTP(false);
  }
  TDFeSSL ssl;
};

TEST_F(SendTest, DirectRoadReturnsTheBodyAndSendsTheDefaultMimeType) {
  DelayedHttpServer server(0ms);
  EXPECT_EQ(ssl.Enviar("<env/>", server.Url(), "urn:acao"), "<resposta/>");
  EXPECT_EQ(ssl.HTTPResultCode(), 200);
  EXPECT_NE(server.LastRequest().find("Content-Type: application/soap+xml; charset=utf-8"),
            std::string::npos)
      << server.LastRequest();
}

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

TEST_F(SendTest, ThreadRoadReturnsTheAnswerBeforeTheDeadline) {
  DelayedHttpServer server(100ms);
  ssl.SetTimeOutPorThread(true);
  ssl.SetTimeOut(3000);
  EXPECT_EQ(ssl.Enviar("<env/>", server.Url(), "urn:acao"), "<resposta/>");
}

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

TEST_F(SendTest, SendThreadRefusesMissingParameters) {
  const char* text = "TDFeSendThread, parâmetros inválidos";
  EXPECT_EQ(ErrorOf([&] { TDFeSendThread t(nullptr, "", "", "http://x", "<a/>"); }), text);
  EXPECT_EQ(ErrorOf([&] { TDFeSendThread t(&ssl, "", "", "", "<a/>"); }), text);
  ssl.SetTimeOutPorThread(true);
  EXPECT_EQ(ErrorOf([&] { ssl.Enviar("", "http://127.0.0.1:9/ws", ""); }), text);
}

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

TEST(Send, CertificateProblemIsReportedBeforeAnyTraffic) {
  DelayedHttpServer server(0ms);
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(cryOpenSSL);
  ssl.SetSSLHttpLib(httpOpenSSL);
  EXPECT_EQ(ErrorOf([&] { ssl.Enviar("<env/>", server.Url(), ""); }),
            "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
  EXPECT_EQ(server.Requests(), 0);
}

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
