// The confirmation of vldel at a real terminal: the program runs on a
// pseudo-terminal, the test types keys into it and compares every byte the
// program writes back (output post-processing is off, so "\n" stays "\n").
// Standard error goes to a pipe of its own. With either stream redirected
// nothing may be asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tools/del/tests/deltest.h"

using namespace deltest;

namespace {

const char kQuestion[] =
    "VLDEL will delete versions from version control.\n"
    "Are you sure you wish to continue (Y/N)?";

struct PtyResult {
  std::string Screen;  // what the program wrote to the terminal
  std::string Out;     // standard output when redirected to a pipe
  std::string Err;
  int ExitCode = -1;
  bool Asked = false;  // the question appeared and the program waited for keys
};

enum class Redirect { None, Stdout, Stdin };

// Reads what is there from fd into *out for up to ms milliseconds; false at
// end of file.
bool Drain(int fd, std::string* out, int ms) {
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return n < 0 && errno == EINTR;
  out->append(buf, size_t(n));
  return true;
}

// True once the terminal is in key mode (no canonical input), i.e. the
// program is reading keys one by one.
bool InKeyMode(int master) {
  struct termios t;
  return tcgetattr(master, &t) == 0 && !(t.c_lflag & ICANON);
}

// Runs vldel FOO.C in dir on a terminal and, once it waits for keys, types
// keys, one group at a time: each group after the first waits for the
// program to echo something (the terminal drops typed-ahead keys on a
// break, as a real one does). A generous limit keeps a broken program from hanging the test; no
// assertion depends on timing.
PtyResult RunAtTerminal(const TempDir& dir, const std::vector<std::string>& keys,
                        Redirect redirect = Redirect::None) {
  PtyResult res;
  int errPipe[2], outPipe[2];
  if (pipe(errPipe) != 0 || pipe(outPipe) != 0) return res;
  struct termios mode;
  memset(&mode, 0, sizeof mode);
  cfmakeraw(&mode);
  mode.c_iflag = ICRNL;
  mode.c_lflag = ICANON | ECHO | ECHOE | ISIG;
  mode.c_cflag = CS8 | CREAD;
  mode.c_cc[VINTR] = 3;
  mode.c_cc[VERASE] = 127;
  mode.c_cc[VMIN] = 1;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &mode, nullptr);
  if (pid == 0) {
    dup2(errPipe[1], 2);
    if (redirect == Redirect::Stdout) dup2(outPipe[1], 1);
    if (redirect == Redirect::Stdin) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    }
    close(errPipe[0]);
    close(errPipe[1]);
    close(outPipe[0]);
    close(outPipe[1]);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    unsetenv("VLUSERNAME");
    execl(VLDEL_PATH, VLDEL_PATH, "FOO.C", (char*)nullptr);
    _exit(127);
  }
  close(errPipe[1]);
  close(outPipe[1]);
  if (pid < 0) return res;

  auto reap = [&](bool block) {
    int status;
    if (pid > 0 && waitpid(pid, &status, block ? 0 : WNOHANG) == pid) {
      res.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid = -1;
    }
    return pid < 0;
  };
  // Wait for the question and for key mode, or for the program to end.
  for (int i = 0; i < 1000 && !reap(false); i++) {
    if (res.Screen.find(kQuestion) != std::string::npos && InKeyMode(master)) {
      res.Asked = true;
      break;
    }
    if (!Drain(master, &res.Screen, 10)) reap(true);
  }
  for (size_t k = 0; res.Asked && k < keys.size(); k++) {
    size_t seen = res.Screen.size();
    for (int i = 0; k > 0 && i < 1000 && res.Screen.size() == seen; i++)
      if (!Drain(master, &res.Screen, 10)) break;
    if (write(master, keys[k].data(), keys[k].size()) != (ssize_t)keys[k].size()) break;
  }
  for (int i = 0; i < 1000 && !reap(false); i++)
    if (!Drain(master, &res.Screen, 10)) reap(true);
  if (pid > 0) {
    kill(pid, SIGKILL);
    reap(true);
  }
  while (Drain(master, &res.Screen, 50) && res.Screen.size() < 100000) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
  }
  close(master);
  while (Drain(outPipe[0], &res.Out, 100)) {
  }
  while (Drain(errPipe[0], &res.Err, 100)) {
  }
  close(outPipe[0]);
  close(errPipe[0]);
  return res;
}

FixtureSpec TwoVersions() {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"a\r\n", "b\r\n"}));
  s.Versions.push_back(Version(2, {"a\r\n", "c\r\n"}));
  return s;
}

struct KeyCase {
  const char* Name;
  std::vector<std::string> Keys;
  std::string Echo;  // what follows the question on the terminal
  int ExitCode;      // 0: deleted; 3: declined
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Name; }

class DelConfirm : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DelConfirm, FollowsTheKeyTable) {
  const KeyCase& c = GetParam();
  TempDir dir;
  std::string path = Build(dir, TwoVersions());
  FixtureArchive before = Load(path);
  std::string bytes = ReadFileBytes(path);

  PtyResult r = RunAtTerminal(dir, c.Keys);
  ASSERT_TRUE(r.Asked) << r.Screen;
  std::string tail = c.ExitCode == 0 ? "deleting from FOO.C\n" : "";
  EXPECT_EQ(r.Screen, kQuestion + c.Echo + tail);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.ExitCode, c.ExitCode);
  if (c.ExitCode == 0) {
    ExpectDeleted(before, path, 2);
  } else {
    EXPECT_EQ(ReadFileBytes(path), bytes);
  }
}

const KeyCase kKeyCases[] = {
    {"Yes", {"y\r"}, "y\n", 0},
    {"UpperYes", {"Y\r"}, "Y\n", 0},
    {"No", {"n\r"}, "n\n", 3},
    {"UpperNo", {"N\r"}, "N\n", 3},
    {"OtherKeyAndEnterRingThenYes", {"x\r", "y\r"}, "\a\ay\n", 0},
    {"BackspaceThenNo", {"y\x7fn\r"}, "y\bn\n", 3},
    {"ControlHIsBackspaceToo", {"y\bn\r"}, "y\bn\n", 3},
    {"ReplacedLetters", {"YNY\r"}, "Y\bN\bY\n", 0},
    {"BackspaceWithoutLetterRings", {"\x7fy\r"}, "\ay\n", 0},
    {"OtherKeyAfterLetterRings", {"nq\x7fy\r"}, "n\a\by\n", 0},
    {"LetterReplacedByNo", {"yn\r"}, "y\bn\n", 3},
};

INSTANTIATE_TEST_SUITE_P(Del, DelConfirm, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& i) { return i.param.Name; });

TEST(DelConsole, BreakWhileWaitingEndsTheRun) {
  const std::vector<std::vector<std::string>> runs = {{"\x03"}, {"y", "\x03"}};
  for (const std::vector<std::string>& keys : runs) {
    TempDir dir;
    std::string path = Build(dir, TwoVersions());
    std::string bytes = ReadFileBytes(path);
    PtyResult r = RunAtTerminal(dir, keys);
    ASSERT_TRUE(r.Asked);
    EXPECT_EQ(r.Screen, kQuestion + std::string(keys.size() > 1 ? "y" : ""));
    EXPECT_EQ(r.Err, "0300: Aborted by user\n");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(ReadFileBytes(path), bytes);
  }
}

TEST(DelConsole, RedirectedStreamAsksNothing) {
  for (Redirect redirect : {Redirect::Stdout, Redirect::Stdin}) {
    TempDir dir;
    std::string path = Build(dir, TwoVersions());
    FixtureArchive before = Load(path);
    PtyResult r = RunAtTerminal(dir, {}, redirect);
    EXPECT_FALSE(r.Asked);
    EXPECT_EQ(r.Screen + r.Out, "deleting from FOO.C\n");
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.ExitCode, 0);
    ExpectDeleted(before, path, 2);
  }
}

TEST(DelConsole, NoTerminalAtAllAsksNothing) {
  TempDir dir;
  std::string path = Build(dir, TwoVersions());
  FixtureArchive before = Load(path);
  RunResult r = RunDel(dir, {"FOO.C"});
  EXPECT_EQ(r.out, "deleting from FOO.C\n");
  EXPECT_EQ(r.exitCode, 0);
  ExpectDeleted(before, path, 2);
}

}  // namespace
