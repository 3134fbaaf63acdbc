/*
 * Starts the Python authority simulator with arguments built from SimulatorOptions and learns its
 * port from the first line of its standard output, "PORT <n>". Standard error goes to a log in a
 * private scratch folder, which Log reads back; the URL helpers build on the stored port, and
 * SavedRequests lists what the simulator kept in the save folder. Stopping and reaping are left to
 * ChildProcess.
 */
#include "tests/support/SimulatorProcess.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "tests/support/TestPki.h"

namespace fiscal::testsupport {

namespace {

// Bound on the wait for the "PORT" line.
constexpr auto kStartTimeout = std::chrono::seconds(20);

std::string PkiPath(const std::string& name) {
  // Absolute paths are used as given; other names go through TestPkiFile, which throws naming the
  // missing file before any process starts.
  return name.starts_with('/') ? name : TestPkiFile(name).string();
}

}  // namespace

SimulatorProcess::SimulatorProcess(const SimulatorOptions& options) : options_(options) {
  // One certificate name yields two files: <name>.pem and <name>.key.
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   INUT_SOURCE_DIR "/tools/sefaz-sim/sefaz_sim.py",
                                   "--cert",
                                   PkiPath(options.serverCertificate + ".pem"),
                                   "--key",
                                   PkiPath(options.serverCertificate + ".key"),
                                   "--ca",
                                   PkiPath(options.clientCa)};
  if (!options.saveDir.empty()) argv.insert(argv.end(), {"--save-dir", options.saveDir.string()});
  if (!options.stateFile.empty()) argv.insert(argv.end(), {"--state", options.stateFile.string()});
  if (!options.usedNumbers.empty()) {
    std::string list;
    // {5, 7, 9} becomes "5,7,9".
    for (auto n : options.usedNumbers) list += (list.empty() ? "" : ",") + std::to_string(n);
    argv.insert(argv.end(), {"--used", list});
  }
  if (options.verifySignature) argv.push_back("--verify-signature");
  if (!options.schemaCheck) argv.push_back("--no-schema");
  if (!options.answer.empty()) argv.insert(argv.end(), {"--answer", options.answer});
  if (options.asciiTexts) argv.push_back("--ascii");
  if (options.tls12Only) argv.push_back("--tls12-only");
  // Extra arguments come last, after all the ones derived from options.
  argv.insert(argv.end(), options.extraArguments.begin(), options.extraArguments.end());

  // scratch_ is declared before process_, so the folder exists here and outlives the process it
  // logs for.
  process_ = std::make_unique<ChildProcess>(argv, scratch_ / "simulator.log");
  const auto line = process_->ReadLine(kStartTimeout);
  if (!line || !line->starts_with("PORT ")) {
    // Stopped before reading the log so it holds everything the simulator wrote up to its end.
    process_->Stop();
    throw std::runtime_error("the authority simulator did not start:\n" + Log());
  }
  // The text after "PORT ": "PORT 43121" gives 43121; std::stoi throws when it is not a number.
  port_ = std::stoi(line->substr(5));
}

SimulatorProcess::~SimulatorProcess() { Stop(); }

void SimulatorProcess::Stop() {
  if (process_) process_->Stop();
}

std::string SimulatorProcess::BaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::string SimulatorProcess::Url(std::string_view path) const {
  return BaseUrl() + std::string(path);
}

std::string SimulatorProcess::VoidingUrl() const { return Url("/ws/NFeInutilizacao4"); }

std::string SimulatorProcess::Log() const {
  try {
    return ReadFileBytes(scratch_ / "simulator.log");
  } catch (const std::runtime_error&) {
    // Empty while the log file does not exist.
    return {};
  }
}

std::vector<std::filesystem::path> SimulatorProcess::SavedRequests() const {
  std::vector<std::filesystem::path> files;
  // Empty without saveDir or before the simulator has created the folder.
  if (options_.saveDir.empty() || !std::filesystem::is_directory(options_.saveDir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(options_.saveDir)) {
    if (entry.path().filename().string().ends_with("-inutNFe.xml")) files.push_back(entry.path());
  }
  // The zero-padded number prefix makes name order the order of arrival, e.g. 0002 before 0010.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace fiscal::testsupport
