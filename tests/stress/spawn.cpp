// Thread-safe process runner for the stress tests (see spawn.h).
#include "tests/stress/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "tests/support/execargs.h"

namespace {

std::string ReadAll(int fd) {
  std::string s;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.append(buf, size_t(n));
    at += n;
  }
  return s;
}

// The "NAME=value" entries as names and values; an entry without '=' is
// ignored, a later entry replaces an earlier one of the same name.
std::map<std::string, std::string> EnvEntries(const std::vector<std::string>& entries) {
  std::map<std::string, std::string> vars;
  for (const std::string& kv : entries) {
    size_t eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return vars;
}

// Between two polls of a child started at start: kills it once
// timeoutSeconds have passed (once), then pauses half a millisecond.
void PauseOrKill(pid_t pid, const struct timespec& start, int timeoutSeconds, SpawnResult* r) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (!r->timedOut && now.tv_sec - start.tv_sec >= timeoutSeconds) {
    kill(pid, SIGKILL);
    r->timedOut = true;
  }
  struct timespec pause = {0, 500 * 1000};
  nanosleep(&pause, nullptr);
}

// Waits for the child, killing it after timeoutSeconds; the peak comes
// from the kernel's accounting. Returns its wait status.
int WaitPlain(pid_t pid, int timeoutSeconds, SpawnResult* r) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int status = 0;
  struct rusage ru = {};
  for (;;) {
    pid_t w = wait4(pid, &status, WNOHANG, &ru);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    PauseOrKill(pid, start, timeoutSeconds, r);
  }
  r->maxRssKb = ru.ru_maxrss;
  return status;
}

// VmHWM of a live process in KiB, or -1.
long PeakOf(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/status";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string text = ReadAll(fd);
  close(fd);
  size_t at = text.find("VmHWM:");
  return at == std::string::npos ? -1 : strtol(text.c_str() + at + 6, nullptr, 10);
}

// Follows a traced child to its end: continues it through its stops
// (passing signals on), reads its peak when it stops at its exit, and
// returns its wait status.
int FollowTraced(pid_t pid, int timeoutSeconds, SpawnResult* r) {
  int status = 0;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool first = true;
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == 0) {
      PauseOrKill(pid, start, timeoutSeconds, r);
      continue;
    }
    if (w < 0) {
      if (errno == EINTR) continue;
      return status;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) return status;
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status);
    int deliver = 0;
    if (first && sig == SIGTRAP) {
      // The stop after the exec: from here on, stop again at the exit.
      first = false;
      ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(long(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)));
    } else if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
      long peak = PeakOf(pid);
      if (peak >= 0) {
        r->maxRssKb = peak;
        r->peakOwn = true;
      }
    } else {
      deliver = sig;
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(deliver)));
  }
}

}  // namespace

SpawnResult Spawn(const std::string& program, const std::vector<std::string>& args,
                  const SpawnOptions& o) {
  SpawnResult r;
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = memfd_create("stress-out", MFD_CLOEXEC);
  int err = memfd_create("stress-err", MFD_CLOEXEC);
  if (in < 0 || out < 0 || err < 0) {
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    return r;
  }
  // Everything the child needs is built before the fork.
  ExecArgs exec(program, args, EnvEntries(o.env));
  const char* cwd = o.cwd.empty() ? nullptr : o.cwd.c_str();
  struct rlimit files = {rlim_t(o.openFiles), rlim_t(o.openFiles)};
  struct rlimit space = {rlim_t(o.addressSpace), rlim_t(o.addressSpace)};

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (cwd && chdir(cwd) != 0) _exit(126);
    if (o.openFiles >= 0 && setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(125);
    if (o.addressSpace >= 0 && setrlimit(RLIMIT_AS, &space) != 0) _exit(125);
    if (o.peakAtExit) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execve(exec.path(), exec.argv(), exec.envp());
    _exit(127);
  }
  close(in);
  if (pid < 0) {
    close(out);
    close(err);
    return r;
  }
  int status = o.peakAtExit ? FollowTraced(pid, o.timeoutSeconds, &r)
                            : WaitPlain(pid, o.timeoutSeconds, &r);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.exitCode = 128 + WTERMSIG(status);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  close(out);
  close(err);
  return r;
}

namespace {

// A long text as its start and its end.
std::string Shorten(const std::string& s) {
  if (s.size() <= 3000) return s;
  return s.substr(0, 1500) + "\n[... " + std::to_string(s.size() - 3000) + " bytes ...]\n" +
         s.substr(s.size() - 1500);
}

}  // namespace

std::string Describe(const SpawnResult& r) {
  std::string s = "exit " + std::to_string(r.exitCode);
  if (r.timedOut) s += " (timed out)";
  s += "\n--- stdout ---\n" + Shorten(r.out);
  s += "\n--- stderr ---\n" + Shorten(r.err);
  return s;
}
