#pragma once
// The local authority simulator (tools/sefaz-sim/sefaz_sim.py) as a child process of a test:
// HTTPS on 127.0.0.1 with the test PKI, client certificate required. Started by the constructor,
// stopped (and reaped, with anything it started) by the destructor.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace fiscal::testsupport {

struct SimulatorOptions {
  // Server certificate: <name>.pem and <name>.key of the test PKI ("server-untrusted" gives one
  // signed by untrusted-ca.pem).
  std::string serverCertificate = "server";
  // CA bundle that client certificates must chain to: a test PKI file name or an absolute path.
  std::string clientCa = "ca.pem";
  std::filesystem::path saveDir;     // every request kept as NNNN-soap.xml and NNNN-inutNFe.xml
  std::filesystem::path stateFile;   // voided ranges kept between runs (JSON)
  std::vector<int64_t> usedNumbers;  // numbers already used: voiding them gives 241
  bool verifySignature = false;      // xmlsec1 checks the signature (297 when it fails)
  bool schemaCheck = true;           // xmllint checks inutNFe against the authority's schema
  std::string answer;                // "CSTAT:xMotivo" answered to every valid request
  bool asciiTexts = false;           // answer texts without accents, as some authorities send
  bool tls12Only = false;
  std::vector<std::string> extraArguments;
};

class SimulatorProcess {
 public:
  // Throws std::runtime_error (with the simulator's log) when it does not come up within 20 s.
  explicit SimulatorProcess(const SimulatorOptions& options = {});
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  int Port() const { return port_; }
  pid_t Pid() const { return process_->Pid(); }
  std::string BaseUrl() const;                   // "https://127.0.0.1:<port>"
  std::string Url(std::string_view path) const;  // BaseUrl() + path ("/fault/500", "/echo", ...)
  std::string VoidingUrl() const;                // BaseUrl() + "/ws/NFeInutilizacao4"
  std::string Log() const;                       // what the simulator wrote on standard error
  // The NNNN-inutNFe.xml files of the save folder, oldest first (empty without saveDir).
  std::vector<std::filesystem::path> SavedRequests() const;
  void Stop();

 private:
  SimulatorOptions options_;
  TempDir scratch_{"inut-sim"};
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace fiscal::testsupport
