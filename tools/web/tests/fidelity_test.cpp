// The pages against the commands they stand for, where a page of the
// project's listing (no file named) could part from them: the names a
// download offers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "tools/log/tests/historytest.h"
#include "tools/web/tests/webtest.h"

namespace {

namespace fs = std::filesystem;

class FidelityTest : public HistoryTest {
 protected:
  void SetUp() override {
    home_ = fs::current_path();
    fs::current_path(dir_.path());
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override { fs::current_path(home_); }

  // The whole version-control directory, as vlweb serves it without names.
  WebSite Listing() const {
    WebSite site;
    site.VcsDir = "VLVCS";
    return site;
  }

  fs::path home_;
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

}  // namespace
