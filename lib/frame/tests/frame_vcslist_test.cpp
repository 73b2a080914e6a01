// End-to-end tests of lists read from version control: the list's version
// control file is built with the fixture builder, and the test driver runs
// with list mode 2 as the deletion tool, the checker and the label editor do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_support.h"
#include "tests/fixture/fixture.h"

namespace {

// VLVCS.LST in two versions: revision 1 (label REL1) and revision 2.
FixtureSpec ListHistory(const std::string& sourceName) {
  // Both versions hold list text, so one history serves the default list and, under another
  // sourceName, an @ list.
  FixtureSpec spec;
  spec.SourceName = sourceName;
  FixtureVersion v1;
  v1.Revision = 1;
  // The comment and the list's own name in lower case are both expected to be missing from the
  // names delivered.
  v1.Lines = {"A.C B.C # first release\n", "vlvcs.lst\n"};
  FixtureVersion v2;
  v2.Revision = 2;
  v2.ParentRevision = 1;
  // The last line has no line end, so D.C also checks that a name cut off by the end of the text
  // is delivered.
  v2.Lines = {"A.C\n", "^C.H\n", "D.C"};
  spec.Versions = {v1, v2};
  spec.Labels = {{1, "REL1"}};
  return spec;
}

std::string Files(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += "file " + n + "\n";
  return s + "end\n";
}

// The file lines of a driver run, from the first delivered name on.
std::string WalkPart(const std::string& out) {
  // The leading line feed ties the match to the start of a line, and substr then skips it. With no
  // names delivered the result begins at "end", and with neither found the whole output comes back
  // so that the failure shows it.
  size_t pos = out.find("\nfile ");
  if (pos == std::string::npos) pos = out.find("\nend\n");
  return pos == std::string::npos ? out : out.substr(pos + 1);
}

class FrameVcsList : public ::testing::Test {
 protected:
  // Both files take the name of their list with the last letter of the extension changed to V,
  // which is where the driver looks for them unless /t is given.
  void SetUp() override {
    dir_.Mkdir("VLVCS");
    ASSERT_EQ(FixtureWrite(dir_.path() + "/VLVCS/VLVCS.LSV", ListHistory("VLVCS.LST")), 0);
    ASSERT_EQ(FixtureWrite(dir_.path() + "/VLVCS/OTHER.LSV", ListHistory("OTHER.LST")), 0);
  }
  RunResult Run(const std::vector<std::string>& toolArgs) {
    // The driver options stand before "--": -l 2 selects the list mode and -n 1 allows a single
    // version. The tool's own arguments follow.
    std::vector<std::string> args = {"-T", "VLDEL", "-S", "Delete versions from Version control",
                                     "-s", "?b;d;ir;tv;", "-l", "2", "-n", "1", "--"};
    args.insert(args.end(), toolArgs.begin(), toolArgs.end());
    return RunDriver(dir_.path(), args);
  }
  TempDir dir_;
};

TEST_F(FrameVcsList, DefaultListNewestVersion) {
  RunResult r = Run({});
  // The list's own name comes first, and the caret before C.H in the list appears as a mark after
  // the name.
  EXPECT_EQ(r.out, "user=\n" + StateLines() + Files({"VLVCS.LST", "A.C", "C.H ^", "D.C"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(FrameVcsList, DefaultListByRevision) {
  RunResult r = Run({"/r1"});
  // /r1 fills the first version slot, so the state lines change along with the names: B.C belongs
  // to revision 1 only.
  EXPECT_EQ(r.out, "user=\n" +
                       StateLines("VLVCS", "", 0, 0, "flags=1 revision=1 label= branch=",
                                  "flags=0 revision=0 label= branch=") +
                       Files({"VLVCS.LST", "A.C", "B.C"}));
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(FrameVcsList, DefaultListByLabel) {
  RunResult r = Run({"/vREL1"});
  EXPECT_EQ(WalkPart(r.out), Files({"VLVCS.LST", "A.C", "B.C"}));
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(FrameVcsList, AtListFromVersionControl) {
  RunResult r = Run({"X.C", "@OTHER.LST", "Y.C"});
  // The names of the @ list take its place among the arguments, between X.C and Y.C.
  EXPECT_EQ(r.out, "user=\n" + StateLines() +
                       Files({"X.C", "OTHER.LST", "A.C", "C.H ^", "D.C", "Y.C"}));
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(FrameVcsList, MissingVersionReported) {
  RunResult r = Run({"/r9"});
  // The version control file opens, but it has no revision 9; the error is reported and the walk
  // ends without even the list's name.
  EXPECT_EQ(r.err, "0108: Cannot find revision 9\n");
  EXPECT_EQ(WalkPart(r.out), "end\n");
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(FrameVcsList, MissingVersionControlFileStopsTheWalk) {
  RunResult r = Run({"@NONE.LST", "F.C"});
  EXPECT_EQ(r.err, "0800: Cannot open Vorland file VLVCS\\NONE.LSV\n");
  // F.C is missing from the output because a list that cannot be opened also stops the arguments
  // after it.
  EXPECT_EQ(r.out, "user=\n" + StateLines() + Files({}));
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(FrameVcsList, DirectorySwitchAndSameExtension) {
  dir_.Mkdir("ARCH");
  // Written as VLVCS.LST and not .LSV: /t makes the driver look for the file under its unchanged
  // extension, in the directory named by /d.
  ASSERT_EQ(FixtureWrite(dir_.path() + "/ARCH/VLVCS.LST", ListHistory("VLVCS.LST")), 0);
  RunResult r = Run({"/dARCH", "/t", "/r1"});
  EXPECT_EQ(WalkPart(r.out), Files({"VLVCS.LST", "A.C", "B.C"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(FrameVcsList, KeywordsAreFilledIn) {
  FixtureSpec spec;
  spec.SourceName = "KW.LST";
  FixtureVersion v;
  v.Revision = 7;
  // Keywords are filled in before the text is split into names. "$Revision:$" becomes "$Revision:
  // 7 $", whose blanks turn it into three names ahead of A.C.
  v.Lines = {"$Revision:$ A.C\n"};
  spec.Versions = {v};
  ASSERT_EQ(FixtureWrite(dir_.path() + "/VLVCS/KW.LSV", spec), 0);
  RunResult r = Run({"@KW.LST"});
  EXPECT_EQ(WalkPart(r.out), Files({"KW.LST", "$Revision:", "7", "$", "A.C"}));
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
