// Swapping a rewritten file in: the outcome on success, the read-only
// attribute and permission bits, 700 while a reader holds the file, 701,
// the work file's lock, and crashes at every step of the swap.
#include <sys/stat.h>

#include <cstdlib>

#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"
#include "lib/store/vcfmisc.h"
#include "lib/store/vcfwrite.h"
#include "lib/store/tests/store_support.h"

namespace {

class StoreReplace : public StoreTest {
 protected:
  void SetUp() override {
    FixtureSpec s = SampleSpec();
    ASSERT_EQ(FixtureWrite(Path("FOO.C_V"), s), 0);
    oldBytes = Bytes("FOO.C_V");
    ASSERT_TRUE(DosSetMode(Path("FOO.C_V").c_str(), 0640));
    ASSERT_TRUE(DosSetReadOnly(Path("FOO.C_V").c_str(), true));
    s.Description = "Rewritten";
    ASSERT_EQ(FixtureWrite(Path("NEW"), s), 0);
    newBytes = Bytes("NEW");
  }

  // Opens the work file and writes the new content into it, still open.
  void WriteWork(VcfHandle* work) {
    ASSERT_EQ(VcfOpen(Path("$VLVCS.WK").c_str(), VCF_CREATE, work), 0);
    ASSERT_EQ(DosWrite(work->Stream, newBytes.data(), newBytes.size()), newBytes.size());
  }

  ErrorCode Replace(VcfHandle* work) {
    return ReplaceVcf(work, Path("FOO.C_V").c_str(), Path("$VLVCS.TMP").c_str());
  }

  int Mode(const std::string& name) { return DosGetMode(Path(name).c_str()); }
  bool Exists(const std::string& name) { return DosPathKind(Path(name).c_str()) != 0; }

  std::string oldBytes, newBytes;
};

}  // namespace

TEST_F(StoreReplace, SwapsInTheNewContentAndKeepsTheOld) {
  Put("$VLVCS.TMP", "stale");
  DosSetReadOnly(Path("$VLVCS.TMP").c_str(), true);
  VcfHandle work;
  WriteWork(&work);
  EXPECT_EQ(Replace(&work), 0);
  EXPECT_EQ(work.Stream, nullptr);
  EXPECT_EQ(Bytes("FOO.C_V"), newBytes);
  EXPECT_EQ(Bytes("$VLVCS.TMP"), oldBytes);
  EXPECT_FALSE(Exists("$VLVCS.WK"));
  EXPECT_EQ(Mode("FOO.C_V"), 0440);  // the old bits, less the write bits
  EXPECT_TRUE(DosIsReadOnly(Path("$VLVCS.TMP").c_str()));
}

TEST_F(StoreReplace, SucceedsWithoutATemporaryFile) {
  VcfHandle work;
  WriteWork(&work);
  EXPECT_EQ(Replace(&work), 0);
  EXPECT_EQ(Bytes("FOO.C_V"), newBytes);
  EXPECT_EQ(Bytes("$VLVCS.TMP"), oldBytes);
}

TEST_F(StoreReplace, AReaderHoldingTheFileGives700AndLeavesItIntact) {
  VcfHandle reader;
  ASSERT_EQ(VcfOpen(Path("FOO.C_V").c_str(), VCF_READ, &reader), 0);
  VcfHandle work;
  WriteWork(&work);
  EXPECT_EQ(Replace(&work), 700);
  VcfClose(&reader);
  EXPECT_EQ(Bytes("FOO.C_V"), oldBytes);
  EXPECT_TRUE(DosIsReadOnly(Path("FOO.C_V").c_str()));
  EXPECT_EQ(Bytes("$VLVCS.WK"), newBytes);  // the new content stays in the work file
  EXPECT_FALSE(DosIsReadOnly(Path("$VLVCS.WK").c_str()));
  // The work file can be taken again by the next rewrite.
  VcfHandle again;
  EXPECT_EQ(VcfOpen(Path("$VLVCS.WK").c_str(), VCF_CREATE, &again), 0);
  VcfClose(&again);
}

TEST_F(StoreReplace, AFailedRenameGives701AndTheOldContentStays) {
  VcfHandle work;
  WriteWork(&work);
  ASSERT_TRUE(DosRemove(Path("$VLVCS.WK").c_str()));  // the rename has nothing to move
  EXPECT_EQ(Replace(&work), 701);
  EXPECT_EQ(Bytes("FOO.C_V"), oldBytes);
  EXPECT_EQ(Bytes("$VLVCS.TMP"), oldBytes);
}

TEST_F(StoreReplace, TheWorkFileStaysLockedUntilTheSwap) {
  VcfHandle work, second;
  WriteWork(&work);
  EXPECT_EQ(VcfOpen(Path("$VLVCS.WK").c_str(), VCF_CREATE, &second), 900);
  EXPECT_EQ(Replace(&work), 0);
  EXPECT_EQ(Bytes("FOO.C_V"), newBytes);
}

TEST_F(StoreReplace, DiscardWorkRemovesTheWorkFile) {
  VcfHandle work;
  WriteWork(&work);
  EXPECT_EQ(DiscardWork(&work), 0);
  EXPECT_FALSE(Exists("$VLVCS.WK"));
  EXPECT_EQ(Bytes("FOO.C_V"), oldBytes);
}

TEST_F(StoreReplace, RenameReadOnlyKeepsTheAttributeOnTheFinalName) {
  EXPECT_EQ(RenameReadOnly(Path("FOO.C_V").c_str(), Path("BAR.C_V").c_str()), 0);
  EXPECT_TRUE(DosIsReadOnly(Path("BAR.C_V").c_str()));
  Put("TAKEN", "x");
  EXPECT_NE(RenameReadOnly(Path("BAR.C_V").c_str(), Path("TAKEN").c_str()), 0);
  EXPECT_TRUE(DosIsReadOnly(Path("BAR.C_V").c_str()));
  EXPECT_EQ(Bytes("TAKEN"), "x");
}

// A crash at any step leaves a complete file under the version control
// file's name: the old content before the rename, the new one after it.
TEST_F(StoreReplace, ACrashAtAnyStepLeavesACompleteFile) {
  struct Point {
    const char* name;
    bool renamed;
  } points[] = {{"replace-after-sync", false},
                {"replace-after-temp-removed", false},
                {"replace-after-link", false},
                {"replace-after-work-mode", false},
                {"replace-after-rename", true},
                {"replace-after-attribute", true},
                {"replace-after-temp-attribute", true},
                {"replace-after-dirsync", true}};
  for (const Point& p : points) {
    DosSetReadOnly(Path("FOO.C_V").c_str(), false);
    ASSERT_EQ(FixtureWrite(Path("FOO.C_V"), SampleSpec()), 0);  // restore the old content
    ASSERT_TRUE(DosSetMode(Path("FOO.C_V").c_str(), 0640));     // a new file: the old bits
    DosRemove(Path("$VLVCS.TMP").c_str());
    EXPECT_EXIT(
        {
          setenv("VLTEST_CRASH_AT", p.name, 1);
          VcfHandle work;
          WriteWork(&work);
          Replace(&work);
          std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "")
        << p.name;
    EXPECT_EQ(Bytes("FOO.C_V"), p.renamed ? newBytes : oldBytes) << p.name;
    if (p.renamed) {
      EXPECT_EQ(Bytes("$VLVCS.TMP"), oldBytes) << p.name;
      // Right after the rename the name is still writable, with the old
      // file's other bits; after that it has the old bits less the write
      // bits.
      EXPECT_EQ(Mode("FOO.C_V"), std::string(p.name) == "replace-after-rename" ? 0640 : 0440)
          << p.name;
    } else {
      // Until its rename the work file stays writable, for the next rewrite.
      EXPECT_EQ(Bytes("$VLVCS.WK"), newBytes) << p.name;
      EXPECT_FALSE(DosIsReadOnly(Path("$VLVCS.WK").c_str())) << p.name;
    }
  }
}
