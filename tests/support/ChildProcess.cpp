/*
 * Starts programs in their own process groups and waits on them against deadlines. Spawn forks and
 * execs with the given output descriptors; ChildProcess keeps a long-running child whose standard
 * output ReadLine consumes through a line buffer, while RunProgram drains both pipes with poll
 * until end of output or the deadline. Both finish through KillGroupAndReap, which kills the whole
 * group with SIGKILL and then reaps the leader. Until that point LeaderExited only peeks with
 * WNOWAIT, so the leader stays a zombie and its pid, which is also the group id, cannot be reused
 * while the group may still be signalled. Stop stores the status in status_, so later calls and
 * the destructor return it without waiting again.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fiscal::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor.
class Fd {
 public:
  // Move-only: the user-declared move constructor removes the implicit copies, so each descriptor
  // is closed exactly once.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read, write;
};

Pipe MakePipe() {
  int fds[2];
  // Both ends are close-on-exec so other children started meanwhile do not inherit them; the dup2
  // copies onto 0-2 in Spawn drop that flag.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  }
  Pipe p;
  p.read = Fd(fds[0]);
  p.write = Fd(fds[1]);
  return p;
}

int StatusToExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  // Any other status (stopped or continued) maps to -1.
  return -1;
}

// Forks and execs argv; the child's outputs go to the descriptors given (-1: /dev/null).
// Only async-signal-safe calls happen between fork and exec.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, int errFd) {
  // Lookup and argument building happen before fork, so failures are exceptions in the parent and
  // the child does not allocate.
  if (argv.empty()) throw std::runtime_error("no program to run");
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) throw std::runtime_error("program not found: " + argv[0]);
  std::vector<char*> args;
  // The pointers refer into argv's strings, which outlive the execv in the child.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + strerror(errno));
  if (pid == 0) {
    // A group of its own lets KillGroup reach everything the child starts.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the death signal would never come; a changed
    // parent pid reveals that case.
    if (getppid() != parent) _exit(127);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(outFd >= 0 ? outFd : devNull, 1);
    dup2(errFd >= 0 ? errFd : devNull, 2);
    // Closes every descriptor above 2 in the child, including the original pipe ends and devNull,
    // so only the standard streams keep the parent's pipes open.
    close_range(3, ~0U, 0);
    execv(program.c_str(), args.data());
    // Reached only when execv fails; 127 then becomes the exit code the parent sees, and _exit
    // skips the parent's atexit handlers and stream buffers.
    _exit(127);
  }
  // Done in the parent too so that the group exists before any KillGroup issued right after Spawn
  // returns.
  setpgid(pid, pid);  // also done by the child: whichever runs first wins the race
  return pid;
}

void KillGroup(pid_t pid, int sig) {
  // When signalling the group fails, the single pid is signalled instead.
  if (kill(-pid, sig) != 0) kill(pid, sig);
}

// True once the group leader has ended; it is left unreaped, so that its pid (and with it the
// group id) cannot be given to another process while we may still signal the group.
bool LeaderExited(pid_t pid) {
  // Zeroed so that si_pid stays 0 when WNOHANG finds the child still running.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    // EINTR gives false and the caller simply polls again; ECHILD and other errors count as ended.
    return errno != EINTR;  // not our child any more
  }
  return info.si_pid == pid;
}

bool WaitForExit(pid_t pid, Clock::time_point deadline) {
  // Polls every 10 ms; false means the leader was still running at the deadline.
  while (!LeaderExited(pid)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Ends whatever is left of the child's process group (helpers it started, or the child itself)
// and collects the child's exit status.
int KillGroupAndReap(pid_t pid) {
  // Sent even when the leader has already ended, to stop any members left in its group; a
  // SIGKILLed leader ends, so the blocking waitpid below returns.
  KillGroup(pid, SIGKILL);
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // -1 when waitpid fails, e.g. because the child was already reaped.
  return r == pid ? StatusToExitCode(status) : -1;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  // Without PATH a default list is searched.
  std::istringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current folder: with PATH "/a::/usr/bin", "curl" tries
    // /a/curl, ./curl, then /usr/bin/curl, and the first executable one wins.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& stderrFile) {
  Pipe out = MakePipe();
  // Appending lets several runs share one log file.
  Fd err(open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (err.Get() < 0) {
    throw std::runtime_error("cannot open " + stderrFile.string() + ": " + strerror(errno));
  }
  // Fd closes out.write and err when the constructor returns, and on a throw; the parent must not
  // keep the write end, or ReadLine would never see end of output.
  pid_ = Spawn(argv, out.write.Get(), err.Get());
  // The read end outlives the constructor and is closed by the destructor.
  stdout_ = out.read.Release();
}

ChildProcess::~ChildProcess() {
  Stop();
  if (stdout_ >= 0) close(stdout_);
}

bool ChildProcess::Exited() const { return pid_ > 0 && LeaderExited(pid_); }

// status_ is tested first because once Stop has reaped the child, its pid is no longer ours to
// query.
bool ChildProcess::Running() { return pid_ > 0 && !status_ && !Exited(); }

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // Bytes after the newline stay in pending_ for the next call; a trailing '\r' is dropped so
    // CRLF lines come back the same.
    if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Recomputed on every pass, so several partial reads together still stay within one timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || stdout_ < 0) return std::nullopt;
    pollfd p{stdout_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = read(stdout_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of output or a read error ends the wait; a last line without '\n' stays in pending_ and
    // is not returned.
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
  // -1 when there is no child to stop.
  if (pid_ <= 0) return -1;
  if (!status_) {
    // An already ended leader gets no SIGTERM, but the group is still killed and the leader reaped
    // below.
    if (!Exited()) {
      KillGroup(pid_, SIGTERM);
      // The result is not needed: whatever is still running after the grace period gets SIGKILL in
      // KillGroupAndReap.
      WaitForExit(pid_, Clock::now() + grace);
    }
    status_ = KillGroupAndReap(pid_);
  }
  return *status_;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  Pipe out = MakePipe();
  Pipe err = MakePipe();
  const pid_t pid = Spawn(argv, out.write.Get(), err.write.Get());
  // The parent drops its write ends at once; otherwise read would never return 0 and the loop
  // would run until the deadline.
  out.write.Reset();
  err.write.Reset();

  ProgramResult result;
  const auto deadline = Clock::now() + timeout;
  // poll ignores entries with a negative fd, so setting fd to -1 takes a finished stream out of
  // the loop.
  pollfd fds[2] = {{out.read.Get(), POLLIN, 0}, {err.read.Get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // When the writer closes, revents is set (POLLHUP) and read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Both outputs may close before the program ends; the remaining wait is bounded as well.
  if (!result.timedOut && !WaitForExit(pid, deadline)) result.timedOut = true;
  // After a time-out this call is what kills the program, so a leader still running reports 128 +
  // 9.
  result.exitCode = KillGroupAndReap(pid);
  return result;
}

}  // namespace fiscal::testsupport
