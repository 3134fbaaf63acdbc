// The test-support library against real processes: the authority simulator reached by curl with
// the test PKI, tinyproxy in front of it, and the process, folder and environment helpers.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/TinyproxyProcess.h"

using namespace fiscal::testsupport;

namespace {

// Ended, or a zombie left for init to collect.
bool ProcessGone(pid_t pid) {
  // Signal 0 only probes for the pid; ESRCH means no such process, while any other refusal such as
  // EPERM counts as still present.
  if (kill(pid, 0) != 0) return errno == ESRCH;
  try {
    // An ended but unreaped process still answers kill, so its state letter in /proc decides.
    const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may itself contain ')', so the last one is used; the state
    // follows it after one space, e.g. "123 (sleep) Z 1 ..." gives close 10 and stat[12] == 'Z'.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
  } catch (const std::runtime_error&) {
    // The stat file vanishing between kill and read means the process was reaped in between.
    return true;
  }
}

// A signalled process may take a moment to end: wait for it, boundedly.
bool GoneWithin(pid_t pid, std::chrono::milliseconds limit) {
  // The check runs before the deadline test, so a process already gone gives true even with a zero
  // limit; otherwise it polls every 10 ms.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ProcessGone(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Builds a curl command that trusts only the test CA and is capped at 20 s, below RunProgram's
// default 60 s, so a hung server fails the run instead of the wait; extra arguments come last,
// usually ending with the URL.
std::vector<std::string> Curl(std::vector<std::string> extra, bool withClientCertificate = true) {
  std::vector<std::string> argv = {"curl", "-sS",      "--max-time",
                                   "20",   "--cacert", TestPkiFile("ca.pem").string()};
  // Leaving out the client certificate lets a test check that the simulator refuses such clients.
  if (withClientCertificate) {
    argv.insert(argv.end(), {"--cert", TestPkiFile("client.pem").string(), "--key",
                             TestPkiFile("client.key").string()});
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// A SOAP 1.2 envelope with an unsigned inutNFe, posted to the voiding endpoint to exercise the
// save folder.
const char* const kUnsignedEnvelope =
    "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
    "<nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeInutilizacao4\">"
    "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><infInut Id=\"ID1\"/>"
    "</inutNFe></nfeDadosMsg></soap12:Body></soap12:Envelope>";

}  // namespace

TEST(SimulatorProcess, ServesClientsThatPresentTheTestCertificate) {
  SimulatorProcess sim;
  EXPECT_EQ(sim.BaseUrl(), "https://127.0.0.1:" + std::to_string(sim.Port()));
  EXPECT_EQ(sim.VoidingUrl(), sim.BaseUrl() + "/ws/NFeInutilizacao4");

  // /echo answers with the request as received, so the reply starts with the request line and ends
  // with the body after the blank line.
  const auto echo = RunProgram(Curl({"--data-binary", "corpo", sim.Url("/echo")}));
  ASSERT_EQ(echo.exitCode, 0) << echo.err << sim.Log();
  EXPECT_TRUE(echo.out.starts_with("POST /echo HTTP/1.1\r\n")) << echo.out;
  EXPECT_TRUE(echo.out.ends_with("\r\n\r\ncorpo")) << echo.out;

  const auto refused = RunProgram(Curl({sim.Url("/echo")}, false));
  EXPECT_NE(refused.exitCode, 0);
  // The log is read after curl has returned, so the simulator has already written the handshake
  // failure.
  EXPECT_NE(sim.Log().find("TLS handshake failed"), std::string::npos) << sim.Log();
}

TEST(SimulatorProcess, KeepsEveryVoidingRequestInTheSaveFolder) {
  TempDir dir;
  SimulatorOptions options;
  // The folder does not exist yet; the simulator is given the path only.
  options.saveDir = dir / "recebidos";
  SimulatorProcess sim(options);
  const auto answer = RunProgram(Curl({"-H", "Content-Type: application/soap+xml; charset=utf-8",
                                       "--data-binary", kUnsignedEnvelope, sim.VoidingUrl()}));
  ASSERT_EQ(answer.exitCode, 0) << answer.err;
  EXPECT_NE(answer.out.find("<cStat>215</cStat>"), std::string::npos) << answer.out;

  const auto saved = sim.SavedRequests();
  // SavedRequests keeps only the -inutNFe.xml files, so the matching soap file is not counted.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].filename(), "0001-inutNFe.xml");
  // The saved file holds the inutNFe element alone, not the envelope around it.
  EXPECT_TRUE(ReadFileBytes(saved[0]).starts_with("<inutNFe xmlns="));
}

TEST(SimulatorProcess, StopEndsTheProcessAndAMissingCertificateIsNamed) {
  pid_t pid;
  {
    SimulatorProcess sim;
    // The pid is taken before Stop; the destructor's second Stop only returns the stored status.
    pid = sim.Pid();
    sim.Stop();
    EXPECT_TRUE(GoneWithin(pid, std::chrono::seconds(5)));
  }
  SimulatorOptions options;
  // PkiPath looks up "no-such-server.pem" before any process starts, so the constructor throws and
  // the message names that file.
  options.serverCertificate = "no-such-server";
  try {
    SimulatorProcess sim(options);
    ADD_FAILURE() << "started without its certificate";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-server.pem"), std::string::npos) << e.what();
  }
}

TEST(TinyproxyProcess, TunnelsToTheSimulatorAndLogsIt) {
  SimulatorProcess sim;
  TinyproxyProcess proxy;
  EXPECT_EQ(proxy.Url(), "http://127.0.0.1:" + std::to_string(proxy.Port()));
  // curl asks the proxy for a CONNECT tunnel and does TLS through it to the simulator, so
  // /tls-info still sees the client certificate.
  const auto through = RunProgram(Curl({"-x", proxy.Url(), sim.Url("/tls-info")}));
  ASSERT_EQ(through.exitCode, 0) << through.err << proxy.Log();
  EXPECT_NE(through.out.find("client-subject:"), std::string::npos);
  EXPECT_EQ(proxy.ConnectRequestsTo(sim.Port()), 1) << proxy.Log();
  EXPECT_EQ(proxy.EstablishedConnections(), 1) << proxy.Log();
}

TEST(TinyproxyProcess, WithBasicAuthenticationOnlyTheRightCredentialsPass) {
  SimulatorProcess sim;
  TinyproxyProcess proxy("fiscal", "senha-do-proxy");
  const struct {
    const char* name;
    std::vector<std::string> credentials;
    bool passes;
  } cases[] = {
      {"none", {}, false},
      {"wrong password", {"--proxy-user", "fiscal:errada"}, false},
      {"right", {"--proxy-user", "fiscal:senha-do-proxy"}, true},
  };
  // Counted after every case, so a refused case that still got a tunnel shows up at once.
  int established = 0;
  for (const auto& c : cases) {
    auto args = c.credentials;
    args.insert(args.end(), {"-x", proxy.Url(), sim.Url("/echo")});
    const auto result = RunProgram(Curl(args));
    EXPECT_EQ(result.exitCode == 0, c.passes) << c.name << ": " << result.err;
    established += c.passes ? 1 : 0;
    EXPECT_EQ(proxy.EstablishedConnections(), established) << c.name << "\n" << proxy.Log();
  }
  // Every case sends a CONNECT, refused ones included, hence 3.
  EXPECT_EQ(proxy.ConnectRequestsTo(sim.Port()), 3) << proxy.Log();
}

TEST(ChildProcess, StopEndsTheWholeProcessGroup) {
  TempDir dir;
  pid_t child, grandchild;
  {
    // The shell prints the background sleep's pid and waits; the sleep is in the same process
    // group, so Stop must reach it too.
    ChildProcess process({"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, dir / "err.txt");
    child = process.Pid();
    const auto line = process.ReadLine(std::chrono::seconds(10));
    ASSERT_TRUE(line.has_value());
    grandchild = std::stoi(*line);
    EXPECT_TRUE(process.Running());
    // SIGTERM ends the shell, and StatusToExitCode reports 128 + 15.
    EXPECT_EQ(process.Stop(), 128 + SIGTERM);
    EXPECT_FALSE(process.Running());
  }
  EXPECT_TRUE(GoneWithin(child, std::chrono::seconds(5)));
  // The grandchild is reparented once the shell is reaped, which is why ProcessGone also accepts a
  // zombie.
  EXPECT_TRUE(GoneWithin(grandchild, std::chrono::seconds(5)));
}

TEST(RunProgram, CollectsOutputsAndExitCodeAndBoundsTheWait) {
  const auto done = RunProgram({"/bin/sh", "-c", "echo saida; echo erro >&2; exit 3"});
  EXPECT_EQ(done.exitCode, 3);
  EXPECT_FALSE(done.timedOut);
  EXPECT_EQ(done.out, "saida\n");
  EXPECT_EQ(done.err, "erro\n");

  // The background sleep keeps the outputs open: the time-out still ends the wait.
  const auto hung =
      RunProgram({"/bin/sh", "-c", "sleep 30 & exec sleep 30"}, std::chrono::milliseconds(300));
  EXPECT_TRUE(hung.timedOut);
  // At the time-out KillGroupAndReap sends SIGKILL to the group: 128 + 9.
  EXPECT_EQ(hung.exitCode, 128 + SIGKILL);

  // FindProgram finds nothing, so Spawn throws before forking.
  EXPECT_THROW(RunProgram({"no-such-program-here"}), std::runtime_error);
}

TEST(TempDir, IsFreshAndRemovedWithEverythingInIt) {
  std::filesystem::path path;
  {
    TempDir dir("inut-selftest");
    path = dir.Path();
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(std::filesystem::is_empty(path));
    // std::string(ptr, 3) keeps the NUL byte, which Write and Read must carry unchanged.
    const auto file = dir.Write("a/b/c.xml", std::string("x\0y", 3));
    EXPECT_EQ(file, path / "a/b/c.xml");
    EXPECT_EQ(dir.Read("a/b/c.xml"), std::string("x\0y", 3));
    // mkdtemp fills in a different suffix for the same prefix.
    TempDir other("inut-selftest");
    EXPECT_NE(other.Path(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THROW(ReadFileBytes(path / "a/b/c.xml"), std::runtime_error);
}

TEST(ScopedEnv, SetsOrRemovesAndRestores) {
  ::setenv("INUT_SELFTEST_VAR", "antes", 1);
  {
    ScopedEnv set("INUT_SELFTEST_VAR", "durante");
    EXPECT_STREQ(getenv("INUT_SELFTEST_VAR"), "durante");
    {
      // Nested objects restore in reverse order: the inner one brings back "durante", the outer
      // one "antes".
      ScopedEnv unset("INUT_SELFTEST_VAR", std::nullopt);
      EXPECT_EQ(getenv("INUT_SELFTEST_VAR"), nullptr);
    }
    EXPECT_STREQ(getenv("INUT_SELFTEST_VAR"), "durante");
  }
  EXPECT_STREQ(getenv("INUT_SELFTEST_VAR"), "antes");
  ::unsetenv("INUT_SELFTEST_VAR");
  {
    // An empty value sets the variable, unlike std::nullopt, and the destructor removes it again
    // because it was absent before.
    ScopedEnv set("INUT_SELFTEST_VAR", "");
    EXPECT_STREQ(getenv("INUT_SELFTEST_VAR"), "");
  }
  EXPECT_EQ(getenv("INUT_SELFTEST_VAR"), nullptr);
}
