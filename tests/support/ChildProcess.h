#pragma once
// Programs started by tests: long-running servers (ChildProcess) and one-shot runs (RunProgram).
// Every child runs in its own process group and gets SIGTERM when the thread that started it
// ends (normally the test's main thread, so a crashing test leaves nothing behind); every wait is
// bounded.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fiscal::testsupport {

class ChildProcess {
 public:
  // Starts argv (argv[0] an absolute path or a name looked up on PATH) with standard input from
  // /dev/null, standard output into a pipe read by ReadLine, and standard error appended to
  // stderrFile. Throws std::runtime_error when the program cannot be found or started.
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& stderrFile);
  ~ChildProcess();  // Stop()
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // One line of the child's standard output without its line end; nullopt when none arrives
  // within the timeout or the output ends.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // SIGTERM to the whole process group, up to `grace` for it to end, then SIGKILL. Returns the
  // exit status as RunProgram reports it (128 + signal when killed); repeated calls return it
  // again.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  bool Exited() const;

  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

struct ProgramResult {
  int exitCode = -1;  // 128 + signal number when the program was killed
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs argv to its end, with standard input from /dev/null, collecting both outputs; a program
// still running at the timeout is killed (with its process group) and reported as timedOut.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The absolute path of a program name found on PATH (a name with "/" is returned unchanged);
// empty when not found.
std::string FindProgram(const std::string& name);

}  // namespace fiscal::testsupport
