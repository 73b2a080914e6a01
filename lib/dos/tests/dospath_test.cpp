// Drive mapping and case-insensitive lookup of DOS paths on a real
// directory tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/dos/dospath.h"
#include "lib/dos/tests/dostmp.h"

namespace {

struct PathCase {
  const char* cwd;      // relative to the temporary directory
  const char* dosPath;
  bool ok;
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
    {"other", "D:\\Src\\Foo.C", true, "@/d/Src/Foo.C"},
    {"other", "d:/Src/Foo.C", true, "@/d/Src/Foo.C"},
    {"other", "D:\\", true, "@/d"},
    // Case-insensitive lookup of every component.
    {"other", "D:\\SRC\\FOO.C", true, "@/d/Src/Foo.C"},
    {"other", "d:\\src/foo.c", true, "@/d/Src/Foo.C"},
    {"other", "D:\\SRC\\DEEP", true, "@/d/Src/Deep"},
    // Exact case first, else the first match in byte order.
    {"other", "D:\\beta", true, "@/d/beta"},
    {"other", "D:\\bETA", true, "@/d/bETA"},
    {"other", "D:\\BETA", true, "@/d/Beta"},
    {"other", "D:\\BeTa", true, "@/d/Beta"},
    // Missing components stay as spelled, found ones are still matched.
    {"other", "D:\\SRC\\NEW.TXT", true, "@/d/Src/NEW.TXT"},
    {"other", "D:\\NODIR\\X.C", true, "@/d/NODIR/X.C"},
    {"other", "D:\\NoDir\\src", true, "@/d/NoDir/src"},
    // Doubled separators collapse.
    {"other", "D:\\\\Src\\\\Foo.C", true, "@/d/Src/Foo.C"},
    // Unmapped drives do not exist; C: defaults to the host root.
    {"other", "E:\\X", false, ""},
    {"other", "e:X", false, ""},
    {"other", "C:\\", true, "/"},
    // Rooted paths take the current drive: the longest mapped drive holding
    // the working directory.
    {"d", "\\Src\\Foo.C", true, "@/d/Src/Foo.C"},
    {"d/Src/Deep", "\\FOO.C", true, "@/d/Src/Foo.C"},
    {"d/Src", "\\", true, "@/d/Src"},
    // Relative paths stay relative to the working directory.
    {"d/Src", "foo.c", true, "Foo.C"},
    {"d/Src", "FOO.C", true, "Foo.C"},
    {"d/Src/Deep", "..\\FOO.C", true, "../Foo.C"},
    {"d/Src", "new.c", true, "new.c"},
    {"d/Src", "Deep\\", true, "Deep"},
    // A drive without a separator on the current drive is relative.
    {"d", "D:SRC\\FOO.C", true, "Src/Foo.C"},
};

TEST_F(DosPath, MapsDrivesAndLetterCase) {
  for (const PathCase& c : kCases) {
    ASSERT_EQ(0, chdir((tmp / c.cwd).c_str()));
    std::string host;
    bool ok = DosHostPath(c.dosPath, &host);
    EXPECT_EQ(c.ok, ok) << c.dosPath << " in " << c.cwd;
    if (ok && c.ok) {
      EXPECT_EQ(Expand(c.host), host) << c.dosPath << " in " << c.cwd;
    }
  }
}

TEST_F(DosPath, RootedPathOutsideEveryDriveIsHostRoot) {
  ASSERT_EQ(0, chdir((tmp / "other").c_str()));
  std::string host;
  ASSERT_TRUE(DosHostPath("\\", &host));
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
  ASSERT_TRUE(DosHostPath("C:\\AUTOEXEC.BAT", &host));
  EXPECT_EQ(tmp / "other/AUTOEXEC.BAT", host);
  EXPECT_TRUE(DosDriveExists('c'));
  EXPECT_TRUE(DosDriveExists('D'));
  EXPECT_FALSE(DosDriveExists('E'));
}

}  // namespace
