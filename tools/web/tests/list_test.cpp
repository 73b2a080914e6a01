// The project's listing: what each command line serves, under which keys,
// and what is left out.
#include <unistd.h>

#include <filesystem>

#include "tools/log/tests/historytest.h"
#include "tools/web/website.h"

namespace {

// Runs WebListProject inside the fixture's own directory, because the sites below name their
// archive directories by relative paths such as VLVCS. The working directory belongs to the whole
// process, so each test has to put it back.
class ListTest : public HistoryTest {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    home_ = here;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(home_.c_str()), 0); }

  // Flattens each listed source to "key path", so one comparison checks key, path and order
  // together. The error code is checked without stopping, so what was listed is still compared
  // after a failure.
  std::vector<std::string> Keys(const WebSite& site, ErrorCode expected = 0) {
    std::vector<WebSource> project;
    EXPECT_EQ(WebListProject(site, &project), expected);
    std::vector<std::string> keys;
    for (const WebSource& s : project) keys.push_back(s.Key + " " + s.VcfPath);
    return keys;
  }

  std::string home_;
};

TEST_F(ListTest, TheDirectoryOrTheTreeInKeyOrderWithoutWorkFilesOrLinks) {
  FixtureSpec spec = ForkedHistory();
  Archive(spec, "ZED.C");
  Archive(spec, "FOO.C");
  Archive(spec, "BAR.C", "sub/VLVCS");
  Archive(spec, "DEEP.C", "sub/deeper/VLVCS");
  // Stored in a directory not called VLVCS, so the tree walk could reach it only through the links
  // made below.
  Archive(spec, "SECRET.C", "elsewhere");
  WriteFileBytes(dir_.file("VLVCS/$VLVCS.WK"), "work");
  WriteFileBytes(dir_.file("VLVCS/$VLVCS.TMP"), "temporary");
  std::filesystem::create_symlink(dir_.file("elsewhere/SECRET.C_V"), dir_.file("VLVCS/LINK.C_V"));
  std::filesystem::create_directories(dir_.file("linked"));
  std::filesystem::create_directory_symlink(dir_.file("elsewhere"), dir_.file("linked/VLVCS"));

  WebSite site;
  site.VcsDir = "VLVCS";
  EXPECT_EQ(Keys(site), (std::vector<std::string>{"FOO.C_V VLVCS\\FOO.C_V", "ZED.C_V VLVCS\\ZED.C_V"}));
  site.WalkTree = true;
  // A key is the directory above VLVCS plus the archive's file name, joined by slashes, while the
  // path keeps VLVCS and uses backslashes: sub/BAR.C_V stands for sub\VLVCS\BAR.C_V.
  EXPECT_EQ(Keys(site), (std::vector<std::string>{
                            "FOO.C_V VLVCS\\FOO.C_V",
                            "ZED.C_V VLVCS\\ZED.C_V",
                            "sub/BAR.C_V sub\\VLVCS\\BAR.C_V",
                            "sub/deeper/DEEP.C_V sub\\deeper\\VLVCS\\DEEP.C_V",
                        }));
  // The top directory, named by the user, may be a link.
  std::filesystem::create_directory_symlink(dir_.file("elsewhere"), dir_.file("TOP"));
  site.WalkTree = false;
  site.VcsDir = "TOP";
  EXPECT_EQ(Keys(site), (std::vector<std::string>{"SECRET.C_V TOP\\SECRET.C_V"}));
  site.VcsDir = "NOSUCH";
  EXPECT_EQ(Keys(site, 100), std::vector<std::string>{});
}

TEST_F(ListTest, NamedSourcesKeyedByTheirDirectoryAndListedOnceEachInTheOrderNamed) {
  WebSite site;
  site.Named = true;
  for (const char* name : {"SUB\\FOO.C", "..\\UP.C", "C:\\X\\Y.PAS", "foo.c", "FOO.C", "sub/FOO.C"}) {
    site.NamedSources.push_back(WebNamedSource(name, VcfPathFor("VLVCS", name)));
  }
  // Six names give four entries. FOO.C repeats foo.c and sub/FOO.C repeats SUB\FOO.C, since case
  // and the kind of slash do not tell names apart. Keys drop the drive and the leading "..", but
  // the paths keep them.
  EXPECT_EQ(Keys(site), (std::vector<std::string>{
                            "SUB/FOO.C_V VLVCS\\SUB\\FOO.C_V",
                            "UP.C_V VLVCS\\..\\UP.C_V",
                            "X/Y.PAV C:\\X\\Y.PAV",
                            "foo.c_V VLVCS\\foo.c_V",
                        }));
  // With the two spellings swapped, the one now named first supplies both key and path.
  std::swap(site.NamedSources[0], site.NamedSources[5]);
  EXPECT_EQ(Keys(site), (std::vector<std::string>{
                            "sub/FOO.C_V VLVCS\\sub/FOO.C_V",
                            "UP.C_V VLVCS\\..\\UP.C_V",
                            "X/Y.PAV C:\\X\\Y.PAV",
                            "foo.c_V VLVCS\\foo.c_V",
                        }));
  // Two names, one file.
  Archive(ForkedHistory(), "A.C");
  // The names differ even without regard to case, so only the identity of the file on disk can
  // show the duplicate.
  std::filesystem::create_hard_link(VcfFile("A.C"), VcfFile("B.C"));
  site.NamedSources = {WebNamedSource("A.C", "VLVCS/A.C_V"), WebNamedSource("B.C", "VLVCS\\B.C_V")};
  EXPECT_EQ(Keys(site), (std::vector<std::string>{"A.C_V VLVCS/A.C_V"}));
}

TEST(WebFindSource, TakesTheExactKeyBeforeOneThatDiffersInCase) {
  std::vector<WebSource> project = {{"A.C_V", "A.C", "VLVCS\\A.C_V"},
                                    {"a.c_v", "a.c", "VLVCS\\a.c_v"},
                                    {"sub/B.C_V", "B.C", "sub\\VLVCS\\B.C_V"}};
  // The first entry also matches when case is ignored, so taking the first loose match would
  // return A.C here.
  EXPECT_EQ(WebFindSource(project, "a.c_v")->Name, "a.c");
  EXPECT_EQ(WebFindSource(project, "A.C_V")->Name, "A.C");
  EXPECT_EQ(WebFindSource(project, "SUB/b.c_v")->Name, "B.C");
  // The key must match whole: neither the bare file name nor the directory alone finds sub/B.C_V.
  EXPECT_EQ(WebFindSource(project, "B.C_V"), nullptr);
  EXPECT_EQ(WebFindSource(project, "sub"), nullptr);
}

}  // namespace
