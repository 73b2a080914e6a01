// Path checks, directory creation and file copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "setup/fileops.h"
#include "setup/tests/testutil.h"

using setuptest::exists;
using setuptest::FileSizeLimit;
using setuptest::readFile;
using setuptest::TempDir;
using setuptest::writeFile;

namespace {

// Exercises the path, free-space, directory and copy routines with DOS paths that stand for real
// temporary directories. The fixture maps drives A and C to two such directories through the
// VLDRIVE_ environment variables, so a test prepares files by host path, calls the routine with
// the drive path, and checks the result by host path again. Drive Q starts out unmapped and serves
// as the missing drive; the tests that map it unset it again. The joinPath and free-space tests
// stand outside the fixture, and one of them mounts its own small drive T.
class SetupFileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VLDRIVE_C", c.path().c_str(), 1);
    setenv("VLDRIVE_A", a.path().c_str(), 1);
    unsetenv("VLDRIVE_Q");
    unsetenv("VLSETUP_FAULTS");
  }
  void TearDown() override { unsetenv("VLSETUP_FAULTS"); }

  time_t mtime(const std::string& path) {
    struct stat st;
    // A failed stat gives -1, which matches none of the expected times, so a missing target shows
    // up as a wrong time.
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
  }
  void stamp(const std::string& path, time_t when) {
    struct utimbuf u = {when, when};
    utime(path.c_str(), &u);
  }

  // Built with each test's fixture object, before SetUp reads their paths.
  TempDir a, c;
};

// A backslash is added unless the directory already ends in a separator of either kind. An empty
// directory gets one too, which yields "\X.EXE".
TEST(SetupJoinPath, Examples) {
  struct Case {
    const char* directory;
    const char* name;
    const char* result;
  };
  const Case cases[] = {
      {"A:\\", "X.EXE", "A:\\X.EXE"},
      {"C:\\VL", "X.EXE", "C:\\VL\\X.EXE"},
      {"C:/VL/", "X.EXE", "C:/VL/X.EXE"},
      {"", "X.EXE", "\\X.EXE"},
  };
  char buffer[kPathBuffer];
  for (const Case& t : cases) {
    joinPath(buffer, t.directory, t.name);
    EXPECT_STREQ(buffer, t.result);
  }
  // The directory has 3 + 120 = 123 characters. The result must be cut to kPathBuffer - 1 of them
  // plus the terminator, and the expected value leaves no room for any of the name, so this holds
  // for a kPathBuffer of up to 124.
  std::string longDir = "C:\\" + std::string(120, 'D');
  joinPath(buffer, longDir.c_str(), "X.EXE");
  EXPECT_EQ(std::string(buffer), longDir.substr(0, kPathBuffer - 1));
}

// The drive letter and colon are judged first, then the full path, the trailing separator, the
// drive and last the space. So "" is kNoDriveLetter, while "C:" passes that test and fails as
// kNotFullPath. The directory itself need not exist.
TEST_F(SetupFileOps, CheckDestinationTestsInOrder) {
  struct Case {
    const char* path;
    int result;
  };
  const Case cases[] = {
      {"C:", kNotFullPath},
      {"C:VL", kNotFullPath},
      {"1:\\VL", kNoDriveLetter},
      {"CX\\VL", kNoDriveLetter},
      {"", kNoDriveLetter},
      {"C:\\VL\\", kBadDirectoryName},
      {"C:/VL/", kBadDirectoryName},
      {"Q:\\VL\\", kBadDirectoryName},  // the form is tested before the drive
      {"Q:\\VL", kBadDrive},
      {"C:\\", kPathOk},  // three characters: only the free space
      {"c:/VL", kPathOk},
      {"C:\\NOT\\THERE\\YET", kPathOk},
  };
  for (const Case& t : cases) EXPECT_EQ(checkDestination(300, t.path), t.result) << t.path;
  // The path is good, so the space test alone can refuse it: FFFFFFFFh kilobytes is just under 4
  // TiB.
  EXPECT_EQ(checkDestination(0xFFFFFFFFu, "C:\\VL"), kNoSpace);
}

TEST(SetupFreeSpace, RequirementInKilobytes) {
  // 300 * 1024 = 307200, and an exact fit is enough; one byte less, below, is not.
  EXPECT_TRUE(enoughSpace(307200, 300));
  EXPECT_FALSE(enoughSpace(307200 - 4096, 300));  // one cluster less
  EXPECT_FALSE(enoughSpace(307199, 300));
  EXPECT_TRUE(enoughSpace(0xFFFFFFFFu, 300));     // a saturated large disk
  // 400000h * 1024 is 2^32, which is 0 in 32 bits. A wrapped requirement would be met by any disk.
  EXPECT_FALSE(enoughSpace(0xFFFFFFFFu, 0x400000));  // 4 GiB: no wrap-around
}

// A real drive of exactly 300 KB free, and one of 296 KB, where this
// machine lets the test mount a small RAM disk.
TEST(SetupFreeSpace, ExactlyThreeHundredKilobytesFree) {
  TempDir mountPoint;
  // The two sizes are 4 KB apart, 75 and 74 blocks of that size, so they lie just on either side
  // of the limit.
  for (const auto& [size, result] : {std::pair<const char*, int>{"size=300k", kPathOk},
                                     std::pair<const char*, int>{"size=296k", kNoSpace}}) {
    if (mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, size) != 0)
      GTEST_SKIP() << "cannot mount a RAM disk here";
    setenv("VLDRIVE_T", mountPoint.path().c_str(), 1);
    EXPECT_EQ(checkDestination(300, "T:\\"), result) << size;
    // VL does not exist on the new drive; the space must still be measured there and give the same
    // answer as the root.
    EXPECT_EQ(checkDestination(300, "T:\\VL"), result) << size;
    // Unmounted on each pass, so that the second size gets a fresh mount on the same directory and
    // VLDRIVE_T stays valid.
    umount(mountPoint.path().c_str());
  }
  unsetenv("VLDRIVE_T");
}

TEST_F(SetupFileOps, CreateDirectoriesOneLevelAtATime) {
  EXPECT_EQ(createDirectories("C:\\A\\B"), kPathOk);
  EXPECT_TRUE(std::filesystem::is_directory(c / "A/B"));
  EXPECT_EQ(createDirectories("C:\\A\\B"), kPathOk);  // existing ones passed over
  EXPECT_EQ(createDirectories("C:/A/B/C"), kPathOk);
  EXPECT_TRUE(std::filesystem::is_directory(c / "A/B/C"));
  // A bare root has no level to create and counts as success.
  EXPECT_EQ(createDirectories("C:\\"), kPathOk);
}

// A file in the place of a parent directory is a bad name, not a failed creation, and its contents
// must survive.
TEST_F(SetupFileOps, CreateDirectoriesUnderAFile) {
  writeFile(c / "A", "a file");
  EXPECT_EQ(createDirectories("C:\\A\\B"), kBadDirectoryName);
  EXPECT_EQ(readFile(c / "A"), "a file");
}

TEST_F(SetupFileOps, CreateDirectoriesWhereNoneCanBeMade) {
  // /proc exists but takes no new directories, even from root, so the mapping is good and the
  // creation itself fails.
  setenv("VLDRIVE_Q", "/proc", 1);
  EXPECT_EQ(createDirectories("Q:\\VLSETUPTEST"), kCantMakeDirectory);
  unsetenv("VLDRIVE_Q");
}

TEST_F(SetupFileOps, CopyOverALongerFileKeepsTheSourceLengthAndTime) {
  std::string data;
  // Since 7 is odd, i * 7 runs through all 256 byte values, zero included. A copy that stopped at
  // or translated some byte would differ.
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<char>(i * 7));
  writeFile(a / "X.EXE", data);
  // The time is set after the write, which would otherwise replace it with the present.
  stamp(a / "X.EXE", 700000000);
  mkdir((c / "VL").c_str(), 0777);
  // The old target is 4000 bytes longer than the source; without truncation that many z's would
  // remain at the end.
  writeFile(c / "VL/X.EXE", std::string(9000, 'z'));
  EXPECT_EQ(copyFile("A:\\", "X.EXE", "C:\\VL"), kPathOk);
  EXPECT_EQ(readFile(c / "VL/X.EXE"), data);
  EXPECT_EQ(mtime(c / "VL/X.EXE"), 700000000);
}

// With no data to write, the target must still be created and given the source's time.
TEST_F(SetupFileOps, CopyOfAnEmptyFile) {
  writeFile(a / "E.EXE", "");
  stamp(a / "E.EXE", 800000000);
  EXPECT_EQ(copyFile("A:\\", "E.EXE", "C:\\"), kPathOk);
  EXPECT_TRUE(exists(c / "E.EXE"));
  EXPECT_EQ(readFile(c / "E.EXE"), "");
  EXPECT_EQ(mtime(c / "E.EXE"), 800000000);
}

TEST_F(SetupFileOps, CopyFailures) {
  writeFile(a / "X.EXE", "data");
  EXPECT_EQ(copyFile("A:\\", "MISSING.EXE", "C:\\"), kCantOpenSource);
  // The source has to be opened before the target is created, or a missing source would leave an
  // empty file behind.
  EXPECT_FALSE(exists(c / "MISSING.EXE"));
  EXPECT_EQ(copyFile("A:\\", "X.EXE", "C:\\NO\\SUCH"), kCantCreateTarget);
  EXPECT_EQ(copyFile("Q:\\", "X.EXE", "C:\\"), kCantOpenSource);
  EXPECT_EQ(copyFile("A:\\", "X.EXE", "Q:\\"), kCantCreateTarget);
}

// A destination that is the source directory itself, under its own name or
// through another drive mapped to it: the copy is refused before the source
// could be emptied.
TEST_F(SetupFileOps, CopyOntoItselfLeavesTheSourceWhole) {
  writeFile(a / "X.EXE", "program data");
  setenv("VLDRIVE_Q", a.path().c_str(), 1);
  // "Q:\" reaches the same file under a different name, so comparing the path texts would not be
  // enough to notice it.
  for (const char* dest : {"A:\\", "Q:\\"}) {
    EXPECT_EQ(copyFile("A:\\", "X.EXE", dest), kCantCreateTarget) << dest;
    EXPECT_EQ(readFile(a / "X.EXE"), "program data") << dest;
  }
  unsetenv("VLDRIVE_Q");
}

TEST_F(SetupFileOps, ShortWriteIsOutOfSpaceAndLeavesThePartialFile) {
  writeFile(a / "BIG.EXE", std::string(10000, 'b'));
  int result;
  {
    // The inner block confines the limit to the copy, so it is gone before the checks below.
    FileSizeLimit limit(4096);
    result = copyFile("A:\\", "BIG.EXE", "C:\\");
  }
  EXPECT_EQ(result, kNoSpace);
  EXPECT_TRUE(exists(c / "BIG.EXE"));
  EXPECT_LT(readFile(c / "BIG.EXE").size(), 10000u);
}

TEST_F(SetupFileOps, FailureToWriteTheLastBlockIsOutOfSpace) {
  // Smaller than the copy buffer: the data reaches the disk only when the
  // copy is completed.
  writeFile(a / "SMALL.EXE", std::string(1500, 's'));
  int result;
  {
    // A copy that ignored the result of its final flush would return kPathOk here, as no earlier
    // write fails.
    FileSizeLimit limit(1000);
    result = copyFile("A:\\", "SMALL.EXE", "C:\\");
  }
  EXPECT_EQ(result, kNoSpace);
}

TEST_F(SetupFileOps, FailedReadIsAFailedCopy) {
#ifndef VL_TEST_HOOKS
  GTEST_SKIP() << "needs a build with VL_TEST_HOOKS";
#endif
  writeFile(a / "X.EXE", std::string(3000, 'x'));
  // TearDown clears this variable as well, so a failing check cannot pass the fault on to the next
  // test. A read error has its own result and must not be taken for the end of the file.
  setenv("VLSETUP_FAULTS", "copy-read", 1);
  EXPECT_EQ(copyFile("A:\\", "X.EXE", "C:\\"), kCantReadSource);
}

TEST_F(SetupFileOps, FileExistsIn) {
  writeFile(a / "VLMGR.EXE", "x");
  mkdir((a / "SUB").c_str(), 0777);
  EXPECT_TRUE(fileExistsIn("A:\\", "VLMGR.EXE"));
  // The name on disk is in upper case and the host may tell cases apart, so the lookup has to
  // match without regard to case.
  EXPECT_TRUE(fileExistsIn("A:\\", "vlmgr.exe"));
  EXPECT_FALSE(fileExistsIn("A:\\", "VLFETCH.EXE"));
  // A directory of the right name does not count as a file.
  EXPECT_FALSE(fileExistsIn("A:\\", "SUB"));
}

}  // namespace
