// Console services on a real pseudo-terminal: console detection, key reads
// without echo, the terminal mode restored on every way out, the break key
// interrupting a key read; and local time in the host's time zone.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "lib/dos/doscon.h"
#include "lib/dos/tests/dostmp.h"

namespace {

// Reads what the child wrote to the terminal until `until` shows up or the
// child closes it.
std::string ReadUntil(int master, const std::string& until) {
  std::string out;
  char buf[256];
  while (out.find(until) == std::string::npos) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

bool EchoOn(int master) {
  struct termios t;
  return tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
}

TEST(DosConsole, RedirectedStreamsAreNoConsole) {
  // ctest runs the tests with pipes for output.
  if (isatty(0) && isatty(1)) GTEST_SKIP() << "run from a terminal";
  EXPECT_FALSE(DosStdinStdoutAreConsole());
}

TEST(DosConsole, KeyReadWithoutEchoAndModeRestoredAtExit) {
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!DosStdinStdoutAreConsole()) _exit(20);
    DosKeyWaiting();  // enters key mode
    struct termios t;
    tcgetattr(0, &t);
    if ((t.c_lflag & (ICANON | ECHO)) || !(t.c_lflag & ISIG)) _exit(21);
    DosConsoleWrite("READY");
    int key = DosReadKey();
    char msg[32];
    snprintf(msg, sizeof msg, "GOT %02X\n", key);
    DosConsoleWrite(msg);
    DosExit(key == 'k' ? 0 : 22);
  }
  ASSERT_NE(std::string::npos, ReadUntil(master, "READY").find("READY"));
  EXPECT_FALSE(EchoOn(master));
  ASSERT_EQ(1, write(master, "k", 1));
  std::string out = ReadUntil(master, "GOT 6B");
  EXPECT_EQ(std::string::npos, out.find('k')) << out;  // not echoed
  EXPECT_NE(std::string::npos, out.find("GOT 6B")) << out;
  int status = WaitStatus(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(EchoOn(master));
  close(master);
}

TEST(DosConsole, FatalSignalRestoresTheTerminal) {
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DosKeyWaiting();
    DosConsoleWrite("READY");
    for (;;) pause();
  }
  ReadUntil(master, "READY");
  EXPECT_FALSE(EchoOn(master));
  kill(pid, SIGTERM);
  int status = WaitStatus(pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGTERM, WTERMSIG(status));
  EXPECT_TRUE(EchoOn(master));
  close(master);
}

volatile sig_atomic_t breaks;
void CountBreak(int) { breaks = breaks + 1; }

// Waits (up to 5 s) until pid sleeps in the kernel. After it has written
// READY the only call it can sleep in is its key read, so a break sent then
// lands inside the read rather than just before it.
void WaitUntilSleeping(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  for (int i = 0; i < 500; i++) {
    FILE* f = fopen(path, "r");
    if (!f) return;
    char state = 0;
    int got = fscanf(f, "%*d (%*[^)]) %c", &state);
    fclose(f);
    if (got == 1 && state == 'S') return;
    usleep(10000);
  }
}

TEST(DosConsole, BreakInterruptsAKeyRead) {
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DosSetBreakHandler(CountBreak);
    DosKeyWaiting();
    DosConsoleWrite("READY");
    int key = DosReadKey();
    DosExit(key == -1 && breaks == 1 ? 0 : 30);
  }
  ReadUntil(master, "READY");
  WaitUntilSleeping(pid);
  ASSERT_EQ(1, write(master, "\x03", 1));  // Ctrl-C at the terminal
  int status = WaitStatus(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(EchoOn(master));
  close(master);
}

TEST(DosConsole, DefaultBreakEndsTheProcessAndIgnoredBreakDoesNot) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DosSetBreakHandler(SIG_IGN);
    raise(SIGINT);
    DosSetBreakHandler(SIG_DFL);
    raise(SIGINT);
    _exit(0);
  }
  int status = WaitStatus(pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGINT, WTERMSIG(status));
}

struct TimeCase {
  const char* tz;
  uint32_t seconds;
  DosTime want;
};

TEST(DosClock, LocalTimeFollowsTz) {
  const TimeCase cases[] = {
      {"UTC0", 0, {1970, 1, 1, 0, 0, 0}},
      {"EST5", 0, {1969, 12, 31, 19, 0, 0}},
      {"UTC0", 700000000u, {1992, 3, 7, 20, 26, 40}},
      {"CET-1", 700000000u, {1992, 3, 7, 21, 26, 40}},
      {"UTC0", 0xFFFFFFFFu, {2106, 2, 7, 6, 28, 15}},
  };
  DosTmpDir tmp;
  for (const TimeCase& c : cases) {
    tmp.Env("TZ", c.tz);
    tzset();
    DosTime t;
    DosLocalTime(c.seconds, &t);
    EXPECT_EQ(c.want.year, t.year) << c.tz << " " << c.seconds;
    EXPECT_EQ(c.want.month, t.month) << c.tz << " " << c.seconds;
    EXPECT_EQ(c.want.day, t.day) << c.tz << " " << c.seconds;
    EXPECT_EQ(c.want.hour, t.hour) << c.tz << " " << c.seconds;
    EXPECT_EQ(c.want.minute, t.minute) << c.tz << " " << c.seconds;
    EXPECT_EQ(c.want.second, t.second) << c.tz << " " << c.seconds;
  }
}

TEST(DosEnv, GetEnv) {
  DosTmpDir tmp;
  tmp.Env("VLTEST_SOME_VAR", "value");
  EXPECT_STREQ("value", DosGetEnv("VLTEST_SOME_VAR"));
  tmp.Env("VLTEST_SOME_VAR", nullptr);
  EXPECT_EQ(nullptr, DosGetEnv("VLTEST_SOME_VAR"));
}

}  // namespace
