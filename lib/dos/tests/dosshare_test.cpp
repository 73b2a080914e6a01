// Share modes between two processes: readers share a file, a create, update
// or append open holds it exclusively, a conflict fails at once with error
// 32, and a create open never empties a file that another process holds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"
#include "lib/dos/tests/dostmp.h"

namespace {

// Opens path in `mode` in a child process and reports what happened:
// 0 opened, 32 sharing violation, other values other failures.
int OpenInChild(const std::string& path, DosOpenMode mode) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    DosFile* f = DosOpen(path.c_str(), mode, false);
    if (f) {
      DosClose(f);
      _exit(0);
    }
    _exit(DosLastError() == 32 ? 32 : 100 + DosLastError());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A child that opens path in `mode`, says so on a pipe and holds the file
// until its other pipe is closed.
struct Holder {
  pid_t pid = -1;
  int toChild = -1;
  bool Start(const std::string& path, DosOpenMode mode) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      close(up[0]);
      close(down[1]);
      DosFile* f = DosOpen(path.c_str(), mode, false);
      char ok = f ? 'y' : 'n';
      if (write(up[1], &ok, 1) != 1) _exit(1);
      char c;
      while (read(down[0], &c, 1) > 0) {
      }
      if (f) DosClose(f);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    toChild = down[1];
    char ok = 0;
    bool opened = read(up[0], &ok, 1) == 1 && ok == 'y';
    close(up[0]);
    return opened;
  }
  void Stop() {
    if (toChild >= 0) close(toChild);
    toChild = -1;
    if (pid > 0) waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Holder() { Stop(); }
};

struct ShareCase {
  DosOpenMode held;
  DosOpenMode tried;
  int result;  // 0 opened, 32 sharing violation
};

const ShareCase kShareCases[] = {
    {DOS_OPEN_READ, DOS_OPEN_READ, 0},      {DOS_OPEN_READ, DOS_OPEN_CREATE, 32},
    {DOS_OPEN_READ, DOS_OPEN_UPDATE, 32},   {DOS_OPEN_READ, DOS_OPEN_APPEND, 32},
    {DOS_OPEN_CREATE, DOS_OPEN_READ, 32},   {DOS_OPEN_CREATE, DOS_OPEN_CREATE, 32},
    {DOS_OPEN_UPDATE, DOS_OPEN_READ, 32},   {DOS_OPEN_APPEND, DOS_OPEN_UPDATE, 32},
};

TEST(DosShare, ParentHoldsChildTries) {
  DosTmpDir tmp;
  std::string p = tmp / "s.bin";
  for (const ShareCase& c : kShareCases) {
    tmp.Write("s.bin", "content");
    DosFile* f = DosOpen(p.c_str(), c.held, false);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(c.result, OpenInChild(p, c.tried)) << c.held << " then " << c.tried;
    DosClose(f);
    if (c.held == DOS_OPEN_READ) {
      EXPECT_EQ("content", tmp.Read("s.bin")) << c.tried;
    }
    EXPECT_EQ(0, OpenInChild(p, c.tried)) << "after close: " << c.tried;
  }
}

TEST(DosShare, ChildHoldsParentTries) {
  DosTmpDir tmp;
  std::string p = tmp / "s.bin";
  for (const ShareCase& c : kShareCases) {
    tmp.Write("s.bin", "content");
    Holder h;
    ASSERT_TRUE(h.Start(p, c.held));
    DosFile* f = DosOpen(p.c_str(), c.tried, false);
    EXPECT_EQ(c.result == 0, f != nullptr) << c.held << " then " << c.tried;
    if (!f) {
      EXPECT_EQ(32, DosLastError());
    }
    if (f) DosClose(f);
    h.Stop();
    if (c.held == DOS_OPEN_READ) {
      EXPECT_EQ("content", tmp.Read("s.bin")) << c.tried;
    }
  }
}

TEST(DosShare, CreateNeverTruncatesAHeldFile) {
  DosTmpDir tmp;
  std::string p = tmp / "keep.bin";
  tmp.Write("keep.bin", std::string(5000, 'k'));
  for (DosOpenMode held : {DOS_OPEN_READ, DOS_OPEN_UPDATE}) {
    Holder h;
    ASSERT_TRUE(h.Start(p, held));
    EXPECT_EQ(nullptr, DosOpen(p.c_str(), DOS_OPEN_CREATE, false));
    EXPECT_EQ(32, DosLastError());
    EXPECT_EQ(std::string(5000, 'k'), tmp.Read("keep.bin"));
    h.Stop();
  }
}

TEST(DosShare, RenameFailsWhileAnotherProcessHoldsTheFile) {
  DosTmpDir tmp;
  tmp.Write("a.c", "A");
  Holder h;
  ASSERT_TRUE(h.Start(tmp / "a.c", DOS_OPEN_READ));
  EXPECT_FALSE(DosRename((tmp / "a.c").c_str(), (tmp / "b.c").c_str()));
  EXPECT_EQ(32, DosLastError());
  h.Stop();
  EXPECT_TRUE(DosRename((tmp / "a.c").c_str(), (tmp / "b.c").c_str()));
}

TEST(DosShare, NoShareOpenTakesNoLock) {
  DosTmpDir tmp;
  std::string p = tmp / "n.bin";
  tmp.Write("n.bin", "x");
  DosFile* f = DosOpen(p.c_str(), DOS_OPEN_UPDATE, false, DOS_SHARE_NONE);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, OpenInChild(p, DOS_OPEN_UPDATE));
  DosClose(f);
}

}  // namespace
