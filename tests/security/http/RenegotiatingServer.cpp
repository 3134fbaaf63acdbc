#include "tests/security/http/RenegotiatingServer.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>

#include "tests/support/TestPki.h"

namespace fiscal::httptest {

namespace {

using Clock = std::chrono::steady_clock;

struct SslFree {
  void operator()(SSL* p) const { SSL_free(p); }
};
struct CtxFree {
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string Errors() {
  std::string out;
  while (const unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    out += std::string(buf) + "; ";
  }
  return out;
}

}  // namespace

struct RenegotiatingServer::Context {
  std::unique_ptr<SSL_CTX, CtxFree> ctx;
  mutable std::mutex lock;
  std::string lastError;
};

RenegotiatingServer::RenegotiatingServer() : context_(std::make_unique<Context>()) {
  using testsupport::TestPkiFile;
  context_->ctx.reset(SSL_CTX_new(TLS_server_method()));
  SSL_CTX* ctx = context_->ctx.get();
  if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(ctx, "ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA384") != 1 ||
      SSL_CTX_use_certificate_chain_file(ctx, TestPkiFile("server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, TestPkiFile("server.key").c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_load_verify_locations(ctx, TestPkiFile("ca.pem").c_str(), nullptr) != 1)
    throw std::runtime_error("TLS server set-up failed: " + Errors());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // A resumed session would skip the certificate request of the second handshake.
  SSL_CTX_set_options(ctx, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  // Needed once client certificates are verified on a session that may be resumed.
  static const unsigned char kSessionContext[] = "renegotiating-server";
  SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);

  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("TLS server cannot listen");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RenegotiatingServer::~RenegotiatingServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::string RenegotiatingServer::LastError() const {
  std::lock_guard<std::mutex> lock(context_->lock);
  return context_->lastError;
}

void RenegotiatingServer::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    Fd conn(accept(listener_, nullptr, nullptr));
    if (conn.get() < 0) continue;
    // Reads give up after 200 ms so that the loops below can watch their deadline.
    timeval tv{0, 200000};
    setsockopt(conn.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::string error;

    std::unique_ptr<SSL, SslFree> ssl(SSL_new(context_->ctx.get()));
    SSL_set_fd(ssl.get(), conn.get());
    int rc = 0;
    while ((rc = SSL_accept(ssl.get())) != 1 && Clock::now() < deadline && !stop_) {
      if (SSL_get_error(ssl.get(), rc) != SSL_ERROR_WANT_READ) break;
    }
    if (rc != 1) {
      error = "handshake: " + Errors();
    } else {
      // The request: headers, then Content-Length bytes of body.
      std::string request;
      std::size_t needed = std::string::npos;
      char buf[4096];
      while (Clock::now() < deadline && !stop_ && request.size() != needed) {
        const int n = SSL_read(ssl.get(), buf, sizeof buf);
        if (n <= 0) {
          if (SSL_get_error(ssl.get(), n) == SSL_ERROR_WANT_READ) continue;
          break;
        }
        request.append(buf, n);
        const auto end = request.find("\r\n\r\n");
        if (end != std::string::npos && needed == std::string::npos) {
          const auto cl = request.find("Content-Length: ");
          needed = end + 4 +
                   (cl != std::string::npos && cl < end ? std::stoul(request.substr(cl + 16)) : 0);
        }
      }
      // Now ask for the client certificate, the way the IIS hosts do.
      SSL_set_verify(ssl.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
      // The HelloRequest goes out at once; the client's new handshake arrives with its next
      // records, which the reads below take in.
      bool renegotiated = SSL_renegotiate(ssl.get()) == 1;
      if (renegotiated) {
        rc = SSL_do_handshake(ssl.get());
        renegotiated = rc == 1 || SSL_get_error(ssl.get(), rc) == SSL_ERROR_WANT_READ;
      }
      while (renegotiated && SSL_get0_peer_certificate(ssl.get()) == nullptr &&
             Clock::now() < deadline && !stop_) {
        const int n = SSL_read(ssl.get(), buf, sizeof buf);
        if (n <= 0 && SSL_get_error(ssl.get(), n) != SSL_ERROR_WANT_READ) renegotiated = false;
      }
      renegotiated = renegotiated && SSL_get0_peer_certificate(ssl.get()) != nullptr &&
                     SSL_get_verify_result(ssl.get()) == X509_V_OK;
      if (!renegotiated) error = "renegotiation: " + Errors();

      std::string subject;
      if (X509* peer = SSL_get1_peer_certificate(ssl.get())) {
        char line[512];
        X509_NAME_oneline(X509_get_subject_name(peer), line, sizeof line);
        subject = line;
        X509_free(peer);
      }
      // Certificates the client sent besides its own.
      const STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl.get());
      const int chainLength = chain ? sk_X509_num(chain) : 0;
      const std::string body = std::string("cipher: ") + SSL_get_cipher_name(ssl.get()) +
                               "\nclient: " + subject +
                               "\nrenegotiated: " + (renegotiated ? "yes" : "no") +
                               "\nchain: " + std::to_string(chainLength) + "\n";
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                 body;
      if (renegotiated) SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size()));
      SSL_shutdown(ssl.get());
    }
    std::lock_guard<std::mutex> lock(context_->lock);
    context_->lastError = error;
  }
}

}  // namespace fiscal::httptest
