// Runs a program with fork/exec, feeding standard input and collecting both
// output streams through poll so that neither pipe can fill up and block.
#include "tests/support/runprog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/execargs.h"

namespace {

// In the child: standard streams onto the pipes, the directory, the exec.
// Only async-signal-safe calls; everything else was built before the fork.
[[noreturn]] void ChildExec(const ExecArgs& exec, const char* cwd, int in, int out, int err) {
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (cwd && chdir(cwd) != 0) _exit(126);
  execve(exec.path(), exec.argv(), exec.envp());
  // _exit skips the exit handlers and unflushed stdio buffers that the fork copied from the
  // parent. As in a shell, 127 means the exec failed; 126 above means the directory could not be
  // entered.
  _exit(127);
}

void CloseAll(const int* fds, int n) {
  for (int i = 0; i < n; i++) close(fds[i]);
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  RunResult r;
  ExecArgs exec(program, args, options.env, options.unsetEnv);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) return r;
  pid_t pid = fork();
  if (pid == 0) {
    // If the child kept this write end, it would never see the end of its own standard input.
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    ChildExec(exec, cwd, inPipe[0], outPipe[1], errPipe[1]);
  }
  if (pid < 0) {
    const int all[] = {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]};
    CloseAll(all, 6);
    return r;
  }
  close(inPipe[0]);
  // The parent's copies of the write ends must go, or the reads below would never meet the end of
  // output and the loop would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  // A child may exit without reading its input; the write must then fail with EPIPE instead of
  // killing the test. The setting stays in force for the whole process.
  signal(SIGPIPE, SIG_IGN);
  // A blocking write of a large input could wait on a child that is itself waiting for its output
  // to be read.
  fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  size_t inDone = 0;
  if (options.input.empty()) {
    close(inPipe[1]);
    inPipe[1] = -1;
  }
  // Counted in whole seconds that must be exceeded: a timeout of 10 begun at second 100 kills at
  // second 111.
  time_t deadline = time(nullptr) + options.timeoutSeconds;
  bool killed = false;
  while (outPipe[0] >= 0 || errPipe[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outPipe[0] >= 0) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errPipe[0] >= 0) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inPipe[1] >= 0) fds[n++] = {inPipe[1], POLLOUT, 0};
    // Wakes after at most 200 ms so that the deadline is checked even while the child is silent.
    int ready = poll(fds, n, 200);
    if (time(nullptr) > deadline && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (ready <= 0) continue;
    for (int k = 0; k < n; ++k) {
      if (!fds[k].revents) continue;
      if (fds[k].fd == inPipe[1]) {
        ssize_t w = write(inPipe[1], options.input.data() + inDone, options.input.size() - inDone);
        if (w > 0) inDone += static_cast<size_t>(w);
        // After a partial write the next round goes on from inDone; a failed write drops the rest
        // of the input.
        if (w < 0 || inDone == options.input.size()) {
          close(inPipe[1]);
          inPipe[1] = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[k].fd, buf, sizeof buf);
      std::string& sink = fds[k].fd == outPipe[0] ? r.out : r.err;
      if (got > 0) {
        sink.append(buf, static_cast<size_t>(got));
      } else {
        close(fds[k].fd);
        (fds[k].fd == outPipe[0] ? outPipe[0] : errPipe[0]) = -1;
      }
    }
  }
  if (inPipe[1] >= 0) close(inPipe[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed at the deadline gives 128 + 9 = 137.
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.exitCode = 128 + WTERMSIG(status);
  return r;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vltest.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer. On failure path_
  // stays empty and the destructor does nothing.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Read-only files and directories left by a test must not stop the cleanup.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The mode changes before the iterator moves on, so a closed directory is open by the time it
    // is entered.
    chmod(it->path().c_str(), it->is_directory() ? 0700 : 0600);
  }
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
