// Running the built tools from many threads at once, with resource limits.
//
// The stress tests start readers and rewriters side by side, so the runner
// must be safe to call from several threads: output goes to anonymous
// memory files opened close-on-exec, so no child inherits another child's
// descriptors, and the child only makes async-signal-safe calls between
// fork and exec. Each run reports the child's own peak resident size from
// the kernel's accounting (wait4), and can run the child under
// RLIMIT_NOFILE and RLIMIT_AS. Test code only; it calls POSIX directly.
#pragma once
#include <string>
#include <vector>

struct SpawnOptions {
  std::string cwd;                // empty: the current directory
  std::vector<std::string> env;   // "NAME=value" entries added to the environment
  long openFiles = -1;            // RLIMIT_NOFILE for the child, -1: unchanged
  long addressSpace = -1;         // RLIMIT_AS in bytes, -1: unchanged
  int timeoutSeconds = 30;        // killed (SIGKILL) after this
  // Stop the child as it exits (ptrace) and read its own peak resident
  // size, VmHWM of /proc/<pid>/status; the thread that calls Spawn does the
  // tracing. Without it the peak comes from wait4, which also counts the
  // forked copy of the calling process before the exec.
  bool peakAtExit = false;
};

struct SpawnResult {
  std::string out;     // standard output, byte for byte
  std::string err;     // standard error, byte for byte
  int exitCode = -1;   // exit status, or 128 + signal number when killed
  long maxRssKb = 0;   // peak resident set size of the child, in KiB
  bool peakOwn = false;  // maxRssKb is the program's own VmHWM (peakAtExit)
  bool timedOut = false;
};

// Runs program with args; standard input is /dev/null.
SpawnResult Spawn(const std::string& program, const std::vector<std::string>& args,
                  const SpawnOptions& options = SpawnOptions());

// One line describing a result, for failure messages.
std::string Describe(const SpawnResult& r);
