// Drive mapping and case-insensitive lookup of DOS paths on a real
// directory tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"
#include "lib/dos/dospath.h"
#include "lib/dos/tests/dostmp.h"

namespace {

struct PathCase {
  const char* cwd;      // relative to the temporary directory
  const char* dosPath;
  int error;            // 0, or the DOS error of a path that names nothing
  const char* host;     // "@/" stands for the temporary directory
};

class DosPath : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.Mkdir("d");
    tmp.Mkdir("d/Src");
    tmp.Write("d/Src/Foo.C", "x");
    tmp.Mkdir("d/Beta");
    tmp.Mkdir("d/bETA");
    tmp.Mkdir("d/beta");
    tmp.Mkdir("d/Src/Deep");
    tmp.Mkdir("other");
    tmp.Env("VLDRIVE_C", nullptr);
    tmp.Env("VLDRIVE_D", (tmp / "d").c_str());
    tmp.Env("VLDRIVE_F", (tmp / "d/Src").c_str());
    tmp.Env("VLDRIVE_E", nullptr);
  }
  std::string Expand(const char* host) {
    std::string s = host;
    if (s.compare(0, 2, "@/") == 0) s = tmp.path() + s.substr(1);
    return s;
  }
  DosTmpDir tmp;
};

const PathCase kCases[] = {
    // Drives and exact spelling.
    {"other", "D:\\Src\\Foo.C", 0, "@/d/Src/Foo.C"},
    {"other", "d:/Src/Foo.C", 0, "@/d/Src/Foo.C"},
    {"other", "D:\\", 0, "@/d"},
    // Case-insensitive lookup of every component.
    {"other", "D:\\SRC\\FOO.C", 0, "@/d/Src/Foo.C"},
    {"other", "d:\\src/foo.c", 0, "@/d/Src/Foo.C"},
    {"other", "D:\\SRC\\DEEP", 0, "@/d/Src/Deep"},
    // Exact case first, else the first match in byte order.
    {"other", "D:\\beta", 0, "@/d/beta"},
    {"other", "D:\\bETA", 0, "@/d/bETA"},
    {"other", "D:\\BETA", 0, "@/d/Beta"},
    {"other", "D:\\BeTa", 0, "@/d/Beta"},
    // Missing components stay as spelled, found ones are still matched.
    {"other", "D:\\SRC\\NEW.TXT", 0, "@/d/Src/NEW.TXT"},
    {"other", "D:\\NODIR\\X.C", 0, "@/d/NODIR/X.C"},
    {"other", "D:\\NoDir\\src", 0, "@/d/NoDir/src"},
    // Doubled separators collapse.
    {"other", "D:\\\\Src\\\\Foo.C", 0, "@/d/Src/Foo.C"},
    // Unmapped drives do not exist; C: defaults to the host root.
    {"other", "E:\\X", 15, ""},
    {"other", "e:X", 15, ""},
    {"other", "C:\\", 0, "/"},
    // Rooted paths take the current drive: the longest mapped drive holding
    // the working directory.
    {"d", "\\Src\\Foo.C", 0, "@/d/Src/Foo.C"},
    {"d/Src/Deep", "\\FOO.C", 0, "@/d/Src/Foo.C"},
    {"d/Src", "\\", 0, "@/d/Src"},
    // Relative paths stay relative to the working directory.
    {"d/Src", "foo.c", 0, "Foo.C"},
    {"d/Src", "FOO.C", 0, "Foo.C"},
    {"d/Src/Deep", "..\\FOO.C", 0, "../Foo.C"},
    {"d/Src", "new.c", 0, "new.c"},
    {"d/Src", "Deep\\", 0, "Deep"},
    // A drive without a separator on the current drive is relative.
    {"d", "D:SRC\\FOO.C", 0, "Src/Foo.C"},
    // A drive's root has no parent: ".." above it is "path not found",
    // whether the path is rooted at a drive, at the current drive or relative
    // to the working directory, which lies as deep below its drive's root as
    // it does on the host.
    {"other", "C:\\..", 3, ""},
    {"other", "C:\\..\\OUT", 3, ""},
    {"other", "C:\\A\\..\\..\\B", 3, ""},
    {"other", "c:/../OUT", 3, ""},
    {"other", "D:\\Src\\..\\..\\B", 3, ""},
    {"other", "D:\\Src\\.\\..\\.\\..", 3, ""},
    {"d/Src/Deep", "\\..\\X", 3, ""},
    {"d", "\\Src\\..\\..\\X", 3, ""},
    {"d/Src", "F:..\\F", 3, ""},
    {"d", "D:..\\F", 3, ""},
    {"d/Src", "D:..\\F", 3, ""},  // another drive: from its root
    {"d/Src", "..", 3, ""},
    {"d/Src", ".\\..\\Src", 3, ""},
    {"d/Src/Deep", "..\\..\\X", 3, ""},
    {"d/Src/Deep", "Sub\\..\\..\\..\\X", 3, ""},
    {"other", "E:\\..", 15, ""},  // no such drive comes first
    // Climbing back down inside the drive is fine, letter case and all.
    {"other", "D:\\Src\\..\\Beta", 0, "@/d/Src/../Beta"},
    {"other", "D:\\SRC\\..\\BETA", 0, "@/d/Src/../Beta"},
    {"d/Src/Deep", "\\Deep\\..\\FOO.C", 0, "@/d/Src/Deep/../Foo.C"},
    {"d/Src/Deep", "F:..\\FOO.C", 0, "../Foo.C"},
    {"d/Src/Deep", "..", 0, ".."},
    {"d/Src/Deep", "Sub\\..\\..\\X", 0, "Sub/../../X"},
};

TEST_F(DosPath, MapsDrivesAndLetterCase) {
  for (const PathCase& c : kCases) {
    ASSERT_EQ(0, chdir((tmp / c.cwd).c_str()));
    std::string host;
    int error = DosHostPath(c.dosPath, &host);
    EXPECT_EQ(c.error, error) << c.dosPath << " in " << c.cwd;
    if (error == 0 && c.error == 0) {
      EXPECT_EQ(Expand(c.host), host) << c.dosPath << " in " << c.cwd;
    }
  }
}

TEST_F(DosPath, RootedPathOutsideEveryDriveIsHostRoot) {
  ASSERT_EQ(0, chdir((tmp / "other").c_str()));
  std::string host;
  ASSERT_EQ(0, DosHostPath("\\", &host));
  EXPECT_EQ("/", host);
  EXPECT_EQ('C', DosDriveOf("\\X"));
}

TEST_F(DosPath, DriveOfPath) {
  ASSERT_EQ(0, chdir((tmp / "d/Src/Deep").c_str()));
  EXPECT_EQ('F', DosDriveOf("FOO.C"));
  EXPECT_EQ('D', DosDriveOf("d:\\x"));
  EXPECT_EQ('E', DosDriveOf("E:\\x"));
  ASSERT_EQ(0, chdir((tmp / "d").c_str()));
  EXPECT_EQ('D', DosDriveOf("\\x"));
}

TEST_F(DosPath, MappedDriveCanMoveC) {
  tmp.Env("VLDRIVE_C", (tmp / "other").c_str());
  std::string host;
  ASSERT_EQ(0, DosHostPath("C:\\AUTOEXEC.BAT", &host));
  EXPECT_EQ(tmp / "other/AUTOEXEC.BAT", host);
  EXPECT_TRUE(DosDriveExists('c'));
  EXPECT_TRUE(DosDriveExists('D'));
  EXPECT_FALSE(DosDriveExists('E'));
}

TEST_F(DosPath, WorkingDirectoryThatNoDriveHoldsIsARoot) {
  tmp.Env("VLDRIVE_C", (tmp / "other").c_str());
  ASSERT_EQ(0, chdir(tmp.path().c_str()));
  std::string host;
  EXPECT_EQ(3, DosHostPath("..\\X", &host));
  EXPECT_EQ(0, DosHostPath("d\\..\\X", &host));
  EXPECT_EQ("d/../X", host);
}

// The DOS calls fail as DOS does, and nothing appears beside the drive.
TEST_F(DosPath, CallsAboveADrivesRootFindNoPath) {
  tmp.Env("VLDRIVE_D", (tmp / "d/Src").c_str());
  ASSERT_EQ(0, chdir((tmp / "other").c_str()));
  EXPECT_FALSE(DosMkdir("D:\\..\\OUT"));
  EXPECT_EQ(3, DosLastError());
  EXPECT_EQ(nullptr, DosOpen("D:\\Deep\\..\\..\\NEW.C", DOS_OPEN_CREATE, false));
  EXPECT_EQ(3, DosLastError());
  EXPECT_EQ(nullptr, DosOpen("d:/../Beta/../Src/Foo.C", DOS_OPEN_READ, false));
  EXPECT_EQ(3, DosLastError());
  DosFindData find;
  EXPECT_FALSE(DosFindFirst("D:\\..\\*.*", &find));
  EXPECT_EQ(3, DosLastError());
  EXPECT_EQ(0, DosPathKind("D:\\.."));
  EXPECT_FALSE(DosRename("D:\\Foo.C", "D:\\..\\Foo.C"));
  EXPECT_EQ(3, DosLastError());
  struct stat st;
  EXPECT_NE(0, stat((tmp / "d/OUT").c_str(), &st));
  EXPECT_NE(0, stat((tmp / "d/NEW.C").c_str(), &st));
  EXPECT_EQ(0, stat((tmp / "d/Src/Foo.C").c_str(), &st));
  DosFile* f = DosOpen("D:\\Deep\\..\\FOO.C", DOS_OPEN_READ, false);
  EXPECT_NE(nullptr, f);
  if (f) DosClose(f);
}

}  // namespace
