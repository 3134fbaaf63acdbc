/*
 * Runs tinyproxy as a child process for tests. The constructor checks the credentials, then Start
 * picks a loopback port that was free a moment ago, writes a configuration naming that port and a
 * log file in the scratch folder, launches the proxy and polls the port until it accepts a
 * connection. A failed start is retried with a fresh port, up to five times. Afterwards a test
 * reads the proxy's log and error output through Log, and ConnectRequestsTo and
 * EstablishedConnections count known phrases in that text. Stop, which the destructor also runs,
 * ends the child if one was started.
 */
#include "tests/support/TinyproxyProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <stdexcept>
#include <thread>

namespace fiscal::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Owns a socket descriptor.
struct Socket {
  // Opened when the struct is built. A failed socket call leaves fd negative; every user checks
  // for that, and the destructor skips the close.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A loopback port that was free a moment ago (tinyproxy needs the number in its configuration).
int FreeLoopbackPort() {
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reports. The
  // socket closes on return, so tinyproxy can bind the same number.
  Socket s;
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  if (s.fd < 0 || bind(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  return ntohs(addr.sin_port);
}

bool Accepts(int port) {
  Socket s;
  sockaddr_in addr = Loopback(port);
  // A completed connect means something listens on the port. The probe socket is closed again at
  // once.
  return s.fd >= 0 && connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

int CountOccurrences(const std::string& text, const std::string& what) {
  int count = 0;
  // Each search restarts one byte after the last match, so overlapping matches are counted too.
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

TinyproxyProcess::TinyproxyProcess(std::string user, std::string password) {
  // Both go into tinyproxy's configuration line "BasicAuth user password".
  for (const auto& word : {user, password}) {
    // A blank would split the "BasicAuth user password" line, and a quote or '#' would change how
    // the line is read.
    if (word.find_first_of(" \t\r\n\"#") != std::string::npos) {
      throw std::invalid_argument("tinyproxy credentials cannot hold blanks, quotes or '#'");
    }
  }
  // This is true when exactly one of the two is empty.
  if (user.empty() != password.empty()) {
    throw std::invalid_argument("tinyproxy needs both user and password, or neither");
  }
  // The port is chosen before tinyproxy binds it: another process may take it in between, so a
  // few attempts are made.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Start(user, password)) return;
  }
  throw std::runtime_error("tinyproxy did not start:\n" + Log());
}

bool TinyproxyProcess::Start(const std::string& user, const std::string& password) {
  port_ = FreeLoopbackPort();
  // Each attempt writes the configuration again, because the port in it changes.
  std::string config = "Port " + std::to_string(port_) +
                       "\n"
                       "Listen 127.0.0.1\n"
                       "Timeout 30\n"
                       "MaxClients 20\n"
                       "DisableViaHeader Yes\n"
                       "LogLevel Info\n"
                       "LogFile \"" +
                       (scratch_ / "tinyproxy.log").string() + "\"\n";
  if (!user.empty()) config += "BasicAuth " + user + " " + password + "\n";
  const auto configFile = scratch_.Write("tinyproxy.conf", config);

  // With -d, tinyproxy stays in the foreground, so the child process is the proxy itself. Its
  // stderr goes to tinyproxy.err, which Log also reads.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"tinyproxy", "-d", "-c", configFile.string()},
      scratch_ / "tinyproxy.err");
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Polls every 20 ms for up to 10 s, and stops early when the child exits, for instance after
  // losing the port race.
  while (Clock::now() < deadline && process_->Running()) {
    if (Accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The child is stopped before the constructor retries, so a half-started proxy does not linger.
  process_->Stop();
  return false;
}

TinyproxyProcess::~TinyproxyProcess() { Stop(); }

void TinyproxyProcess::Stop() {
  if (process_) process_->Stop();
}

std::string TinyproxyProcess::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TinyproxyProcess::Log() const {
  std::string text;
  for (const char* name : {"tinyproxy.log", "tinyproxy.err"}) {
    try {
      // A file whose read throws std::runtime_error adds nothing, and the other file is still
      // read.
      text += scratch_.Read(name);
    } catch (const std::runtime_error&) {
    }
  }
  return text;
}

int TinyproxyProcess::ConnectRequestsTo(int port) const {
  // The trailing blank keeps a request to port 8080 from also counting when the port asked for is
  // 80.
  return CountOccurrences(Log(), ": CONNECT 127.0.0.1:" + std::to_string(port) + " ");
}

int TinyproxyProcess::EstablishedConnections() const {
  return CountOccurrences(Log(), "Established connection to host");
}

}  // namespace fiscal::testsupport
