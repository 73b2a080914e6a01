// End-to-end tests of vldel: archives built by the fixture builder in a
// temporary directory, the real program run on them with redirected
// streams (so nothing is asked), its exact output and exit code compared,
// and the rewritten file checked record by record against the old one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "lib/dos/dosfile.h"
#include "tools/del/tests/deltest.h"

using namespace deltest;

namespace {

// Runs the deletion program on small archives made for each test and compares the file before and
// after. Functions returning a FixtureSpec describe an archive, Build writes it, Load reads it
// back into records and RunDel starts the program. One table of cases pairs these functions with
// arguments and the revision that must go; the separate tests after it pin down exact counts,
// offsets, messages and exit codes. The snapshot to compare with has to be taken before the run,
// because a successful run replaces the file.
const char kVcf[] = "VLVCS\\FOO.C_V";

// Three versions in a line, lines shared between them, comments, and labels
// with two on revision 2.
FixtureSpec Linear() {
  FixtureSpec s;
  s.Description = "Three versions";
  // The overlap decides what a deletion may drop. Removing revision 3 frees just "return 1;",
  // while removing 1 or 2 frees no line at all, since each of their lines is still listed by
  // another revision.
  s.Versions.push_back(Version(1, {"int a;\r\n", "int b;\r\n", "return 0;\r\n"}, "first"));
  s.Versions.push_back(
      Version(2, {"int a;\r\n", "int c;\r\n", "int b;\r\n", "return 0;\r\n"}, "second"));
  s.Versions.push_back(Version(3, {"int a;\r\n", "int c;\r\n", "return 1;\r\n"}, "third"));
  s.Labels = {{1, "REL1"}, {2, "REL2"}, {3, "REL3"}, {2, "BETA"}};
  return s;
}

// A main line and a branch: 1, 2 (from 1), 3 on FIX (from 2), 4 (from 2),
// 5 on FIX (from 3).
FixtureSpec Branched() {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"one\r\n", "two\r\n"}));
  s.Versions.push_back(Version(2, {"one\r\n", "two\r\n", "three\r\n"}));
  s.Versions.push_back(Version(3, {"one\r\n", "fix\r\n", "three\r\n"}, "fix", "FIX"));
  // Revisions 4 and 5 get their parent set by hand because the revision numbered just before each
  // lies on the other line of development.
  FixtureVersion v4 = Version(4, {"one\r\n", "two\r\n", "four\r\n"});
  v4.ParentRevision = 2;
  s.Versions.push_back(v4);
  // Revision 5 is the newest on FIX and also the newest of the whole archive, so both /bfix and a
  // run with no version switch are expected to remove it.
  s.Versions.push_back(Version(5, {"one\r\n", "fix 2\r\n", "three\r\n"}, "", "FIX"));
  s.Versions.back().ParentRevision = 3;
  s.Labels = {{3, "FIX1"}, {5, "FIX2"}, {4, "REL"}};
  return s;
}

// Versions 2 and 3 have the same content and share one table (UseCount 2).
FixtureSpec Shared() {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"alpha\r\n", "beta\r\n"}));
  s.Versions.push_back(Version(2, {"alpha\r\n", "gamma\r\n", "delta\r\n"}));
  s.Versions.push_back(Version(3, {"alpha\r\n", "gamma\r\n", "delta\r\n"}, "no change"));
  return s;
}

// Version 2 lists "x" twice; version 1 once: lUseCount 3.
FixtureSpec Twice() {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"x\r\n", "y\r\n"}));
  s.Versions.push_back(Version(2, {"x\r\n", "z\r\n", "x\r\n"}));
  return s;
}

FixtureSpec WithGap() {
  FixtureSpec s = Linear();
  // The gap lies between the last table and the line area. The filler is not zero, so gap bytes
  // carried into the new file would not look like zero padding.
  s.GapSize = 100;
  s.GapByte = 0xEE;
  return s;
}

// Line records in random order and tables in reverse order, as another
// tool may lay a file out.
FixtureSpec Scrambled() {
  FixtureSpec s;
  for (uint16_t r = 1; r <= 6; r++) {
    std::vector<std::string> lines = Numbered("common ", 20);
    // Revision r gets r copies of its own line, put at positions 0, 3, 6 and so on. Revision 3
    // thus has "rev3" at 0, 3 and 6 between the common lines, and deleting it must take away all
    // three uses of that line at once.
    for (int i = 0; i < r; i++) lines.insert(lines.begin() + 3 * i, "rev" + std::to_string(r) + "\r\n");
    s.Versions.push_back(Version(r, lines));
  }
  s.LineOrder = FixtureOrder::Shuffled;
  s.TableOrder = FixtureOrder::Reversed;
  s.Seed = 7;
  return s;
}

FixtureSpec Binary() {
  FixtureSpec s;
  s.SourceName = "FOO.C";
  s.Binary = true;
  // The explicit length 4 is needed because the data begins with a zero byte; built from the bare
  // literal, the string would be empty.
  s.Versions.push_back(Version(1, {std::string("\x00\x01\x02\x95", 4), "abc"}));
  s.Versions.push_back(Version(2, {std::string("\x00\x01\x02\x95", 4), std::string(40, '\xAF')}));
  return s;
}

// Version 2 is empty: its table has no addresses and is 14 bytes long.
FixtureSpec WithEmpty() {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"a\r\n", "b\r\n"}));
  // A table with n addresses, n above zero, takes 14 + 3n + 1 bytes, for example 18 for one
  // address. The empty table lacks the closing byte too, so the general formula would give 15 here
  // and misplace whatever follows.
  s.Versions.push_back(Version(2, {}));
  s.Versions.push_back(Version(3, {"a\r\n", "c\r\n"}));
  return s;
}

// A line whose coded form is longer than 370 bytes (every byte above 127
// codes to two).
std::string LongLine() {
  std::string l;
  // The 240 bytes alternate between 0x80 and 0x81 and code to 480 bytes, already past 370 before
  // the line end is added.
  for (int i = 0; i < 240; i++) l += char(0x80 + (i % 2));
  return l + "\r\n";
}

FixtureSpec LongLines() {
  FixtureSpec s;
  // Revisions 1 and 2 share the long line, so deleting revision 1 drops "short" but must still
  // copy the long record, with one use fewer.
  s.Versions.push_back(Version(1, {LongLine(), "short\r\n"}));
  s.Versions.push_back(Version(2, {LongLine(), "other\r\n"}));
  s.Versions.push_back(Version(3, {"third\r\n"}));
  return s;
}

// Locked versions, reserved bytes and big comments are copied unchanged.
FixtureSpec Decorated() {
  FixtureSpec s = Linear();
  s.ExtraFlags = VCF_FLAG_LOCKING | 0x40;
  s.Reserved32[3] = 9;
  // The case using this fixture deletes revision 2, which is Versions[1]. The marks on entries 0
  // and 2 and in the file header therefore have to survive, while the 3000-byte comment is the one
  // that must be skipped.
  s.Versions[0].LockedBy = "ALICE";
  s.Versions[0].Reserved12[2] = 5;
  s.Versions[2].Reserved45[0] = 7;
  s.Versions[0].AddrReserved0[1] = 3;
  s.Versions[2].AddrReserved12 = 4;
  s.Reserved9 = 1;
  s.Reserved12[1] = 2;
  s.Versions[1].Comment = std::string(3000, 'c');
  s.Description = std::string(2000, 'd');
  return s;
}

// A line area of several hundred kilobytes, with records of every size up
// to well over 370 coded bytes, in shuffled order.
FixtureSpec Large() {
  FixtureSpec s;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; i++) {
    std::string l = "line " + std::to_string(i) + " ";
    // The tail grows from 0 to 219 bytes and then starts again. At 219 bytes it has 164 bytes
    // above 127, which code to 328, and 55 letters, so at one byte per letter it reaches 383 even
    // without the prefix.
    for (int k = 0; k < i % 220; k++) l += char(k % 4 ? 0x80 + k % 50 : 'a' + k % 26);
    lines.push_back(l + "\r\n");
  }
  for (uint16_t r = 1; r <= 4; r++) {
    std::vector<std::string> v;
    for (size_t i = 0; i < lines.size(); i++)
      if (i % 4 != r - 1u) v.push_back(lines[i]);
    s.Versions.push_back(Version(r, v));
  }
  s.LineOrder = FixtureOrder::Shuffled;
  return s;
}

// Make is a function pointer, so the archive description is built when the test runs and not while
// the table is initialised. Removed is the revision the arguments should select.
struct DelCase {
  const char* Name;
  FixtureSpec (*Make)();
  std::vector<std::string> Args;
  uint16_t Removed;
};

// GoogleTest finds this overload by argument type and prints the case name in its messages;
// without it the parameter would appear as raw bytes.
void PrintTo(const DelCase& c, std::ostream* os) { *os << c.Name; }

class DelDeletes : public ::testing::TestWithParam<DelCase> {};

TEST_P(DelDeletes, RemovesTheVersionAndKeepsEveryOther) {
  const DelCase& c = GetParam();
  TempDir dir;
  FixtureSpec spec = c.Make();
  std::string path = Build(dir, spec);
  // Both snapshots are needed: the parsed one for the record comparison, the raw bytes to show
  // that the temporary file is the old archive byte for byte.
  FixtureArchive before = Load(path);
  std::string oldBytes = ReadFileBytes(path);

  RunResult r = RunDel(dir, c.Args);
  EXPECT_EQ(r.out, "deleting from FOO.C\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  ExpectDeleted(before, path, c.Removed);

  // The previous content stays as the temporary file; both are read-only;
  // no work file is left.
  EXPECT_EQ(ReadFileBytes(dir.file("VLVCS/$VLVCS.TMP")), oldBytes);
  EXPECT_FALSE(Exists(dir.file("VLVCS/$VLVCS.WK")));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask 0222 covers the write bits of owner, group and others, so mode 0444 passes and 0644
  // fails.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(stat(dir.file("VLVCS/$VLVCS.TMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

const DelCase kCases[] = {
    {"Newest", Linear, {"FOO.C"}, 3},
    {"Middle", Linear, {"/r2", "FOO.C"}, 2},
    {"Oldest", Linear, {"/r1", "FOO.C"}, 1},
    {"LabelAnyCase", Linear, {"/vbeta", "FOO.C"}, 2},
    {"NewestOfBranch", Branched, {"/bfix", "FOO.C"}, 5},
    {"ParentOfTwo", Branched, {"/r2", "FOO.C"}, 2},
    {"ParentOnBranch", Branched, {"/r3", "FOO.C"}, 3},
    {"NewestIsMainLine", Branched, {"FOO.C"}, 5},
    {"SharedTableNewest", Shared, {"FOO.C"}, 3},
    {"SharedTableFirstUser", Shared, {"/r2", "FOO.C"}, 2},
    {"LineListedTwice", Twice, {"FOO.C"}, 2},
    {"LineListedTwiceOther", Twice, {"/r1", "FOO.C"}, 1},
    {"GapNewest", WithGap, {"FOO.C"}, 3},
    {"GapOldest", WithGap, {"/r1", "FOO.C"}, 1},
    {"ScrambledMiddle", Scrambled, {"/r3", "FOO.C"}, 3},
    {"ScrambledFirst", Scrambled, {"/r1", "FOO.C"}, 1},
    {"Binary", Binary, {"FOO.C"}, 2},
    {"EmptyTableKept", WithEmpty, {"FOO.C"}, 3},
    {"EmptyTableRemoved", WithEmpty, {"/r2", "FOO.C"}, 2},
    {"LongLinesKept", LongLines, {"FOO.C"}, 3},
    {"LongLineShared", LongLines, {"/r1", "FOO.C"}, 1},
    {"Decorated", Decorated, {"/r2", "FOO.C"}, 2},
    {"UpperCaseDashSwitch", Linear, {"-R1", "FOO.C"}, 1},
    {"LargeNewest", Large, {"FOO.C"}, 4},
    {"LargeSecond", Large, {"/r2", "FOO.C"}, 2},
};

// The lambda turns Name into the last part of the test name, so names in the table must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Del, DelDeletes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DelCase>& i) { return i.param.Name; });

TEST(DelE2e, SharedTableKeepsOneUse) {
  TempDir dir;
  std::string path = Build(dir, Shared());
  ASSERT_EQ(RunDel(dir, {"FOO.C"}).exitCode, 0);
  FixtureArchive a = Load(path);
  ASSERT_EQ(a.Tables.size(), 2u);
  // Two versions used this table and one is gone, so the count drops from 2 to 1 and the table
  // stays. Line uses count table entries, not versions, so they do not change here: "alpha" is in
  // both tables and keeps 2.
  EXPECT_EQ(a.Tables[1].Hdr.UseCount, 1);
  // Every line keeps exactly one use per entry of the kept tables.
  for (const FixtureLine& l : a.Lines) EXPECT_LE(l.Hdr.lUseCount, 2u);
}

TEST(DelE2e, LineListedTwiceLosesTwoUses) {
  TempDir dir;
  std::string path = Build(dir, Twice());
  FixtureArchive before = Load(path);
  // Record 0 is "x": one entry in revision 1 and two in revision 2 make 3. Deleting revision 2 has
  // to subtract both of its entries, which leaves 1.
  ASSERT_EQ(before.Lines[0].Hdr.lUseCount, 3u);
  ASSERT_EQ(RunDel(dir, {"FOO.C"}).exitCode, 0);
  FixtureArchive a = Load(path);
  ASSERT_EQ(a.Lines.size(), 2u);  // "z" went, "x" and "y" stay
  EXPECT_EQ(a.Lines[0].Data, before.Lines[0].Data);
  EXPECT_EQ(a.Lines[0].Hdr.lUseCount, 1u);
}

TEST(DelE2e, GapIsClosedAndEveryAddressMovesDown) {
  TempDir dir;
  std::string path = Build(dir, WithGap());
  FixtureArchive before = Load(path);
  ASSERT_EQ(RunDel(dir, {"FOO.C"}).exitCode, 0);
  FixtureArchive a = Load(path);
  EXPECT_EQ(a.Hdr.lGapSize, 0u);
  ASSERT_EQ(a.Tables.size(), 2u);
  // Revisions 1 and 2 stay, so index t means the same table before and after. The 100 bytes of the
  // gap are only the least possible shift, as the removed entry and table also lie before the
  // lines.
  for (size_t t = 0; t < 2; t++)
    for (size_t i = 0; i < a.Tables[t].Addrs.size(); i++)
      EXPECT_LE(a.Tables[t].Addrs[i] + 100, before.Tables[t].Addrs[i]);
}

TEST(DelE2e, CommentOfTenBytesRemovesNinetyOneBytesOfEntries) {
  TempDir dir;
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"a\r\n"}));
  s.Versions.push_back(Version(2, {"a\r\n"}, "0123456789"));
  // Both revisions have the same content and would otherwise share one table, as in Shared(). With
  // a table of its own, revision 2 takes 18 bytes along when it goes.
  s.Versions[1].OwnTable = true;
  std::string path = Build(dir, s);
  FixtureArchive before = Load(path);
  ASSERT_EQ(RunDel(dir, {"FOO.C"}).exitCode, 0);
  FixtureArchive a = Load(path);
  // The entry (91 bytes) and its table of one address (18 bytes) go; the
  // line stays.
  EXPECT_EQ(a.Hdr.lLinesStart, before.Hdr.lLinesStart - 91 - 18);
  // The file shrinks by the same 109 bytes as the start of the lines moves, so the line area keeps
  // its size.
  EXPECT_EQ(a.Hdr.lFileSize, before.Hdr.lFileSize - 91 - 18);
  // The first table lies after the version entries but before the removed table, so it moves by 91
  // bytes and not by 109.
  EXPECT_EQ(a.Tables[0].Offset, before.Tables[0].Offset - 91);
}

TEST(DelE2e, OnlyVersionLeavesHeaderAndDescriptionThenGives807) {
  TempDir dir;
  FixtureSpec s;
  s.Description = "only one";
  s.Versions.push_back(Version(1, {"a\r\n", "b\r\n"}, "just this"));
  s.Labels = {{1, "ONE"}, {1, "UNO"}};
  std::string path = Build(dir, s);
  FixtureArchive before = Load(path);

  RunResult r = RunDel(dir, {"FOO.C"});
  EXPECT_EQ(r.out, "deleting from FOO.C\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  ExpectDeleted(before, path, 1);
  FixtureArchive a = Load(path);
  EXPECT_EQ(a.Hdr.VersionCount, 0);
  EXPECT_EQ(a.Hdr.LabelCount, 0);
  EXPECT_EQ(a.Hdr.lLineCount, 0u);
  // The description "only one" has 8 characters and takes 9 bytes, which together with the
  // 148-byte header gives 157. With no lines left, the line area starts where the file ends.
  EXPECT_EQ(a.Hdr.lLinesStart, 148u + 9);
  EXPECT_EQ(a.Hdr.lFileSize, 148u + 9);
  EXPECT_EQ(a.FileLength, 157);

  // An archive without versions is still a valid file to open, so the second run gets as far as
  // choosing a version and fails there.
  r = RunDel(dir, {"FOO.C"});
  EXPECT_EQ(r.out, "deleting from FOO.C\n");
  EXPECT_EQ(r.err, std::string("0807: No versions found in ") + kVcf + "\n");
  EXPECT_EQ(r.exitCode, 1);
}

TEST(DelE2e, MissingLabelIsReportedAndOtherFilesAreStillDone) {
  TempDir dir;
  FixtureSpec with = Linear();
  FixtureSpec without = Linear();
  without.Labels = {{1, "REL1"}};
  std::string foo = Build(dir, with, "FOO.C_V");
  std::string bar = Build(dir, without, "BAR.C_V");
  std::string baz = Build(dir, with, "BAZ.C_V");
  // This snapshot also serves for BAZ.C, which is built from the same description. BAR.C stands
  // between the two, so BAZ.C shows that the run goes on after a failure, and exit code 1 shows
  // that a later success does not clear it.
  FixtureArchive before = Load(foo);
  std::string barBytes = ReadFileBytes(bar);

  RunResult r = RunDel(dir, {"/vREL2", "FOO.C", "BAR.C", "BAZ.C"});
  EXPECT_EQ(r.out, "deleting from FOO.C\ndeleting from BAR.C\ndeleting from BAZ.C\n");
  EXPECT_EQ(r.err, "0101: Version REL2 not found for BAR.C\n");
  EXPECT_EQ(r.exitCode, 1);
  ExpectDeleted(before, foo, 2);
  ExpectDeleted(before, baz, 2);
  EXPECT_EQ(ReadFileBytes(bar), barBytes);
}

TEST(DelE2e, BranchNamesTheNewestOfThatBranchInEachFile) {
  TempDir dir;
  FixtureSpec one = Branched();
  FixtureSpec two = Branched();
  two.Versions.pop_back();  // FIX ends at revision 3 here
  // The labels are replaced because FIX2 would name revision 5, which was just taken out.
  two.Labels = {{3, "FIX1"}};
  std::string foo = Build(dir, one, "FOO.C_V");
  std::string bar = Build(dir, two, "BAR.C_V");
  FixtureArchive beforeFoo = Load(foo), beforeBar = Load(bar);
  RunResult r = RunDel(dir, {"/bFix", "FOO.C", "BAR.C"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  ExpectDeleted(beforeFoo, foo, 5);
  ExpectDeleted(beforeBar, bar, 3);
}

TEST(DelE2e, SelectionErrors) {
  struct Row {
    std::vector<std::string> Args;
    std::string Err;
  };
  const Row rows[] = {
      {{"/r9", "FOO.C"}, "0108: Cannot find revision 9\n"},
      {{"/bNONE", "FOO.C"}, "0109: Cannot find branch NONE\n"},
      {{"/vNONE", "FOO.C"}, "0101: Version NONE not found for FOO.C\n"},
      {{"NONE.C"}, "0800: Cannot open Vorland file VLVCS\\NONE.C_V\n"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    std::string path = Build(dir, Linear());
    std::string bytes = ReadFileBytes(path);
    RunResult r = RunDel(dir, row.Args);
    std::string name = row.Args.back();
    // The progress line is expected even when the file cannot be opened or the version is not
    // found.
    EXPECT_EQ(r.out, "deleting from " + name + "\n");
    EXPECT_EQ(r.err, row.Err);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(path), bytes);
    EXPECT_FALSE(Exists(dir.file("VLVCS/$VLVCS.WK")));
  }
}

TEST(DelE2e, DirectoryAndSameExtensionSwitches) {
  TempDir dir;
  FixtureSpec s = Linear();
  ASSERT_EQ(mkdir(dir.file("ARCH").c_str(), 0755), 0);
  // With /t the archive has the source's own name, without the "_V" ending used elsewhere, and /d
  // puts ARCH in place of VLVCS.
  std::string path = dir.file("ARCH/FOO.C");
  ASSERT_EQ(FixtureWrite(path, s), 0);
  FixtureArchive before = Load(path);
  RunResult r = RunDel(dir, {"/dARCH", "/t", "FOO.C"});
  EXPECT_EQ(r.out, "deleting from FOO.C\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  ExpectDeleted(before, path, 3);
}

TEST(DelE2e, SecondVersionSwitchIsFatal) {
  TempDir dir;
  std::string path = Build(dir, Linear());
  RunResult r = RunDel(dir, {"/r1", "/r2", "FOO.C"});
  // Nothing is printed for FOO.C because the run ends while the switches are read. Exit code 2
  // marks this, where a failure on a single file gives 1.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "0110: Too many versions have been specified\n");
  EXPECT_EQ(r.exitCode, 2);
}

TEST(DelE2e, UsageText) {
  TempDir dir;
  RunResult r = RunDel(dir, {"/?"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "\nVorland: VLDEL - Delete versions from Version control, Ver 1.1\n\n"
            "Usage: VLDEL [switches] files...\n"
            "Available switches:\n\n"
            " /b<branch>    Delete last version on branch\n"
            " /r<revision>  Delete version with given revision number\n"
            " /v<version>   Delete version with given version label\n"
            "\n"
            " /d<directory> Directory containing version control files\n"
            " /i            Ignore flags in configuration file\n"
            " /t            Version control has same extension as source\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(DelE2e, WorkFileThatCannotBeCreatedLeavesTheFileUnchanged) {
  TempDir dir;
  std::string path = Build(dir, Linear());
  std::string bytes = ReadFileBytes(path);
  // A directory under the work file's name makes creating the file fail whatever rights the user
  // running the test has.
  ASSERT_EQ(mkdir(dir.file("VLVCS/$VLVCS.WK").c_str(), 0755), 0);
  RunResult r = RunDel(dir, {"FOO.C"});
  EXPECT_EQ(r.out, "deleting from FOO.C\n");
  EXPECT_EQ(r.err, "0900: Cannot create version control file VLVCS\\$VLVCS.WK\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST(DelE2e, FileHeldByAnotherProgramIsNotReplaced) {
  TempDir dir;
  std::string path = Build(dir, Linear());
  std::string bytes = ReadFileBytes(path);
  // The handle must stay open until the run is over, as it is what makes the rename fail. It is
  // closed before the checks, so a failed check cannot leave it open.
  DosFile* reader = DosOpen(path.c_str(), DOS_OPEN_READ, false);
  ASSERT_NE(reader, nullptr);
  RunResult r = RunDel(dir, {"FOO.C"});
  DosClose(reader);
  EXPECT_EQ(r.out, "deleting from FOO.C\n");
  EXPECT_EQ(r.err, "0700: Cannot rename VLVCS\\FOO.C_V to VLVCS\\$VLVCS.TMP\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST(DelE2e, DeletingEveryVersionInTurn) {
  TempDir dir;
  FixtureSpec s = Scrambled();
  std::string path = Build(dir, s);
  // The counter runs down from 6 while the deleted revision, 7 - rev, runs up from 1, so the
  // oldest remaining one goes each time. Every pass after the first also meets the read-only
  // temporary file of the pass before and has to replace it.
  for (uint16_t rev = 6; rev >= 1; rev--) {
    FixtureArchive before = Load(path);
    RunResult r = RunDel(dir, {"/r" + std::to_string(7 - rev), "FOO.C"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectDeleted(before, path, uint16_t(7 - rev));
  }
  FixtureArchive a = Load(path);
  EXPECT_EQ(a.Hdr.VersionCount, 0);
  EXPECT_EQ(a.Hdr.lLineCount, 0u);
}

}  // namespace
