// Proxies, through a real tinyproxy on a loopback port: the configured proxy with and without
// basic authentication, the user's environment standing in when none is configured (for the
// stacks that read it), the bypass rules.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>

#include "tests/security/http/HttpFixture.h"
#include "tests/support/TinyproxyProcess.h"

namespace fiscal::httptest {
namespace {

using testsupport::TinyproxyProcess;

struct ProxyCase {
  const char* Name;
  TSSLHttpLib Lib;
  bool ProxyAsksPassword;  // tinyproxy with BasicAuth "loja" "s3nha"
  bool Configured;         // the facade's ProxyHost and ProxyPort name the proxy
  const char* User;        // facade's ProxyUser / ProxyPass
  const char* Pass;
  enum Env { NoEnv, EnvProxy, EnvProxyWithCredentials, EnvDeadProxy } Environment;
  const char* NoProxy;  // no_proxy, when not empty
  const char* Host;     // host of the service address
  bool ThroughProxy;    // the proxy was asked for a tunnel to the service
  int Status;           // HTTPResultCode (200: the exchange succeeded)
};
void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.Name; }

class ProxyRoute : public ::testing::TestWithParam<ProxyCase> {
 protected:
  static void SetUpTestSuite() { sim_ = std::make_unique<SimulatorProcess>(); }
  static void TearDownTestSuite() { sim_.reset(); }
  static inline std::unique_ptr<SimulatorProcess> sim_;
  NoProxyEnvironment env_;
  TestRootsFolder roots_;
  TDFeSSL ssl_;
};

TEST_P(ProxyRoute, TakesTheExpectedWay) {
  const ProxyCase& c = GetParam();
  const std::unique_ptr<TinyproxyProcess> proxy =
      c.ProxyAsksPassword ? std::make_unique<TinyproxyProcess>("loja", "s3nha")
                          : std::make_unique<TinyproxyProcess>();
  ConfigureFacade(ssl_, c.Lib);
  if (c.Configured) {
    ssl_.SetProxyHost(proxy->Host());
    ssl_.SetProxyPort(std::to_string(proxy->Port()));
  }
  ssl_.SetProxyUser(c.User);
  ssl_.SetProxyPass(c.Pass);

  std::optional<ScopedEnv> httpsProxy;
  std::optional<ScopedEnv> noProxy;
  switch (c.Environment) {
    case ProxyCase::NoEnv:
      break;
    case ProxyCase::EnvProxy:
      httpsProxy.emplace("https_proxy", proxy->Url());
      break;
    case ProxyCase::EnvProxyWithCredentials:
      httpsProxy.emplace("HTTPS_PROXY",
                         "http://loja:s3nha@127.0.0.1:" + std::to_string(proxy->Port()));
      break;
    case ProxyCase::EnvDeadProxy:
      httpsProxy.emplace("https_proxy", "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
      break;
  }
  if (*c.NoProxy) noProxy.emplace("no_proxy", c.NoProxy);

  const std::string url =
      std::string("https://") + c.Host + ":" + std::to_string(sim_->Port()) + "/echo";
  if (c.Status == 200) {
    EXPECT_EQ(ParseEcho(ssl_.Enviar("<a/>", url, kSoapAction)).Body, "<a/>") << proxy->Log();
  } else {
    const std::string msg = FailureOf([&] { ssl_.Enviar("<a/>", url, kSoapAction); });
    EXPECT_EQ(msg.rfind("Erro Interno: 0\r\nErro HTTP: " + std::to_string(c.Status), 0), 0u) << msg;
  }
  EXPECT_EQ(ssl_.HTTPResultCode(), c.Status);
  // A tunnel asked for the service, whether named by address or by name.
  const std::regex tunnel("CONNECT [^ ]+:" + std::to_string(sim_->Port()) + " ");
  const std::string log = proxy->Log();
  EXPECT_EQ(std::regex_search(log, tunnel), c.ThroughProxy) << log;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxyRoute,
    ::testing::Values(
        ProxyCase{"WinINetConfigured", httpWinINet, false, true, "", "", ProxyCase::NoEnv, "", "127.0.0.1", true, 200},
        ProxyCase{"WinHttpConfigured", httpWinHttp, false, true, "", "", ProxyCase::NoEnv, "", "127.0.0.1", true, 200},
        ProxyCase{"OpenSSLConfigured", httpOpenSSL, false, true, "", "", ProxyCase::NoEnv, "", "127.0.0.1", true, 200},
        ProxyCase{"IndyConfigured", httpIndy, false, true, "", "", ProxyCase::NoEnv, "", "127.0.0.1", true, 200},
        ProxyCase{"WinINetBasicAuth", httpWinINet, true, true, "loja", "s3nha", ProxyCase::NoEnv, "", "127.0.0.1", true, 200},
        ProxyCase{"OpenSSLBasicAuth", httpOpenSSL, true, true, "loja", "s3nha", ProxyCase::NoEnv, "", "127.0.0.1", true, 200},
        // The proxy's refusal is the answer: its status reaches the operator.
        ProxyCase{"WinINetWithoutCredentialsGets407", httpWinINet, true, true, "", "", ProxyCase::NoEnv, "", "127.0.0.1", true, 407},
        // tinyproxy answers a wrong password with 401.
        ProxyCase{"WinHttpWrongPasswordGetsTheProxysStatus", httpWinHttp, true, true, "loja", "errada", ProxyCase::NoEnv, "", "127.0.0.1", true, 401},
        ProxyCase{"IndyRefusalWithoutBodyIsStatusZero", httpIndy, true, true, "", "", ProxyCase::NoEnv, "", "127.0.0.1", true, 0},
        // With no proxy configured the user's environment stands in, for the stacks that read it.
        ProxyCase{"WinINetEnvironment", httpWinINet, false, false, "", "", ProxyCase::EnvProxy, "", "127.0.0.1", true, 200},
        ProxyCase{"IndyEnvironment", httpIndy, false, false, "", "", ProxyCase::EnvProxy, "", "127.0.0.1", true, 200},
        ProxyCase{"WinHttpEnvironmentWithCredentials", httpWinHttp, true, false, "", "", ProxyCase::EnvProxyWithCredentials, "", "127.0.0.1", true, 200},
        ProxyCase{"EnvironmentProxyWithFacadeCredentials", httpWinINet, true, false, "loja", "s3nha", ProxyCase::EnvProxy, "", "127.0.0.1", true, 200},
        ProxyCase{"OpenSSLIgnoresTheEnvironment", httpOpenSSL, false, false, "", "", ProxyCase::EnvProxy, "", "127.0.0.1", false, 200},
        ProxyCase{"NoProxyListBypassesTheEnvironment", httpWinINet, false, false, "", "", ProxyCase::EnvProxy, "localhost,127.0.0.1", "127.0.0.1", false, 200},
        ProxyCase{"ConfiguredProxyWinsOverTheEnvironment", httpWinINet, false, true, "", "", ProxyCase::EnvDeadProxy, "", "127.0.0.1", true, 200},
        // WinHTTP's session bypasses "localhost"; WinINet's does not.
        ProxyCase{"WinHttpBypassesLocalhost", httpWinHttp, false, true, "", "", ProxyCase::NoEnv, "", "localhost", false, 200},
        ProxyCase{"WinINetSendsLocalhostThroughTheProxy", httpWinINet, false, true, "", "", ProxyCase::NoEnv, "", "localhost", true, 200}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

TEST(ProxyFailure, ADeadConfiguredProxyIsAConnectionFailure) {
  NoProxyEnvironment env;
  TestRootsFolder roots;
  TDFeSSL ssl;
  ConfigureFacade(ssl, httpWinINet);
  ssl.SetProxyHost("127.0.0.1");
  ssl.SetProxyPort(std::to_string(UnusedLoopbackPort()));
  const std::string msg =
      FailureOf([&] { ssl.Enviar("<a/>", "https://127.0.0.1:9/ws", kSoapAction); });
  EXPECT_EQ(ssl.InternalErrorCode(), 12029);
  EXPECT_NE(msg.find("Erro: 12029 - Conexão com o Servidor falhou"), std::string::npos) << msg;
}

}  // namespace
}  // namespace fiscal::httptest
