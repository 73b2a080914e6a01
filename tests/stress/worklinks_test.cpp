// Links planted at the work name of a rewrite, as another user of a shared
// drive could: vllabel and vldel must never write through them. A link at
// $VLVCS.WK is removed by its name and the work file made anew; the file it
// led to keeps its bytes, nothing appears beside it, and the change is
// done. A read-only file of our own at the name still stops every change
// (0900), as after a swap that failed with 0701.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/stress/spawn.h"
#include "tests/stress/stressfiles.h"
#include "tests/support/runprog.h"

namespace {

namespace fs = std::filesystem;

const char kWorkTaken[] = "0900: Cannot create version control file VLVCS\\$VLVCS.WK\n";

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StressWorkLinks, StressLinkAtTheWorkNameIsNeverFollowed) {
  enum Plant { kSymlink, kDangling, kHardLink, kReadOnlyTarget, kReadOnlyLeftover };
  struct Case {
    const char* what;
    Plant plant;
  } plants[] = {
      {"symlink", kSymlink},
      {"dangling symlink", kDangling},
      {"hard link", kHardLink},
      {"symlink to a read-only file", kReadOnlyTarget},
      {"read-only leftover", kReadOnlyLeftover},
  };
  struct Tool {
    const char* program;
    std::vector<std::string> args;
    const char* out;
    std::vector<uint16_t> revisions;
    std::vector<std::pair<uint16_t, std::string>> labels;
  } tools[] = {
      {VLLABEL_PATH, {"/aREL", "FOO.C"}, "Modifying FOO.C\n", {1, 2, 3}, {{1, "REL1"}, {3, "REL"}}},
      {VLDEL_PATH, {"FOO.C"}, "deleting from FOO.C\n", {1, 2}, {{1, "REL1"}}},
  };
  for (const Tool& t : tools) {
    for (const Case& c : plants) {
      std::string what = std::string(t.program) + ", " + c.what;
      TempDir dir, outside;
      FixtureSpec foo = StressSpec("FOO.C");
      ASSERT_TRUE(WriteArchive(dir.path(), foo));
      const std::string archive = ArchivePath(dir.path(), "FOO.C");
      const std::string before = ReadFileBytes(archive);
      const std::string victim = outside.file("VICTIM");
      WriteFileBytes(victim, "outside\n");
      if (c.plant == kReadOnlyTarget) chmod(victim.c_str(), 0444);
      const std::string work = dir.file("VLVCS/$VLVCS.WK");
      int planted = 0;
      if (c.plant == kSymlink || c.plant == kReadOnlyTarget) {
        planted = symlink(victim.c_str(), work.c_str());
      } else if (c.plant == kDangling) {
        planted = symlink(outside.file("NEW").c_str(), work.c_str());
      } else if (c.plant == kHardLink) {
        planted = link(victim.c_str(), work.c_str());
      } else {
        WriteFileBytes(work, "kept\n");
        planted = chmod(work.c_str(), 0444);
      }
      ASSERT_EQ(planted, 0) << what;

      SpawnOptions opts;
      opts.cwd = dir.path();
      SpawnResult r = Spawn(t.program, t.args, opts);
      EXPECT_EQ(r.out, t.out) << what;
      EXPECT_EQ(ReadFileBytes(victim), "outside\n") << what;
      EXPECT_EQ(Entries(outside.path()), std::vector<std::string>{"VICTIM"}) << what;
      if (c.plant == kReadOnlyLeftover) {
        EXPECT_EQ(r.err, kWorkTaken) << what;
        EXPECT_EQ(r.exitCode, 1) << what;
        EXPECT_EQ(ReadFileBytes(work), "kept\n") << what;
        EXPECT_EQ(ReadFileBytes(archive), before) << what;
        continue;
      }
      EXPECT_EQ(r.err, "") << what;
      EXPECT_EQ(r.exitCode, 0) << what;
      struct stat st;
      EXPECT_NE(lstat(work.c_str(), &st), 0) << what << ": the work name stays";
      EXPECT_TRUE(IsReadOnly(archive)) << what;
      for (const std::string& p : ArchiveProblems(archive, foo, t.revisions, t.labels)) {
        ADD_FAILURE() << what << ": " << p;
      }
    }
  }
}

}  // namespace
