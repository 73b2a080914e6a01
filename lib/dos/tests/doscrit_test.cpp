// Critical errors: errno of a failed operation becomes a DOS critical error
// code for the installed handler, whose answer decides about a retry; and
// the crash points and injected faults of crash-safety tests.
#include <gtest/gtest.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/dos/doscrit.h"
#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"
#include "lib/dos/dostest.h"
#include "lib/dos/tests/dostmp.h"

namespace {

unsigned lastInfo, lastCode;
int calls;
int answer;

int Handler(unsigned deviceInfo, unsigned errorCode, void*) {
  lastInfo = deviceInfo;
  lastCode = errorCode;
  ++calls;
  return answer;
}

struct CritCase {
  int err;
  bool writing;
  bool asked;
  unsigned code;
};

TEST(DosCrit, DeviceErrorsGoToTheHandler) {
  const CritCase cases[] = {
      {EROFS, true, true, 0x00},   {ENOMEDIUM, false, true, 0x02}, {ENXIO, true, true, 0x02},
      {ENODEV, false, true, 0x02}, {EIO, true, true, 0x0A},        {EIO, false, true, 0x0B},
      {ENOENT, false, false, 0},   {EACCES, true, false, 0},       {ENOSPC, true, false, 0},
  };
  DosSetCriticalHandler(Handler);
  for (const CritCase& c : cases) {
    for (int a : {DOS_CRIT_RETRY, DOS_CRIT_FAIL, DOS_CRIT_IGNORE}) {
      calls = 0;
      answer = a;
      bool retry = DosCritAsk(c.err, c.writing);
      EXPECT_EQ(c.asked ? 1 : 0, calls) << c.err;
      EXPECT_EQ(c.asked && a == DOS_CRIT_RETRY, retry) << c.err << " answer " << a;
      if (c.asked) {
        EXPECT_EQ(c.code, lastCode & 0xFF) << c.err;
        EXPECT_EQ(c.writing ? 1u : 0u, lastInfo & 1u) << c.err;
        EXPECT_EQ(0u, lastInfo & 0x80u) << c.err;  // a disk
      }
    }
  }
  DosSetCriticalHandler(nullptr);
  calls = 0;
  EXPECT_FALSE(DosCritAsk(EIO, true));
  EXPECT_EQ(0, calls);
}

// Runs DosTestPoint(name) in a child with VLTEST_CRASH_AT set to crashAt;
// returns the signal that ended it, or 0 when it exited.
int CrashPointSignal(const char* crashAt, const char* name) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("VLTEST_CRASH_AT", crashAt, 1);
    DosTestPoint(name);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(DosTestHook, CrashPointKillsOnlyWhenNamed) {
#ifdef VL_TEST_HOOKS
  EXPECT_EQ(SIGKILL, CrashPointSignal("after-rename", "after-rename"));
#else
  EXPECT_EQ(0, CrashPointSignal("after-rename", "after-rename"));
#endif
  EXPECT_EQ(0, CrashPointSignal("after-rename", "before-rename"));
  EXPECT_EQ(0, CrashPointSignal("", "before-rename"));
}

#ifdef VL_TEST_HOOKS
// Runs body in a child with the environment variable var set to rule;
// returns the child's exit code (0 when every check in body held).
template <typename Body>
int WithFaultRule(const char* var, const char* rule, Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv(var, rule, 1);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(DosTestHook, NthWriteFailsOnce) {
  DosTmpDir tmp;
  std::string a = tmp / "A", b = tmp / "B", f = tmp / "F.BIN";
  tmp.Write("F.BIN", "old");  // a new file needs no truncation
  EXPECT_EQ(0, WithFaultRule("VLTEST_FAIL_WRITE", "3", [&] {
    if (!DosMkdir(a.c_str())) return 1;                    // 1
    DosFile* s = DosOpen(f.c_str(), DOS_OPEN_CREATE, false);  // 2: truncation
    if (!s) return 2;
    DosWrite(s, "hello", 5);
    if (DosFlush(s) != -1 || DosLastError() != 39) return 3;  // 3: the block
    if (DosClose(s) != -1) return 4;
    if (!DosMkdir(b.c_str())) return 5;                    // 4
    return 0;
  }));
  EXPECT_TRUE(tmp.Exists("A"));
  EXPECT_EQ("", tmp.Read("F.BIN"));
  EXPECT_TRUE(tmp.Exists("B"));
}

TEST(DosTestHook, NthWriteAndAllLaterFail) {
  DosTmpDir tmp;
  std::string a = tmp / "A", b = tmp / "B", f = tmp / "F.BIN";
  tmp.Write("F.BIN", "old");
  EXPECT_EQ(0, WithFaultRule("VLTEST_FAIL_WRITE", "2+", [&] {
    if (!DosMkdir(a.c_str())) return 1;
    if (DosOpen(f.c_str(), DOS_OPEN_CREATE, false) || DosLastError() != 39) return 2;
    if (DosMkdir(b.c_str())) return 3;
    if (DosRename(f.c_str(), b.c_str())) return 4;
    return 0;
  }));
  EXPECT_EQ("old", tmp.Read("F.BIN"));
  EXPECT_FALSE(tmp.Exists("B"));
}

TEST(DosTestHook, NthReadFails) {
  DosTmpDir tmp;
  std::string f = tmp / "R.BIN";
  tmp.Write("R.BIN", "data");
  EXPECT_EQ(0, WithFaultRule("VLTEST_FAIL_READ", "1", [&] {
    DosFile* s = DosOpen(f.c_str(), DOS_OPEN_READ, false);
    if (!s) return 1;
    char buf[8];
    if (DosRead(s, buf, 4) != 0 || !DosFileError(s)) return 2;
    DosSeek(s, 0, 0);
    if (DosRead(s, buf, 4) != 4) return 3;  // the second read works
    DosClose(s);
    return 0;
  }));
}

// An operation that meets a device error asks the handler and repeats while
// it answers retry.
TEST(DosTestHook, ReadFaultRetriedWhenTheHandlerSaysSo) {
  DosTmpDir tmp;
  std::string f = tmp / "R.BIN";
  tmp.Write("R.BIN", "data");
  for (int a : {DOS_CRIT_RETRY, DOS_CRIT_FAIL}) {
    EXPECT_EQ(0, WithFaultRule("VLTEST_FAIL_READ", "1", [&] {
      DosSetCriticalHandler(Handler);
      answer = a;
      calls = 0;
      DosFile* s = DosOpen(f.c_str(), DOS_OPEN_READ, false);
      if (!s) return 1;
      char buf[8];
      size_t n = DosRead(s, buf, 4);
      if (calls != 1 || (lastCode & 0xFF) != 0x0B) return 2;
      if (a == DOS_CRIT_RETRY && (n != 4 || DosFileError(s))) return 3;
      if (a == DOS_CRIT_FAIL && (n != 0 || !DosFileError(s))) return 4;
      DosClose(s);
      return 0;
    })) << a;
  }
}
#endif

}  // namespace
