#pragma once
// Debian's tinyproxy as a child process of a test: an HTTP proxy on a free loopback port, with
// or without basic authentication, logging every request to a file the test can read.
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace fiscal::testsupport {

class TinyproxyProcess {
 public:
  // Without a user the proxy asks for no authentication. User and password must be free of
  // blanks and quotes (std::invalid_argument otherwise). Throws std::runtime_error when the proxy
  // does not accept connections within 10 s.
  explicit TinyproxyProcess(std::string user = {}, std::string password = {});
  ~TinyproxyProcess();
  TinyproxyProcess(const TinyproxyProcess&) = delete;
  TinyproxyProcess& operator=(const TinyproxyProcess&) = delete;

  std::string Host() const { return "127.0.0.1"; }
  int Port() const { return port_; }
  pid_t Pid() const { return process_->Pid(); }
  std::string Url() const;  // "http://127.0.0.1:<port>"
  std::string Log() const;
  // Tunnels asked of the proxy for 127.0.0.1:<port> (CONNECT requests, accepted or not).
  int ConnectRequestsTo(int port) const;
  // Connections the proxy actually opened to a server (after authentication, when asked).
  int EstablishedConnections() const;
  void Stop();

 private:
  bool Start(const std::string& user, const std::string& password);

  TempDir scratch_{"inut-proxy"};
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace fiscal::testsupport
