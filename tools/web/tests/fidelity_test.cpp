// The pages against the commands they stand for, where a page of the
// project's listing (no file named) could part from them: the names a
// download offers, archives whose paths are longer than a DOS path, a
// directory of the tree that cannot be read, and labels and branches whose
// names hold a slash or a backslash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/log/tests/historytest.h"
#include "tools/web/tests/webtest.h"

namespace {

namespace fs = std::filesystem;

class FidelityTest : public InProjectTest {
 protected:

  // The whole version-control directory, as vlweb serves it without names.
  WebSite Listing() const {
    WebSite site;
    site.VcsDir = "VLVCS";
    return site;
  }

};

// A listed archive is known by its file name (FOO.C_V), but the download
// of a version is the source file: it is offered under the source name the
// archive holds, as vlcat /o writes it and as the release names its member.
TEST_F(FidelityTest, ListedDownloadIsNamedAfterTheSource) {
  FixtureSpec spec = ForkedHistory();
  spec.SourceName = "BAR.C";
  Archive(spec, "FOO.C");
  DosWebReply raw = WebGet(Listing(), "/raw/FOO.C_V?r=2");
  ASSERT_EQ(raw.Status, 200) << raw.Body;
  EXPECT_EQ(WebHeader(raw, "Content-Disposition"), "attachment; filename=\"BAR.C\"");
  RunResult cat = Run(VLCAT_PATH, {"/r2", "FOO.C"});
  EXPECT_EQ(raw.Body, cat.out);

  // An archive whose header names no source keeps its own name.
  spec.SourceName = "";
  Archive(spec, "BAZ.C");
  raw = WebGet(Listing(), "/raw/BAZ.C_V?r=2");
  ASSERT_EQ(raw.Status, 200) << raw.Body;
  EXPECT_EQ(WebHeader(raw, "Content-Disposition"), "attachment; filename=\"BAZ.C_V\"");
}

// Under /s an archive's path can be longer than the 96 characters a
// message holds. Every page opens it by its whole path, as the history and
// the diff pages do: a page never opens the shortened name (which names
// another file, here a directory) nor parts from the others.
TEST_F(FidelityTest, EveryPageReadsAnArchiveWhosePathIsLong) {
  const std::string dir(90, 'x');
  // The fixture builder keeps to DOS paths: the directory is named after.
  Archive(ForkedHistory(), "FOO.C", "s/VLVCS");
  fs::rename(dir_.file("s"), dir_.file(dir));
  Archive(ForkedHistory());
  WebSite tree = Listing();
  tree.WalkTree = true;
  for (const char* page : {"/log/", "/text/", "/raw/", "/blame/", "/diff/"}) {
    std::string query = std::string(page) == "/log/" ? "" : "?r=3";
    DosWebReply near = WebGet(tree, page + std::string("FOO.C_V") + query);
    DosWebReply far = WebGet(tree, page + dir + "/FOO.C_V" + query);
    EXPECT_EQ(far.Status, 200) << page << far.Body;
    if (std::string(page) == "/raw/") {
      EXPECT_EQ(far.Body, near.Body);
    }
  }
}

// Under /s a directory of the tree that cannot be read is reported, as
// vlexport reports it: the project and label pages show the rest with its
// numbered message, and a release, which would lack its files, is refused
// with it rather than offered without them.
TEST_F(FidelityTest, UnreadableDirectoryIsShownAndNoReleaseLacksIt) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads the directory whatever its mode";
  Archive(ForkedHistory());
  Archive(ForkedHistory(), "FOO.C", "sub/VLVCS");
  ASSERT_EQ(chmod(dir_.file("sub/VLVCS").c_str(), 0), 0);
  WebSite tree = Listing();
  tree.WalkTree = true;
  const std::string message = "<p class=\"error\">0100: Cannot open file sub\\VLVCS</p>";
  for (const char* page : {"/", "/labels"}) {
    DosWebReply reply = WebGet(tree, page);
    EXPECT_EQ(reply.Status, 200) << page;
    EXPECT_NE(reply.Body.find(message), std::string::npos) << page << reply.Body;
    EXPECT_NE(reply.Body.find("/log/FOO.C_V"), std::string::npos) << page;
  }
  DosWebReply release = WebGet(tree, "/release?v=REL1&as=tar");
  EXPECT_EQ(release.Status, 500);
  EXPECT_NE(release.Body.find(message), std::string::npos) << release.Body;
  EXPECT_EQ(chmod(dir_.file("sub/VLVCS").c_str(), 0755), 0);
}

// A label or branch may hold a slash or a backslash: it is a value of the
// query, never a path, so the links the pages give for it lead to the
// release and the branch's history as vlcat /v and vllog /b give them.
TEST_F(FidelityTest, LabelsAndBranchesWithSlashesFollowTheirLinks) {
  FixtureSpec spec = ForkedHistory();
  spec.Labels = {{1, "1.0/B"}, {3, "R\\2"}};
  spec.Versions[2].Branch = "F/X";
  spec.Versions[4].Branch = "F/X";
  Archive(spec);
  DosWebReply labels = WebGet(Listing(), "/labels");
  static const std::regex link("href=\"(/release\\?v=[^\"&]*)&amp;as=tar\"");
  int releases = 0;
  for (auto m = std::sregex_iterator(labels.Body.begin(), labels.Body.end(), link);
       m != std::sregex_iterator(); ++m, ++releases) {
    std::string target = (*m)[1].str() + "&as=tar";
    DosWebReply tar = WebGet(Listing(), target);
    EXPECT_EQ(tar.Status, 200) << target;
    std::string label = releases == 0 ? "1.0/B" : "R\\2";
    RunResult cat = Run(VLCAT_PATH, {"/v" + label, "FOO.C"});
    EXPECT_NE(tar.Body.find(cat.out), std::string::npos) << target;
  }
  EXPECT_EQ(releases, 2) << labels.Body;

  DosWebReply log = WebGet(Listing(), "/log/FOO.C_V");
  ASSERT_NE(log.Body.find("href=\"/log/FOO.C_V?b=F%2FX\""), std::string::npos) << log.Body;
  DosWebReply branch = WebGet(Listing(), "/log/FOO.C_V?b=F%2FX");
  EXPECT_EQ(branch.Status, 200) << branch.Body;
  EXPECT_NE(branch.Body.find("<tr id=\"r5\">"), std::string::npos);
  EXPECT_EQ(branch.Body.find("<tr id=\"r2\">"), std::string::npos);
}

}  // namespace
