// End-to-end tests of vllabel: archives built by the fixture builder in a
// temporary directory, the real program run on them, its exact output and
// exit code compared, and every rewritten file read back whole: each version
// still retrieves its lines, every record's checksum holds, every record
// moved by exactly the change in label bytes (less the old gap), and the
// labels are exactly the expected list in order. Failed runs must leave the
// version control file byte for byte as it was, and no work file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/dos/dosfile.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"
#include "tests/fixture/fixture.h"
#include "tests/fixture/fixturepatch.h"
#include "tools/label/labelapi.h"
#include "tests/support/runprog.h"

namespace {

typedef std::vector<std::pair<uint16_t, std::string>> Labels;

const char kVcfName[] = "VLVCS\\FOO.C_V";

FixtureVersion Version(uint16_t rev, std::vector<std::string> lines, std::string comment = "",
                       std::string branch = "") {
  return FixtureMakeVersion(rev, std::move(lines), std::move(comment), std::move(branch),
                            0x1000u + rev);
}

// A line of high bytes without runs: every byte codes to two, so the coded
// record is longer than 370 bytes.
std::string WideLine() {
  std::string s;
  for (int i = 0; i < 240; i++) s += char(0xC0 + (i % 7));
  return s + "\r\n";
}

// Five versions, newest revision 5, two labels; a description and a comment
// longer than 1028 bytes, a coded line of nearly 500 bytes, two versions
// sharing one table, one version on a branch, one version with no lines.
FixtureSpec Base() {
  FixtureSpec s;
  s.Description = std::string(3000, 'd');
  s.Labels = {{1, "REL1"}, {3, "BETA"}};
  s.Versions.push_back(Version(1, {"int a;\r\n", "int b;\r\n", "$Revision: 1 $\r\n"}, "first"));
  s.Versions.push_back(
      Version(2, {"int a;\r\n", WideLine(), "int b;\r\n", "int a;\r\n"}, std::string(2000, 'c')));
  s.Versions.push_back(Version(3, {"int a;\r\n", WideLine(), "int b;\r\n", "int a;\r\n"}));
  s.Versions.push_back(Version(4, {"fix();\r\n", "\r\n"}, "on the branch", "FIX"));
  s.Versions.push_back(Version(5, {}, "emptied"));
  s.Reserved32[3] = 0x5A;
  return s;
}

// What each revision of a fixture spec reads back as.
std::vector<std::pair<uint16_t, std::vector<std::string>>> StoredLines(const FixtureSpec& s) {
  std::vector<std::pair<uint16_t, std::vector<std::string>>> out;
  for (const FixtureVersion& v : s.Versions) {
    std::vector<std::string> lines;
    for (const std::string& l : v.Lines) lines.push_back(FixtureAsStored(l, s.Binary));
    out.emplace_back(v.Revision, lines);
  }
  return out;
}

class LabelTest : public ::testing::Test {
 protected:
  std::string Vcf() const { return dir_->file("VLVCS") + "/FOO.C_V"; }
  std::string Work() const { return dir_->file("VLVCS") + "/$VLVCS.WK"; }
  std::string Temp() const { return dir_->file("VLVCS") + "/$VLVCS.TMP"; }

  void Build(const FixtureSpec& spec) {
    spec_ = spec;
    mkdir(dir_->file("VLVCS").c_str(), 0755);
    ASSERT_EQ(FixtureWrite(Vcf(), spec), 0);
    ASSERT_EQ(FixtureLoad(Vcf(), &before_), 0);
    bytes_ = ReadFileBytes(Vcf());
  }

  RunResult Run(const std::vector<std::string>& args) {
    RunOptions o;
    o.cwd = dir_->path();
    o.unsetEnv = {"VLUSERNAME"};
    return RunProgram(VLLABEL_PATH, args, o);
  }

  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }

  // The version control file is exactly as built and nothing else is left.
  void ExpectUnchanged(const std::string& what) {
    EXPECT_EQ(ReadFileBytes(Vcf()), bytes_) << what;
    EXPECT_FALSE(Exists(Work())) << what;
    EXPECT_FALSE(Exists(Temp())) << what;
  }

  // After a successful edit: the new file is sound, holds the expected
  // labels, and every other record moved by the label bytes.
  void ExpectRewritten(const Labels& labels, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(Exists(Work()));
    EXPECT_EQ(ReadFileBytes(Temp()), bytes_) << "previous content kept";
    struct stat st;
    ASSERT_EQ(stat(Vcf().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only";

    std::vector<std::string> problems = FixtureVerify(Vcf());
    for (const std::string& p : problems) ADD_FAILURE() << p;

    FixtureArchive a;
    ASSERT_EQ(FixtureLoad(Vcf(), &a), 0);
    Labels got;
    for (const LabelRec& r : a.Labels) got.emplace_back(r.Revision, r.Label);
    EXPECT_EQ(got, labels);

    const FileHdr& o = before_.Hdr;
    const FileHdr& n = a.Hdr;
    int64_t shift = (int64_t(labels.size()) - int64_t(o.LabelCount)) * LABEL_REC_SIZE;
    int64_t lineShift = shift - int64_t(o.lGapSize);
    EXPECT_EQ(n.LabelCount, labels.size());
    EXPECT_EQ(n.lGapSize, 0u);
    EXPECT_EQ(int64_t(n.lLinesStart), int64_t(o.lLinesStart) + lineShift);
    EXPECT_EQ(int64_t(n.lFileSize), int64_t(o.lFileSize) + lineShift);
    EXPECT_EQ(a.FileLength, long(n.lFileSize));
    EXPECT_EQ(n.VersionCount, o.VersionCount);
    EXPECT_EQ(n.lLineCount, o.lLineCount);
    EXPECT_EQ(n.Flags, o.Flags);
    EXPECT_EQ(n.FormatVersion, o.FormatVersion);
    EXPECT_EQ(0, memcmp(n.Reserved32, o.Reserved32, sizeof n.Reserved32));
    EXPECT_STREQ(n.SourceName, o.SourceName);
    EXPECT_EQ(a.Description, before_.Description);

    ASSERT_EQ(a.Versions.size(), before_.Versions.size());
    for (size_t i = 0; i < a.Versions.size(); i++) {
      const FixtureVersionRec& x = before_.Versions[i];
      const FixtureVersionRec& y = a.Versions[i];
      EXPECT_EQ(int64_t(y.Offset), int64_t(x.Offset) + shift);
      EXPECT_EQ(int64_t(y.Hdr.lAddrHdr), int64_t(x.Hdr.lAddrHdr) + shift);
      EXPECT_EQ(y.Hdr.Revision, x.Hdr.Revision);
      EXPECT_EQ(y.Hdr.lStamp, x.Hdr.lStamp);
      EXPECT_EQ(y.Hdr.lDate, x.Hdr.lDate);
      EXPECT_STREQ(y.Hdr.Branch, x.Hdr.Branch);
      EXPECT_EQ(y.Comment, x.Comment);
    }
    ASSERT_EQ(a.Tables.size(), before_.Tables.size());
    for (size_t i = 0; i < a.Tables.size(); i++) {
      const FixtureTable& x = before_.Tables[i];
      const FixtureTable& y = a.Tables[i];
      EXPECT_EQ(int64_t(y.Offset), int64_t(x.Offset) + shift);
      EXPECT_EQ(y.Hdr.UseCount, x.Hdr.UseCount);
      ASSERT_EQ(y.Addrs.size(), x.Addrs.size());
      for (size_t k = 0; k < y.Addrs.size(); k++)
        EXPECT_EQ(int64_t(y.Addrs[k]), int64_t(x.Addrs[k]) + lineShift);
    }
    ASSERT_EQ(a.Lines.size(), before_.Lines.size());
    for (size_t i = 0; i < a.Lines.size(); i++) {
      EXPECT_EQ(int64_t(a.Lines[i].Offset), int64_t(before_.Lines[i].Offset) + lineShift);
      EXPECT_EQ(a.Lines[i].Hdr.lUseCount, before_.Lines[i].Hdr.lUseCount);
      EXPECT_EQ(a.Lines[i].Data, before_.Lines[i].Data);
    }

    for (const auto& rev : StoredLines(spec_)) {
      std::vector<std::string> lines;
      ASSERT_TRUE(FixtureRetrieveLines(Vcf(), rev.first, &lines)) << "revision " << rev.first;
      EXPECT_EQ(lines, rev.second) << "revision " << rev.first;
    }
  }

  // Each case of a table starts in a directory of its own.
  void Fresh() { dir_ = std::make_unique<TempDir>(); }

  std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>();
  FixtureSpec spec_;
  FixtureArchive before_;
  std::string bytes_;
};

struct EditCase {
  const char* name;
  FixtureSpec (*spec)();
  std::vector<std::string> args;
  Labels labels;
};

FixtureSpec WithRel2() {
  FixtureSpec s = Base();
  s.Labels = {{1, "REL1"}, {3, "REL2"}, {3, "BETA"}};
  return s;
}
FixtureSpec LowerRel2() {
  FixtureSpec s = Base();
  s.Labels = {{1, "REL1"}, {3, "rel2"}};
  return s;
}
FixtureSpec WithGap() {
  FixtureSpec s = Base();
  s.GapSize = 37;
  s.GapByte = 0xE5;
  s.LineOrder = FixtureOrder::Reversed;
  s.TableOrder = FixtureOrder::Reversed;
  return s;
}
FixtureSpec SmallGap() {
  FixtureSpec s = Base();
  s.GapSize = 5;
  return s;
}
FixtureSpec Duplicates() {
  FixtureSpec s = Base();
  s.Labels = {{1, "DUP"}, {2, "X"}, {3, "dup"}, {4, "Y"}};
  return s;
}
FixtureSpec Binary() {
  FixtureSpec s;
  s.Binary = true;
  s.LineOrder = FixtureOrder::Shuffled;
  s.Versions.push_back(Version(1, {std::string("\0\1\2\xff", 4), "abc"}));
  s.Versions.push_back(Version(2, {"abc", std::string(255, '\x95')}));
  return s;
}
FixtureSpec OneLabel() {
  FixtureSpec s = Base();
  s.Labels = {{2, "ONLY"}};
  return s;
}
FixtureSpec NoLabels() {
  FixtureSpec s = Base();
  s.Labels.clear();
  s.Description.clear();
  return s;
}

TEST_F(LabelTest, LabelEditsRewriteTheFile) {
  const EditCase cases[] = {
      {"add labels the newest version", Base, {"/aREL2", "FOO.C"},
       {{1, "REL1"}, {3, "BETA"}, {5, "REL2"}}},
      {"add by revision", Base, {"/aREL2", "/r3", "FOO.C"}, {{1, "REL1"}, {3, "BETA"}, {3, "REL2"}}},
      {"add by label", Base, {"/aREL2", "/vrel1", "FOO.C"}, {{1, "REL1"}, {3, "BETA"}, {1, "REL2"}}},
      {"add by branch", Base, {"/aHOTFIX", "/bfix", "FOO.C"},
       {{1, "REL1"}, {3, "BETA"}, {4, "HOTFIX"}}},
      {"add to a file without labels", NoLabels, {"/aFIRST", "FOO.C"}, {{5, "FIRST"}}},
      {"add /f takes the name over", WithRel2, {"/aREL2", "/f", "FOO.C"},
       {{1, "REL1"}, {3, "BETA"}, {5, "REL2"}}},
      {"add /f over a name in other case", LowerRel2, {"/f", "/aREL2", "/r4", "FOO.C"},
       {{1, "REL1"}, {4, "REL2"}}},
      {"change renames", Base, {"/cGAMMA", "/vBETA", "FOO.C"}, {{1, "REL1"}, {3, "GAMMA"}}},
      {"change by a label in other case", Base, {"/cGAMMA", "/vbeta", "FOO.C"},
       {{1, "REL1"}, {3, "GAMMA"}}},
      {"change /f over a clash", Base, {"/cREL1", "/vBETA", "/f", "FOO.C"}, {{3, "REL1"}}},
      {"change of case only with /f", Base, {"/cRel1", "/vREL1", "/f", "FOO.C"},
       {{3, "BETA"}, {1, "Rel1"}}},
      {"delete", Base, {"/x", "/vREL1", "FOO.C"}, {{3, "BETA"}}},
      {"delete in other case", Base, {"/x", "/vbeta", "FOO.C"}, {{1, "REL1"}}},
      {"delete the only label", OneLabel, {"/x", "/vONLY", "FOO.C"}, {}},
      {"add in a file with a gap", WithGap, {"/aREL2", "FOO.C"},
       {{1, "REL1"}, {3, "BETA"}, {5, "REL2"}}},
      {"delete in a file with a gap", WithGap, {"/x", "/vREL1", "FOO.C"}, {{3, "BETA"}}},
      {"change in a file with a gap", WithGap, {"/cNEW", "/vBETA", "FOO.C"},
       {{1, "REL1"}, {3, "NEW"}}},
      {"gap smaller than the label moved", SmallGap, {"/aREL2", "FOO.C"},
       {{1, "REL1"}, {3, "BETA"}, {5, "REL2"}}},
      {"delete drops every record of a duplicated name", Duplicates, {"/x", "/vDUP", "FOO.C"},
       {{2, "X"}, {4, "Y"}}},
      {"change of a duplicated name", Duplicates, {"/cNEW", "/vdup", "FOO.C"},
       {{2, "X"}, {4, "Y"}, {1, "NEW"}}},
      {"add /f over a duplicated name", Duplicates, {"/aDup", "/f", "/r2", "FOO.C"},
       {{2, "X"}, {4, "Y"}, {2, "Dup"}}},
      {"binary file", Binary, {"/aB1", "/r1", "FOO.C"}, {{1, "B1"}}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build(c.spec());
    RunResult r = Run(c.args);
    EXPECT_EQ(r.out, "Modifying FOO.C\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    ExpectRewritten(c.labels, c.name);
  }
}

// A second edit works on the first one's result, and the temporary file
// then holds the first result.
TEST_F(LabelTest, LabelEditsFollowEachOther) {
  Build(Base());
  ASSERT_EQ(Run({"/aREL2", "FOO.C"}).exitCode, 0);
  std::string first = ReadFileBytes(Vcf());
  RunResult r = Run({"/x", "/vREL1", "FOO.C"});
  EXPECT_EQ(r.out, "Modifying FOO.C\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Temp()), first);
  bytes_ = first;
  ASSERT_EQ(FixtureLoad(Temp(), &before_), 0);
  ExpectRewritten({{3, "BETA"}, {5, "REL2"}}, "delete after add");
}

struct FailCase {
  const char* name;
  FixtureSpec (*spec)();
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int exitCode;
};

FixtureSpec NoVersions() {
  FixtureSpec s;
  s.Description = "nothing stored yet";
  return s;
}

TEST_F(LabelTest, LabelRefusalsLeaveTheFileAlone) {
  const std::string mod = "Modifying FOO.C\n";
  const FailCase cases[] = {
      {"new label exists", Base, {"/aREL1", "FOO.C"}, mod,
       "0104: Version REL1 already exists for FOO.C\n", 1},
      {"new label exists in other case", LowerRel2, {"/aREL2", "FOO.C"}, mod,
       "0104: Version REL2 already exists for FOO.C\n", 1},
      {"change onto an existing name", Base, {"/cbeta", "/vREL1", "FOO.C"}, mod,
       "0104: Version beta already exists for FOO.C\n", 1},
      {"change of case only without /f", Base, {"/cRel1", "/vREL1", "FOO.C"}, mod,
       "0104: Version Rel1 already exists for FOO.C\n", 1},
      {"delete of a missing label", Base, {"/x", "/vMISSING", "FOO.C"}, mod,
       "0101: Version MISSING not found for FOO.C\n", 1},
      {"change of a missing label", Base, {"/cNEW", "/vMISSING", "FOO.C"}, mod,
       "0101: Version MISSING not found for FOO.C\n", 1},
      {"add to a missing revision", Base, {"/aNEW", "/r9", "FOO.C"}, mod,
       "0108: Cannot find revision 9\n", 1},
      {"add to a missing branch", Base, {"/aNEW", "/bNOPE", "FOO.C"}, mod,
       "0109: Cannot find branch NOPE\n", 1},
      {"no versions", NoVersions, {"/aNEW", "FOO.C"}, mod,
       "0807: No versions found in VLVCS\\FOO.C_V\n", 1},
      {"no versions, delete", NoVersions, {"/x", "/vOLD", "FOO.C"}, mod,
       "0807: No versions found in VLVCS\\FOO.C_V\n", 1},
      {"two operations", Base, {"/aA", "/cB", "/vREL1", "FOO.C"}, "",
       "0113: Only one of /a, /c, & /x can be specified\n", 2},
      {"all three operations", Base, {"/aA", "/x", "/cB", "FOO.C"}, "",
       "0113: Only one of /a, /c, & /x can be specified\n", 2},
      {"no operation", Base, {"/vREL1", "FOO.C"}, "",
       "0114: One of /a, /c or /x must be specified\n", 2},
      {"force alone", Base, {"/f", "FOO.C"}, "", "0114: One of /a, /c or /x must be specified\n",
       2},
      {"delete by revision", Base, {"/x", "/r3", "FOO.C"}, "",
       "0116: A version label must be specified\n", 2},
      {"change by branch", Base, {"/cNEW", "/bMAIN", "FOO.C"}, "",
       "0116: A version label must be specified\n", 2},
      {"delete without a version", Base, {"/x", "FOO.C"}, "",
       "0116: A version label must be specified\n", 2},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build(c.spec());
    RunResult r = Run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode);
    ExpectUnchanged(c.name);
  }
}

// An error in one file is reported and the next file is still done.
TEST_F(LabelTest, LabelGoesOnAfterAFailedFile) {
  Build(Base());
  RunResult r = Run({"/aNEW", "BAR.C", "FOO.C"});
  EXPECT_EQ(r.out, "Modifying BAR.C\nModifying FOO.C\n");
  EXPECT_EQ(r.err, "0800: Cannot open Vorland file VLVCS\\BAR.C_V\n");
  EXPECT_EQ(r.exitCode, 1);
  ExpectRewritten({{1, "REL1"}, {3, "BETA"}, {5, "NEW"}}, "second file");
}

// Every file named is rewritten; the temporary file holds the previous
// content of the last one replaced in the directory.
TEST_F(LabelTest, LabelSeveralFiles) {
  FixtureSpec bar = Base();
  bar.SourceName = "BAR.C";
  bar.Labels = {{2, "OLD"}};
  mkdir(dir_->file("VLVCS").c_str(), 0755);
  ASSERT_EQ(FixtureWrite(dir_->file("VLVCS") + "/BAR.C_V", bar), 0);
  std::string barBytes = ReadFileBytes(dir_->file("VLVCS") + "/BAR.C_V");
  Build(Base());
  RunResult r = Run({"/aNEW", "/r2", "FOO.C", "BAR.C"});
  EXPECT_EQ(r.out, "Modifying FOO.C\nModifying BAR.C\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Temp()), barBytes);
  FixtureArchive a;
  ASSERT_EQ(FixtureLoad(Vcf(), &a), 0);
  ASSERT_EQ(a.Labels.size(), 3u);
  EXPECT_STREQ(a.Labels[2].Label, "NEW");
  ASSERT_EQ(FixtureLoad(dir_->file("VLVCS") + "/BAR.C_V", &a), 0);
  ASSERT_EQ(a.Labels.size(), 2u);
  EXPECT_EQ(a.Labels[1].Revision, 2);
  EXPECT_STREQ(a.Labels[1].Label, "NEW");
  EXPECT_TRUE(FixtureVerify(dir_->file("VLVCS") + "/BAR.C_V").empty());
}

// Labels are cut to 16 characters; /d names the directory of the version
// control files.
TEST_F(LabelTest, LabelLongNameAndOtherDirectory) {
  FixtureSpec s = Base();
  mkdir(dir_->file("ARCH").c_str(), 0755);
  ASSERT_EQ(FixtureWrite(dir_->file("ARCH") + "/FOO.C_V", s), 0);
  RunResult r = Run({"/dARCH", "/aABCDEFGHIJKLMNOPQRS", "FOO.C"});
  EXPECT_EQ(r.out, "Modifying FOO.C\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  FixtureArchive a;
  ASSERT_EQ(FixtureLoad(dir_->file("ARCH") + "/FOO.C_V", &a), 0);
  ASSERT_EQ(a.Labels.size(), 3u);
  EXPECT_STREQ(a.Labels[2].Label, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(a.Labels[2].Revision, 5);
  r = Run({"/dARCH", "/aabcdefghijklmnopXYZ", "FOO.C"});
  EXPECT_EQ(r.err, "0104: Version abcdefghijklmnop already exists for FOO.C\n");
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(LabelTest, LabelUsageAndBadSwitch) {
  RunResult r = Run({"/?"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "\nVorland: VLLABEL - Label editing functions, Ver 1.1\n\n"
            "Usage: VLLABEL [switches] files...\n"
            "Available switches:\n"
            "\n"
            " /a<label>     Add new label\n"
            " /c<label>     Change existing label\n"
            " /f            Force new label to be used even if it already exists\n"
            " /x            Delete the label specified by the /v switch\n"
            "\n"
            " /b<branch>    Modify last version in branch\n"
            " /r<Revision>  Modify version specified by given revision number\n"
            " /v<version>   Modify version specified by given version label\n"
            "\n"
            " /d<directory> Directory containing version control files\n"
            " /i            Ignore flags in configuration file\n"
            " /t            Version control has same extension as source\n");
  EXPECT_EQ(r.exitCode, 0);
  r = Run({"/aX", "/q", "FOO.C"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "0102: Switch 'q' invalid\n");
  EXPECT_EQ(r.exitCode, 2);
}

// Another program holds the version control file open: the swap is
// refused, the file keeps its content and the new one waits in the work
// file.
TEST_F(LabelTest, LabelFileHeldOpen) {
  Build(Base());
  DosFile* held = DosOpen(Vcf().c_str(), DOS_OPEN_READ, false);
  ASSERT_NE(held, nullptr);
  RunResult r = Run({"/aNEW", "FOO.C"});
  DosClose(held);
  EXPECT_EQ(r.out, "Modifying FOO.C\n");
  EXPECT_EQ(r.err, "0700: Cannot rename VLVCS\\FOO.C_V to VLVCS\\$VLVCS.TMP\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(Vcf()), bytes_);
  EXPECT_FALSE(Exists(Temp()));
  ASSERT_TRUE(Exists(Work()));
  EXPECT_TRUE(FixtureVerify(Work()).empty());
}

// A header whose gap does not match where the tables end would put the line
// area somewhere else than the new header says: refused, not copied.
TEST_F(LabelTest, LabelRefusesInconsistentLayout) {
  Build(Base());
  std::string b = bytes_;
  FixturePut32(&b, 20, 4);  // lGapSize
  FixtureFixFileHdr(&b);
  WriteFileBytes(Vcf(), b);
  bytes_ = b;
  RunResult r = Run({"/aNEW", "FOO.C"});
  EXPECT_EQ(r.out, "Modifying FOO.C\n");
  EXPECT_EQ(r.err, "0803: VLVCS\\FOO.C_V is corrupt\n");
  EXPECT_EQ(r.exitCode, 1);
  ExpectUnchanged("gap inconsistent");
}

// A damaged address table is named as the record reader names it, before
// the numbered message, whichever of its addresses was hit; an address
// outside the line area under a sound checksum is refused all the same.
TEST_F(LabelTest, LabelNamesADamagedAddressTable) {
  Build(Base());
  const FixtureTable* table = nullptr;
  for (const FixtureTable& t : before_.Tables)
    if (t.Hdr.AddrCount >= 3) table = &t;
  ASSERT_NE(table, nullptr);
  const uint32_t first = table->Offset + ADDR_HDR_SIZE;
  const uint32_t last = first + LINE_ADDR_SIZE * (table->Hdr.AddrCount - 1u);
  const struct {
    const char* name;
    uint32_t at;      // the address patched
    uint32_t value;   // its new value
    bool fixSum;      // closing byte repaired
    const char* out;  // after "Modifying FOO.C"
  } cases[] = {
      {"first below the line area", first, 0, false, "Line addresses are corrupt\n"},
      {"first past the file", first, 0xFFFFFF, false, "Line addresses are corrupt\n"},
      {"first inside the line area", first, before_.Hdr.lLinesStart + 1, false,
       "Line addresses are corrupt\n"},
      {"last below the line area", last, 100, false, "Line addresses are corrupt\n"},
      {"first outside, sum repaired", first, 100, true, ""},
      {"last past the file, sum repaired", last, before_.Hdr.lFileSize, true, ""},
  };
  const std::string sound = bytes_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = sound;
    FixturePut24(&b, c.at, c.value);
    if (c.fixSum) {
      FixtureTable t = *table;
      FixtureFixTable(&b, t);
    }
    std::remove(Work().c_str());
    chmod(Vcf().c_str(), 0644);
    WriteFileBytes(Vcf(), b);
    bytes_ = b;
    RunResult r = Run({"/aNEW", "FOO.C"});
    EXPECT_EQ(r.out, std::string("Modifying FOO.C\n") + c.out);
    EXPECT_EQ(r.err, "0803: VLVCS\\FOO.C_V is corrupt\n");
    EXPECT_EQ(r.exitCode, 1);
    ExpectUnchanged(c.name);
  }
}

// Header counts and offsets that disagree with the records, checksum
// repaired: the rewrite either refuses the file and leaves it alone, or
// writes a sound one. Called through the library, as any caller may.
TEST_F(LabelTest, LabelRewriteNeverWorsensAFile) {
  FixtureSpec spec = Base();
  spec.Description = "short";
  spec.GapSize = 9;
  Build(spec);
  const std::string host = Vcf();
  struct Field {
    uint32_t offset;
    int width;
  };
  const Field fields[] = {{10, 2}, {14, 2}, {16, 4}, {20, 4}, {24, 4}, {28, 4}, {48, 2}};
  const int64_t deltas[] = {-100000, -21, -20, -9, -1, 1, 9, 20, 21, 100000};
  int saved = dup(1);
  int devnull = open("/dev/null", O_WRONLY);
  std::fflush(stdout);
  dup2(devnull, 1);  // the readers name each damaged record on standard output
  int sound = 0;
  for (const Field& f : fields) {
    for (int64_t d : deltas) {
      std::string b = bytes_;
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&b[f.offset]);
      int64_t v = (f.width == 2 ? GetU16(p) : GetU32(p)) + d;
      if (f.width == 2) FixturePut16(&b, f.offset, uint16_t(v));
      else FixturePut32(&b, f.offset, uint32_t(v));
      FixtureFixFileHdr(&b);
      std::remove(Temp().c_str());
      chmod(host.c_str(), 0644);
      WriteFileBytes(host, b);
      VersionSpec vs{};
      ErrorCode rc = LabelUpdate(host.c_str(), &vs, "NEW", LABEL_OP_ADD, 0);
      std::string what = "field " + std::to_string(f.offset) + " by " + std::to_string(d);
      if (rc) {
        EXPECT_EQ(ReadFileBytes(host), b) << what;
        EXPECT_FALSE(Exists(Work())) << what;
      } else {
        sound++;
        std::vector<std::string> problems = FixtureVerify(host);
        EXPECT_TRUE(problems.empty()) << what << ": " << problems[0];
      }
    }
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(devnull);
  // Every one of these changes breaks the file's agreement with itself.
  EXPECT_EQ(sound, 0);
}

// The work file's name is taken by something that cannot be created over.
TEST_F(LabelTest, LabelWorkFileCannotBeCreated) {
  Build(Base());
  ASSERT_EQ(mkdir(Work().c_str(), 0755), 0);
  RunResult r = Run({"/aNEW", "FOO.C"});
  EXPECT_EQ(r.out, "Modifying FOO.C\n");
  EXPECT_EQ(r.err, "0900: Cannot create version control file VLVCS\\$VLVCS.WK\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(Vcf()), bytes_);
  struct stat st;
  ASSERT_EQ(stat(Work().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode)) << "nothing created in its place";
  EXPECT_FALSE(Exists(Temp()));
}

// Runs vllabel in dir with a file-size limit and SIGXFSZ ignored, so that
// writes past the limit fail as on a full disk.
RunResult RunLimited(const std::string& dir, const std::vector<std::string>& args,
                     rlim_t limit) {
  std::string outPath = dir + "/../label-out." + std::to_string(getpid());
  std::string errPath = outPath + ".err";
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(120);
    dup2(out, 1);
    dup2(err, 2);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(121);
    unsetenv("VLUSERNAME");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("vllabel"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VLLABEL_PATH, argv.data());
    _exit(122);
  }
  RunResult r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFileBytes(outPath);
  r.err = ReadFileBytes(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

TEST_F(LabelTest, LabelDiskFullLeavesTheFileAlone) {
  Build(Base());
  const rlim_t newSize = bytes_.size() + LABEL_REC_SIZE;
  // Early in the description, at a buffer boundary, and one byte short of
  // the end (only the final flush fails).
  const rlim_t limits[] = {1000, 2048, 4096, newSize - 1};
  for (rlim_t limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    RunResult r = RunLimited(dir_->path(), {"/aNEW", "FOO.C"}, limit);
    EXPECT_EQ(r.out, "Modifying FOO.C\n");
    EXPECT_EQ(r.err, "0901: Cannot write to version control file VLVCS\\$VLVCS.WK\n");
    EXPECT_EQ(r.exitCode, 1);
    ExpectUnchanged("disk full");
  }
  // With room for exactly the new file the edit succeeds.
  RunResult r = RunLimited(dir_->path(), {"/aNEW", "FOO.C"}, newSize);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  ExpectRewritten({{1, "REL1"}, {3, "BETA"}, {5, "NEW"}}, "exact room");
}

}  // namespace
