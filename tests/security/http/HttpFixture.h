#pragma once
// What the HTTP back-end tests share: a facade set up as the program sets it (OpenSSL certificate
// back-end, the test client certificate, the chosen HTTP selector), a trusted-roots folder that
// holds only the test CA, an environment without proxy variables, and readers for the
// simulator's /echo and /tls-info answers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "security/DFeSSL.h"
#include "security/HttpCurl.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

namespace fiscal::httptest {

using testsupport::ScopedEnv;
using testsupport::SimulatorOptions;
using testsupport::SimulatorProcess;
using testsupport::TempDir;

// A SOAP 1.2 voiding envelope the simulator answers with a retInutNFe (a schema rejection).
inline const std::string kEnvelope =
    "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
    "<nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeInutilizacao4\">"
    "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"/></nfeDadosMsg>"
    "</soap12:Body></soap12:Envelope>";

inline const std::string kSoapAction =
    "http://www.portalfiscal.inf.br/nfe/wsdl/NFeInutilizacao4/nfeInutilizacaoNF";

inline std::string PfxPassword() {
  std::string p = testsupport::ReadFileBytes(testsupport::TestPkiFile("pfx-password.txt"));
  while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
  return p;
}

// The request as the simulator's /echo saw it: request line, header lines in order, body.
struct EchoedRequest {
  std::string RequestLine;
  std::vector<std::string> Headers;
  std::string Body;

  std::optional<std::string> Header(const std::string& name) const {
    for (const auto& line : Headers) {
      const auto colon = line.find(':');
      if (colon != std::string::npos && line.substr(0, colon) == name)
        return line.substr(colon + 2);
    }
    return std::nullopt;
  }
};

inline EchoedRequest ParseEcho(const std::string& answer) {
  EchoedRequest r;
  const auto end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  r.Body = answer.substr(end + 4);
  std::size_t from = 0;
  bool first = true;
  while (from < end) {
    auto eol = answer.find("\r\n", from);
    if (eol == std::string::npos || eol > end) eol = end;
    const std::string line = answer.substr(from, eol - from);
    if (first)
      r.RequestLine = line;
    else
      r.Headers.push_back(line);
    first = false;
    from = eol + 2;
  }
  return r;
}

// "key: value" lines of /tls-info.
inline std::map<std::string, std::string> ParseTlsInfo(const std::string& answer) {
  std::map<std::string, std::string> out;
  std::size_t from = 0;
  while (from < answer.size()) {
    auto eol = answer.find('\n', from);
    if (eol == std::string::npos) eol = answer.size();
    const std::string line = answer.substr(from, eol - from);
    const auto colon = line.find(": ");
    if (colon != std::string::npos)
      out[line.substr(0, colon)] = line.substr(colon + 2);
    else if (!line.empty() && line.back() == ':')
      out[line.substr(0, line.size() - 1)] = "";
    from = eol + 1;
  }
  return out;
}

// Environment of a shop without proxy settings, whatever the machine running the tests has.
class NoProxyEnvironment {
 private:
  ScopedEnv a_{"https_proxy", std::nullopt};
  ScopedEnv b_{"HTTPS_PROXY", std::nullopt};
  ScopedEnv c_{"http_proxy", std::nullopt};
  ScopedEnv d_{"HTTP_PROXY", std::nullopt};
  ScopedEnv e_{"all_proxy", std::nullopt};
  ScopedEnv f_{"ALL_PROXY", std::nullopt};
  ScopedEnv g_{"no_proxy", std::nullopt};
  ScopedEnv h_{"NO_PROXY", std::nullopt};
};

// Roots folder holding the test CA only, in place for the life of the object.
class TestRootsFolder {
 public:
  explicit TestRootsFolder(const std::vector<std::string>& pkiFiles = {"ca.pem"}) {
    for (const auto& name : pkiFiles)
      folder_.Write(name, testsupport::ReadFileBytes(testsupport::TestPkiFile(name)));
    TDFeHttpCurl::SetPastaCertificadosRaiz(folder_.Path().string());
  }
  ~TestRootsFolder() { TDFeHttpCurl::SetPastaCertificadosRaiz(""); }
  TestRootsFolder(const TestRootsFolder&) = delete;
  TestRootsFolder& operator=(const TestRootsFolder&) = delete;
  const TempDir& Folder() const { return folder_; }

 private:
  TempDir folder_{"inut-roots"};
};

// A table-driven test with its own facade, in an environment without proxy and with the test CA
// as the only extra root.
template <class Param>
class FacadeTest : public ::testing::TestWithParam<Param> {
 protected:
  NoProxyEnvironment env_;
  TestRootsFolder roots_;
  TDFeSSL ssl_;
};

// A facade as the program configures it, with the test client certificate.
inline void ConfigureFacade(TDFeSSL& ssl, TSSLHttpLib lib, const std::string& pfx = "client.pfx") {
  ssl.SetSSLCryptLib(cryOpenSSL);
  ssl.SetArquivoPFX(testsupport::TestPkiFile(pfx).string());
  ssl.SetSenha(PfxPassword());
  ssl.SetSSLHttpLib(lib);
  ssl.SetTimeOut(5000);
}

// Runs f and gives back the message of the EFiscalDFeException it raised (fails the test when
// it raises nothing).
template <class F>
std::string FailureOf(F&& f) {
  try {
    f();
  } catch (const EFiscalDFeException& e) {
    return e.what();
  }
  ADD_FAILURE() << "no EFiscalDFeException was raised";
  return {};
}

inline std::string SelectorName(TSSLHttpLib lib) {
  switch (lib) {
    case httpWinINet:
      return "WinINet";
    case httpWinHttp:
      return "WinHttp";
    case httpOpenSSL:
      return "OpenSSL";
    case httpIndy:
      return "Indy";
    default:
      return "None";
  }
}

// A loopback port that was just bound and released: nobody listens there.
inline int UnusedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    ADD_FAILURE() << "no loopback port";
    return 0;
  }
  close(fd);
  return ntohs(addr.sin_port);
}

using Clock = std::chrono::steady_clock;

// The simulator writes its log line after its answer has gone out: wait a little for it.
inline bool LogShows(const SimulatorProcess& sim, const std::string& text) {
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (sim.Log().find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace fiscal::httptest
