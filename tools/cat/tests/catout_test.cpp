// End-to-end tests of vlcat /o under links: whatever links the output
// directory holds (at the old fixed work name, at the file's own name, in
// the directories below it), nothing is written outside the directory
// named and no file outside it changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture/fixture.h"
#include "tools/log/tests/historytest.h"

namespace {

namespace fs = std::filesystem;

const char kNewest[] = "a\r\nb\r\nd\r\n";  // FOO.C's newest version

class CatOutTest : public HistoryTest {
 protected:
  void SetUp() override {
    Archive(ForkedHistory());
    FixtureSpec sub;
    sub.SourceName = "SUB\\FOO.C";
    sub.Versions.push_back(HistVersion(1, 0, {"sub\r\n"}));
    Archive(sub, "SUB\\FOO.C");
    Archive(sub, "A\\B\\FOO.C");
  }
  // Every entry below dir, relative names, sorted; links are not followed.
  std::vector<std::string> Names(const std::string& dir) const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      out.push_back(e.path().lexically_relative(dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  bool IsLink(const std::string& path) const {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  // A directory outside the output directory, with one file in it.
  std::string Outside() const { return outside_.path(); }
  std::string Victim() const { return outside_.file("VICTIM"); }
  void Reset() {
    fs::remove_all(dir_.file("OUT"));
    fs::create_directory(dir_.file("OUT"));
    for (const auto& e : fs::directory_iterator(outside_.path())) fs::remove_all(e.path());
    WriteFileBytes(Victim(), "outside\n");
  }
  TempDir outside_;
};

// Links at the fixed work name earlier versions used and at the file's own
// name: the copy lands in OUT as a file of its own, the link's target stays
// as it was, and nothing new appears outside.
TEST_F(CatOutTest, CatOutLinksAtNamesAreNeverFollowed) {
  enum Plant { kSymlink, kDangling, kHardLink };
  struct Case {
    const char* what;
    const char* at;
    Plant plant;
    std::vector<std::string> args;
    const char* err;  // "" for success
  } cases[] = {
      {"symlink at the work name", "$VLCAT.WK", kSymlink, {"/oOUT", "FOO.C"}, ""},
      {"dangling link at the work name", "$VLCAT.WK", kDangling, {"/oOUT", "FOO.C"}, ""},
      {"hard link at the work name", "$VLCAT.WK", kHardLink, {"/oOUT", "FOO.C"}, ""},
      {"symlink at the file, /f", "FOO.C", kSymlink, {"/f", "/oOUT", "FOO.C"}, ""},
      {"dangling link at the file, /f", "FOO.C", kDangling, {"/f", "/oOUT", "FOO.C"}, ""},
      {"hard link at the file, /f", "FOO.C", kHardLink, {"/f", "/oOUT", "FOO.C"}, ""},
      {"symlink at the file", "FOO.C", kSymlink, {"/oOUT", "FOO.C"},
       "0105: Cannot create source file FOO.C\n"},
      {"dangling link at the file", "FOO.C", kDangling, {"/oOUT", "FOO.C"},
       "0105: Cannot create source file FOO.C\n"},
  };
  for (const Case& c : cases) {
    Reset();
    std::string at = dir_.file("OUT/") + c.at;
    int planted = c.plant == kSymlink    ? symlink(Victim().c_str(), at.c_str())
                  : c.plant == kDangling ? symlink(outside_.file("NEW").c_str(), at.c_str())
                                         : link(Victim().c_str(), at.c_str());
    ASSERT_EQ(planted, 0) << c.what;
    RunResult r = Run(VLCAT_PATH, c.args);
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.exitCode, c.err[0] ? 1 : 0) << c.what;
    EXPECT_EQ(ReadFileBytes(Victim()), "outside\n") << c.what;
    EXPECT_EQ(Names(Outside()), std::vector<std::string>{"VICTIM"}) << c.what;
    std::string out = dir_.file("OUT/FOO.C");
    if (c.err[0]) {
      EXPECT_TRUE(IsLink(out)) << c.what;  // left as it was
      EXPECT_EQ(Names(dir_.file("OUT")), std::vector<std::string>{"FOO.C"}) << c.what;
      continue;
    }
    EXPECT_FALSE(IsLink(out)) << c.what;
    EXPECT_EQ(ReadFileBytes(out), kNewest) << c.what;
    std::vector<std::string> want{"FOO.C"};
    if (std::string(c.at) != "FOO.C") want.insert(want.begin(), c.at);
    EXPECT_EQ(Names(dir_.file("OUT")), want) << c.what;
    // A hard link's other name keeps the outside file's bytes too.
    if (c.plant == kHardLink && std::string(c.at) != "FOO.C") {
      EXPECT_EQ(ReadFileBytes(at), "outside\n") << c.what;
    }
  }
}

// A directory below OUT that is a link (to a directory elsewhere, dangling,
// to a file), at any depth, is refused with 0105 and nothing is written
// through it; a directory of another case is the one used; missing ones
// are made in OUT.
TEST_F(CatOutTest, CatOutLinksBelowTheDirectoryAreRefused) {
  struct Case {
    const char* what;
    const char* real;  // a directory made in OUT first ("" none)
    const char* link;  // a link made in OUT ("" none)
    const char* target;  // the link's target: "DIR" the outside directory, "FILE" the victim
    const char* name;
    const char* err;
    const char* lands;  // where the copy lands in OUT on success
  } cases[] = {
      {"link to a directory", "", "SUB", "DIR", "SUB\\FOO.C",
       "0105: Cannot create source file SUB\\FOO.C\n", ""},
      {"link to a directory, slash", "", "SUB", "DIR", "SUB/FOO.C",
       "0105: Cannot create source file SUB/FOO.C\n", ""},
      {"link deeper down", "A", "A/B", "DIR", "A\\B\\FOO.C",
       "0105: Cannot create source file A\\B\\FOO.C\n", ""},
      {"link to a file", "", "SUB", "FILE", "SUB\\FOO.C",
       "0105: Cannot create source file SUB\\FOO.C\n", ""},
      {"dangling link", "", "SUB", "NONE", "SUB\\FOO.C",
       "0105: Cannot create source file SUB\\FOO.C\n", ""},
      {"another case", "sub", "", "", "SUB\\FOO.C", "", "sub/FOO.C"},
      {"made", "", "", "", "A\\B\\FOO.C", "", "A/B/FOO.C"},
  };
  for (const Case& c : cases) {
    for (bool force : {false, true}) {
      std::string what = std::string(c.what) + (force ? " /f" : "");
      Reset();
      if (c.real[0]) fs::create_directories(dir_.file("OUT/") + c.real);
      if (c.link[0]) {
        std::string target = std::string(c.target) == "DIR"    ? Outside()
                             : std::string(c.target) == "FILE" ? Victim()
                                                               : outside_.file("NEW");
        ASSERT_EQ(symlink(target.c_str(), (dir_.file("OUT/") + c.link).c_str()), 0);
      }
      std::vector<std::string> args{"/oOUT", c.name};
      if (force) args.insert(args.begin(), "/f");
      RunResult r = Run(VLCAT_PATH, args);
      EXPECT_EQ(r.err, c.err) << what;
      EXPECT_EQ(r.exitCode, c.err[0] ? 1 : 0) << what;
      EXPECT_EQ(ReadFileBytes(Victim()), "outside\n") << what;
      EXPECT_EQ(Names(Outside()), std::vector<std::string>{"VICTIM"}) << what;
      if (c.lands[0]) {
        EXPECT_EQ(ReadFileBytes(dir_.file("OUT/") + c.lands), "sub\r\n") << what;
      }
      // Nothing but the copy and the directories: no temporary file stays.
      for (const std::string& n : Names(dir_.file("OUT"))) {
        EXPECT_EQ(n.find("$VL"), std::string::npos) << what << ": " << n;
      }
    }
  }
}

// The output directory itself is taken as named, a link included.
TEST_F(CatOutTest, CatOutTheNamedDirectoryMayBeALink) {
  Reset();
  ASSERT_EQ(symlink(Outside().c_str(), dir_.file("LINKED").c_str()), 0);
  RunResult r = Run(VLCAT_PATH, {"/oLINKED", "SUB\\FOO.C"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(outside_.file("SUB/FOO.C")), "sub\r\n");
}

}  // namespace
