#pragma once
// A TLS server on 127.0.0.1 that behaves like the authority's IIS hosts: TLS 1.2 only, CBC cipher
// suites only, no client certificate asked in the first handshake; once the request has arrived
// it asks for the certificate through a renegotiation (HelloRequest), then answers with what it
// saw: "cipher: <suite>\nclient: <subject>\nrenegotiated: yes|no\nchain: <number of
// certificates sent besides the client's own>\n". One connection at a time, every wait bounded.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace fiscal::httptest {

class RenegotiatingServer {
 public:
  // Certificates of the test PKI: server.pem/.key, clients checked against ca.pem.
  RenegotiatingServer();
  ~RenegotiatingServer();
  RenegotiatingServer(const RenegotiatingServer&) = delete;
  RenegotiatingServer& operator=(const RenegotiatingServer&) = delete;

  int Port() const { return port_; }
  std::string Url() const { return "https://localhost:" + std::to_string(port_) + "/ws"; }
  // What went wrong on the server side of the last connection, for test diagnostics.
  std::string LastError() const;

 private:
  struct Context;
  void Serve();

  std::unique_ptr<Context> context_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace fiscal::httptest
