// Critical errors: errno of a failed operation becomes a DOS critical error
// code for the installed handler, whose answer decides about a retry; and
// the crash points of crash-safety tests.
#include <gtest/gtest.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/dos/doscrit.h"
#include "lib/dos/dostest.h"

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

}  // namespace
