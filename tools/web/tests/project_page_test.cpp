// The project-wide pages of the web view: the project page against what
// vllog /h and /l say of each archive, with a damaged archive among good
// ones and the activity picture; the labels page; and the release
// downloads, unpacked by the real tar and unzip and compared member by
// member with vlcat /v.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/frame/cp437.h"
#include "lib/store/vcf.h"
#include "tests/fixture/fixture.h"
#include "tests/fixture/fixturepatch.h"
#include "tools/log/tests/historytest.h"
#include "tools/web/tests/webtest.h"
#include "tools/web/webactivity.h"
#include "tools/web/webhtml.h"

namespace {

namespace fs = std::filesystem;

const uint32_t k1980 = 315532800;  // 1 January 1980 00:00 UTC
const uint32_t kDay = 86400;

// A label that needs escaping in a page and encoding in a URL: a blank,
// & + % # and a byte above 127.
const char kOddLabel[] = "R 1&2+%\x82#";
// Text that must never reach a page unescaped.
const char kMarkup[] = "<b>&\"'</b> caf\x82";

std::string FindTool(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Text of the archives as a page shows it.
std::string Shown(const std::string& cp437) { return HtmlText(cp437); }

// ForkedHistory with a label on the version that holds a keyword, and the
// odd label on revision 2.
FixtureSpec ForkedWithLabels() {
  FixtureSpec s = ForkedHistory();
  s.Labels.push_back({4, "KW"});
  s.Labels.push_back({2, kOddLabel});
  return s;
}

// Comments, a branch, a lock holder and a label with markup in them, in
// February 1980.
FixtureSpec MarkupHistory() {
  FixtureSpec s;
  s.SourceName = "MARK.C";
  s.ExtraFlags = 0x02;
  s.Labels.push_back({2, "<a>&\"'\x82"});
  s.Labels.push_back({1, kOddLabel});
  s.Labels.push_back({1, "rel1"});
  FixtureVersion v1 = HistVersion(1, 0, {"one\r\n", "caf\x82\r\n"}, "plain");
  v1.lDate = k1980 + 40 * kDay;
  FixtureVersion v2 = HistVersion(2, 1, {"one\r\n", "two\r\n"}, kMarkup, "<BR>");
  v2.lDate = k1980 + 41 * kDay;
  v2.LockedBy = "<U>&'";
  s.Versions = {v1, v2};
  return s;
}

// Versions in March and May 1980, the later on branch "fix" (the same
// branch as FOO.C's FIX).
FixtureSpec SpreadHistory() {
  FixtureSpec s;
  s.SourceName = "BAR.H";
  FixtureVersion v1 = HistVersion(1, 0, {"#define A 1\r\n"}, "march");
  v1.lDate = k1980 + 70 * kDay;
  FixtureVersion v2 = HistVersion(2, 1, {"#define A 2\r\n"}, "march again");
  v2.lDate = k1980 + 75 * kDay;
  FixtureVersion v3 = HistVersion(3, 2, {"#define A 3\r\n"}, "may", "fix");
  v3.lDate = k1980 + 130 * kDay;
  s.Versions = {v1, v2, v3};
  s.Labels.push_back({2, "REL1"});
  return s;
}

// The substring of page from the first occurrence of from up to and with
// the next occurrence of to, or "".
std::string Between(const std::string& page, const std::string& from, const std::string& to) {
  size_t a = page.find(from);
  if (a == std::string::npos) return "";
  size_t b = page.find(to, a);
  return b == std::string::npos ? "" : page.substr(a, b + to.size() - a);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) n++;
  return n;
}

// The value after "  key" on the lines of a vllog listing, in order.
std::vector<std::string> Fields(const std::string& listing, const std::string& key) {
  std::vector<std::string> out;
  std::stringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("  " + key + " ");
    if (at == std::string::npos) continue;
    size_t value = line.find_first_not_of(' ', at + 2 + key.size());
    out.push_back(value == std::string::npos ? "" : line.substr(value));
  }
  return out;
}

// An href of the page decoded back to the target a browser asks for.
std::string Target(const std::string& href) {
  std::string t = href;
  for (size_t i = t.find("&amp;"); i != std::string::npos; i = t.find("&amp;", i + 1)) t.replace(i, 5, "&");
  return t;
}

// Every regular file below root, by path relative to it, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = ReadFileBytes(e.path().string());
  }
  return out;
}

class ProjectPageTest : public HistoryTest {
 protected:
  void SetUp() override {
    site_.Named = true;
    tar_ = FindTool("tar");
    unzip_ = FindTool("unzip");
  }

  // The archive of name in dir (below the test's directory), in the site
  // under keyDir + its file name.
  void Add(const FixtureSpec& spec, const std::string& name, const std::string& dir = "VLVCS",
           const std::string& keyDir = "") {
    Archive(spec, name, dir);
    std::string vcf = VcfPathFor(dir_.file(dir).c_str(), name.c_str());
    std::string file = VcfFile(name, dir);
    site_.NamedSources.push_back({keyDir + file.substr(file.rfind('/') + 1), name, vcf});
    dirs_[name] = dir_.file(dir);
  }

  RunResult Tool(const char* program, std::vector<std::string> args, const std::string& name) const {
    args.push_back("/d" + dirs_.at(name));
    args.push_back(name);
    return Run(program, args);
  }

  // The release of label as as (tar or zip), unpacked by the real tool into
  // a directory of its own, with the names it lists.
  void Unpack(const std::string& label, const std::string& as, std::map<std::string, std::string>* files,
              std::set<std::string>* names) {
    DosWebReply r = WebGet(site_, LinkRelease(label, as.c_str()));
    ASSERT_EQ(r.Status, 200) << label << " " << as << ": " << r.Body;
    ASSERT_EQ(r.ContentType, as == "zip" ? "application/zip" : "application/x-tar");
    std::string file = dir_.file("release." + as);
    WriteFileBytes(file, r.Body);
    std::string out = dir_.file("unpacked-" + as + std::to_string(unpacked_++));
    fs::create_directories(out);
    RunOptions o = Options();
    o.env["LC_ALL"] = "C.UTF-8";  // names in UTF-8 as they are
    RunResult list = as == "zip" ? RunProgram(unzip_, {"-Z1", file}, o) : RunProgram(tar_, {"-tf", file}, o);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::stringstream in(list.out);
    std::string line;
    while (std::getline(in, line)) names->insert(line);
    RunResult x = as == "zip" ? RunProgram(unzip_, {"-q", file, "-d", out}, o)
                              : RunProgram(tar_, {"-xf", file, "-C", out}, o);
    ASSERT_EQ(x.exitCode, 0) << x.err;
    *files = FilesBelow(out);
  }

  // The release of label, as tar and as zip, holds exactly the members
  // named (member -> source file), each the bytes vlcat /v writes.
  void ExpectRelease(const std::string& label, const std::map<std::string, std::string>& members) {
    for (const char* as : {"tar", "zip"}) {
      std::map<std::string, std::string> files;
      std::set<std::string> names;
      Unpack(label, as, &files, &names);
      std::set<std::string> want;
      for (const auto& m : members) want.insert(m.first);
      EXPECT_EQ(names, want) << label << " " << as;
      ASSERT_EQ(files.size(), members.size()) << label << " " << as;
      for (const auto& m : members) {
        RunResult cat = Tool(VLCAT_PATH, {"/v" + label}, m.second);
        ASSERT_EQ(cat.exitCode, 0) << cat.err;
        EXPECT_EQ(files[m.first], cat.out) << label << " " << as << " " << m.first;
      }
    }
  }

  WebSite site_;
  std::map<std::string, std::string> dirs_;  // source name -> its archives' directory
  std::string tar_, unzip_;
  int unpacked_ = 0;
};

// Every file by directory with what vllog /h and /l say of it; a damaged
// archive shows its numbered message in its row, the others stay whole;
// everything from the archives escaped.
TEST_F(ProjectPageTest, ProjectPageAgreesWithTheHistoryListing) {
  Add(ForkedWithLabels(), "FOO.C");
  Add(MarkupHistory(), "MARK.C");
  Add(SpreadHistory(), "BAR.H", "SUB/VLVCS", "SUB/");
  Add(ForkedHistory(), "BAD.C");
  ASSERT_EQ(DamageArchive(VcfFile("BAD.C"),
                          [](std::string* b, const FixtureArchive& a) { (*b)[a.Versions[2].Offset + 30] ^= 1; }),
            0);
  DosWebReply r = WebGet(site_, "/");
  ASSERT_EQ(r.Status, 200);
  const std::string& page = r.Body;
  EXPECT_EQ(page.find(" style="), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("<BR>"), std::string::npos);
  EXPECT_EQ(page.find("<U>"), std::string::npos);
  EXPECT_NE(page.find("4 files, 10 versions, 1 that cannot be read"), std::string::npos);
  // The directories in order, each file under its own.
  size_t top = page.find("<tr class=\"dir\"><th colspan=\"6\">./</th></tr>");
  size_t sub = page.find("<tr class=\"dir\"><th colspan=\"6\">SUB/</th></tr>");
  ASSERT_NE(top, std::string::npos);
  ASSERT_NE(sub, std::string::npos);
  EXPECT_LT(top, page.find("href=\"/log/FOO.C_V\""));
  EXPECT_LT(page.find("href=\"/log/FOO.C_V\""), sub);
  EXPECT_LT(sub, page.find("href=\"/log/SUB/BAR.H_V\""));

  // The damaged archive: vllog's message, in its row.
  RunResult bad = Tool(VLLOG_PATH, {"/h"}, "BAD.C");
  ASSERT_EQ(bad.exitCode, 1);
  ASSERT_EQ(bad.err.compare(0, 6, "0803: "), 0) << bad.err;
  std::string badRow = Between(page, "<a href=\"/log/BAD.C_V\">", "</tr>");
  EXPECT_NE(badRow.find("<td colspan=\"5\" class=\"error\">" + Shown(bad.err.substr(0, bad.err.size() - 1)) +
                        "</td>"),
            std::string::npos)
      << badRow;

  struct Want {
    const char* name;
    const char* key;
    std::string comment;  // the newest version's
  } wants[] = {
      {"FOO.C", "FOO.C_V", ""},
      {"MARK.C", "MARK.C_V", kMarkup},
      {"BAR.H", "SUB/BAR.H_V", "may"},
  };
  for (const Want& w : wants) {
    std::string row = Between(page, "<a href=\"" + LinkLog(w.key) + "\">", "</tr>");
    ASSERT_FALSE(row.empty()) << w.name;
    RunResult head = Tool(VLLOG_PATH, {"/h"}, w.name);
    RunResult locked = Tool(VLLOG_PATH, {"/l"}, w.name);
    RunResult all = Tool(VLLOG_PATH, {}, w.name);
    ASSERT_EQ(head.exitCode, 0) << head.err;
    ASSERT_EQ(locked.exitCode, 0) << locked.err;
    EXPECT_NE(row.find("<td class=\"count\">" + Fields(head.out, "versions").at(0) + "</td>"), std::string::npos)
        << row;
    EXPECT_EQ(Count(row, "<li"), std::stoul(Fields(head.out, "labels").at(0)) + Fields(locked.out, "locked by").size())
        << row;
    EXPECT_NE(row.find("<td>" + Fields(head.out, "locking").at(0)), std::string::npos) << row;
    std::vector<std::string> revisions = Fields(locked.out, "revision");
    std::vector<std::string> holders = Fields(locked.out, "locked by");
    std::stringstream in(locked.out);
    std::string line;
    size_t k = 0;
    while (std::getline(in, line)) {
      if (line.compare(0, 9, "revision ") != 0) continue;
      ASSERT_LT(k, holders.size());
      std::string rev = line.substr(9);
      EXPECT_NE(row.find(">" + rev + "</a> locked by " + HtmlEscape(holders[k]) + "</li>"), std::string::npos)
          << row;
      k++;
    }
    EXPECT_NE(row.find("<td class=\"date\">" + Fields(all.out, "date").at(0) + "</td>"), std::string::npos) << row;
    EXPECT_NE(row.find("<td class=\"comment\">" + Shown(w.comment) + "</td>"), std::string::npos) << row;
  }
  // Labels with the revisions they name, linked when stored.
  std::string foo = Between(page, "<a href=\"/log/FOO.C_V\">", "</tr>");
  EXPECT_NE(foo.find("<li>REL1 <a href=\"/text/FOO.C_V?r=1\">1</a></li>"), std::string::npos) << foo;
  EXPECT_NE(foo.find("<li class=\"unstored\">GONE 9 (not stored)</li>"), std::string::npos) << foo;
  EXPECT_NE(foo.find("<li>" + Shown(kOddLabel) + " <a href=\"/text/FOO.C_V?r=2\">2</a></li>"), std::string::npos)
      << foo;
  std::string mark = Between(page, "<a href=\"/log/MARK.C_V\">", "</tr>");
  EXPECT_NE(mark.find("&lt;a&gt;&amp;&quot;&#39;\u00e9"), std::string::npos) << mark;
  EXPECT_NE(mark.find("locked by &lt;U&gt;&amp;&#39;"), std::string::npos) << mark;
}

// Versions per month by branch, stacked, with a legend: branches that
// differ only in case are one; months without versions have no bar.
TEST_F(ProjectPageTest, ActivityCountsVersionsPerMonthByBranch) {
  Add(ForkedHistory(), "FOO.C");
  Add(MarkupHistory(), "MARK.C");
  Add(SpreadHistory(), "BAR.H", "SUB/VLVCS", "SUB/");
  DosWebReply r = WebGet(site_, "/");
  ASSERT_EQ(r.Status, 200);
  std::string svg = Between(r.Body, "<svg", "</svg>");
  ASSERT_FALSE(svg.empty());
  const char* const kBars[] = {
      "<title>1980-01 main line: 3 versions</title>", "<title>1980-01 FIX: 2 versions</title>",
      "<title>1980-02 main line: 1 version</title>",  "<title>1980-02 &lt;BR&gt;: 1 version</title>",
      "<title>1980-03 main line: 2 versions</title>", "<title>1980-05 FIX: 1 version</title>",
  };
  for (const char* bar : kBars) EXPECT_EQ(Count(svg, bar), 1u) << bar;
  EXPECT_EQ(Count(svg, "<title>"), 6u);
  EXPECT_EQ(svg.find("1980-04"), std::string::npos);
  // The legend: one swatch and name per branch, the main line first.
  EXPECT_EQ(Count(svg, "<rect"), 6u + 3u);
  size_t main = svg.find("font-style=\"italic\">main line</text>");
  ASSERT_NE(main, std::string::npos);
  EXPECT_LT(main, svg.find(">FIX</text>"));
  EXPECT_NE(svg.find(">&lt;BR&gt;</text>"), std::string::npos);
  EXPECT_EQ(svg.find(" style="), std::string::npos);
  EXPECT_EQ(svg.find("fix"), std::string::npos);
}

TEST_F(ProjectPageTest, EmptyProjectAndEmptyHistory) {
  DosWebReply none = WebGet(site_, "/");
  EXPECT_EQ(none.Status, 200);
  EXPECT_NE(none.Body.find("The project holds no archives."), std::string::npos);
  FixtureSpec empty;
  empty.SourceName = "NEW.C";
  Add(empty, "NEW.C");
  DosWebReply r = WebGet(site_, "/");
  EXPECT_EQ(r.Status, 200);
  EXPECT_NE(r.Body.find("No versions yet."), std::string::npos);
  EXPECT_NE(r.Body.find("<td class=\"count\">0</td>"), std::string::npos);
  DosWebReply labels = WebGet(site_, "/labels");
  EXPECT_NE(labels.Body.find("The project holds no labels."), std::string::npos);
}

// Every label once (case aside), with the files and revisions it names,
// the downloads where it names a stored version, and the damaged archive's
// message.
TEST_F(ProjectPageTest, LabelsPageNamesEveryLabelsFilesAndRevisions) {
  Add(ForkedWithLabels(), "FOO.C");
  Add(MarkupHistory(), "MARK.C");
  Add(SpreadHistory(), "BAR.H", "SUB/VLVCS", "SUB/");
  Add(ForkedHistory(), "BAD.C");
  ASSERT_EQ(DamageArchive(VcfFile("BAD.C"), [](std::string* b, const FixtureArchive&) { (*b)[1] ^= 1; }), 0);
  RunResult bad = Tool(VLLOG_PATH, {"/h"}, "BAD.C");
  ASSERT_EQ(bad.err.compare(0, 6, "0801: "), 0) << bad.err;
  DosWebReply r = WebGet(site_, "/labels");
  ASSERT_EQ(r.Status, 200);
  const std::string& page = r.Body;
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find(" style="), std::string::npos);
  EXPECT_NE(page.find("<span class=\"error\">" + Shown(bad.err.substr(0, bad.err.size() - 1)) + "</span>"),
            std::string::npos);
  EXPECT_EQ(Count(page, "<section class=\"label\">"), 6u);  // <a>.., BETA, GONE, KW, R 1.., REL1

  std::string rel1 = Between(page, "<h2>REL1</h2>", "</section>");
  EXPECT_NE(rel1.find("<a href=\"/log/FOO.C_V\">FOO.C</a></td><td><a href=\"/text/FOO.C_V?r=1\">1</a>"),
            std::string::npos)
      << rel1;
  EXPECT_NE(rel1.find("<a href=\"/text/MARK.C_V?r=1\">1</a>"), std::string::npos) << rel1;
  EXPECT_NE(rel1.find("<a href=\"/log/SUB/BAR.H_V\">SUB/BAR.H</a></td><td><a href=\"/text/SUB/BAR.H_V?r=2\">2</a>"),
            std::string::npos)
      << rel1;
  EXPECT_NE(rel1.find("href=\"/release?v=REL1&amp;as=tar\""), std::string::npos) << rel1;

  std::string gone = Between(page, "<h2>GONE</h2>", "</section>");
  EXPECT_NE(gone.find("This label names no stored version."), std::string::npos) << gone;
  EXPECT_NE(gone.find("9 (not stored)"), std::string::npos) << gone;
  EXPECT_EQ(gone.find("/release"), std::string::npos) << gone;

  std::string odd = Between(page, "<h2>" + Shown(kOddLabel) + "</h2>", "</section>");
  ASSERT_FALSE(odd.empty());
  std::string href = HtmlEscape(LinkRelease(kOddLabel, "zip"));
  EXPECT_EQ(href, "/release?v=R%201%262%2B%25%82%23&amp;as=zip");
  EXPECT_NE(odd.find("href=\"" + href + "\""), std::string::npos) << odd;
  EXPECT_NE(page.find("<h2>&lt;a&gt;&amp;&quot;&#39;\u00e9</h2>"), std::string::npos);
  // The link leads to the release (the damaged archive aside).
  site_.NamedSources.pop_back();
  DosWebReply release = WebGet(site_, Target(href));
  EXPECT_EQ(release.Status, 200) << release.Body;
}

// Each release as tar and as zip: the files that hold the label (in any
// case) and a stored version of it, each member the bytes vlcat /v writes,
// keywords filled in; member names from the source names below the key's
// directory, made safe and distinct.
TEST_F(ProjectPageTest, ReleasesHoldWhatVlcatWrites) {
  ASSERT_FALSE(tar_.empty()) << "tar is not installed";
  ASSERT_FALSE(unzip_.empty()) << "unzip is not installed";
  Add(ForkedWithLabels(), "FOO.C");
  Add(MarkupHistory(), "MARK.C");
  Add(SpreadHistory(), "BAR.H", "SUB/VLVCS", "SUB/");
  // The same source name as FOO.C: named after its archive instead.
  FixtureSpec dup = ForkedHistory();
  Add(dup, "DUP.C");
  // A source name that would lead out of the directory, and one in code
  // page 437.
  FixtureSpec evil = SpreadHistory();
  evil.SourceName = "C:\\..\\..\\ETC\\EVIL.C";
  Add(evil, "EVIL.C");
  FixtureSpec cafe = SpreadHistory();
  cafe.SourceName = "CAF\x82.C";
  Add(cafe, "CAFE.C");
  ExpectRelease("REL1", {{"FOO.C", "FOO.C"},
                         {"MARK.C", "MARK.C"},
                         {"SUB/BAR.H", "BAR.H"},
                         {"DUP.C_V", "DUP.C"},
                         {"ETC/EVIL.C", "EVIL.C"},
                         {"CAF\u00e9.C", "CAFE.C"}});
  ExpectRelease("kw", {{"FOO.C", "FOO.C"}});
  ExpectRelease(kOddLabel, {{"FOO.C", "FOO.C"}, {"MARK.C", "MARK.C"}});

  DosWebReply tar = WebGet(site_, LinkRelease(kOddLabel, "tar"));
  EXPECT_EQ(WebHeader(tar, "Content-Disposition"), "attachment; filename=\"R_1_2____.tar\"");
  DosWebReply zip = WebGet(site_, LinkRelease("..", "zip"));
  EXPECT_EQ(zip.Status, 404);
}

TEST_F(ProjectPageTest, ReleaseRequestsThatNameNoRelease) {
  Add(ForkedWithLabels(), "FOO.C");
  struct Case {
    const char* target;
    int status;
  } cases[] = {
      {"/release?v=NONE&as=tar", 404},
      {"/release?v=GONE&as=zip", 404},               // names no stored version
      {"/release?v=REL1xxxxxxxxxxxxxx&as=tar", 404},  // 17 characters: no label is so long
      {"/release?v=REL1&as=rar", 400},
      {"/release?v=REL1", 400},
      {"/release?as=tar", 400},
      {"/release?v=&as=tar", 400},
  };
  for (const Case& c : cases) {
    DosWebReply r = WebGet(site_, c.target);
    EXPECT_EQ(r.Status, c.status) << c.target;
    EXPECT_EQ(r.ContentType, "text/html; charset=utf-8") << c.target;
  }
}

// A member that cannot be read cuts the download, never a short release:
// a damaged line record (the history reads soundly), a label deleted by
// vllabel between the reply and its body; an archive that cannot be read
// at all might hold the label, so there is no release.
TEST_F(ProjectPageTest, ReleaseIsCutWhenAMemberCannotBeRead) {
  Add(ForkedWithLabels(), "FOO.C");
  Add(SpreadHistory(), "BAR.H", "SUB/VLVCS", "SUB/");
  ASSERT_EQ(DamageArchive(VcfFile("BAR.H", "SUB/VLVCS"),
                          [](std::string* b, const FixtureArchive& a) { (*b)[a.Lines[1].Offset + 8] ^= 1; }),
            0);
  RunResult cat = Tool(VLCAT_PATH, {"/vREL1"}, "BAR.H");
  ASSERT_NE(cat.exitCode, 0);
  for (const char* as : {"tar", "zip"}) {
    DosWebReply r = WebGet(site_, LinkRelease("REL1", as));
    EXPECT_EQ(r.Status, -1) << as;
  }
  // Sound again; the label goes after the reply is made.
  fs::remove(VcfFile("BAR.H", "SUB/VLVCS"));
  Archive(SpreadHistory(), "BAR.H", "SUB/VLVCS");
  DosWebReply reply;
  WebHandleRequest(site_, WebRequestFor("/release?v=REL1&as=tar"), &reply);
  ASSERT_EQ(reply.Status, 200);
  ASSERT_TRUE(reply.Pieces);
  RunResult del = Tool(VLLABEL_PATH, {"/x", "/vREL1"}, "BAR.H");
  ASSERT_EQ(del.exitCode, 0) << del.out << del.err;
  bool cut = false;
  for (int i = 0; i < 10 && !cut; i++) {
    std::string piece;
    if (!reply.Pieces(&piece)) cut = true;
    else if (piece.empty()) break;
  }
  EXPECT_TRUE(cut);

  Add(ForkedHistory(), "BAD.C");
  ASSERT_EQ(DamageArchive(VcfFile("BAD.C"), [](std::string* b, const FixtureArchive&) { (*b)[60] ^= 1; }), 0);
  DosWebReply r = WebGet(site_, LinkRelease("BETA", "tar"));
  EXPECT_EQ(r.Status, 500);
  EXPECT_NE(r.Body.find("0803: "), std::string::npos);
}

}  // namespace

namespace {

// A label record that fills its whole field (17 characters, as no tool of
// ours writes it) is listed, but /v takes 16 and never selects it: no
// download is offered, and neither its name nor its first 16 characters
// find a release.
TEST_F(ProjectPageTest, LabelFillingItsFieldHasNoRelease) {
  FixtureSpec s = ForkedHistory();
  s.Labels = {{1, "ABCDEFGHIJKLMNOP"}};
  Add(s, "FOO.C");
  ASSERT_EQ(DamageArchive(VcfFile("FOO.C"),
                          [](std::string* b, const FixtureArchive& a) {
                            uint32_t rec = a.Versions[0].Offset - LABEL_REC_SIZE;
                            (*b)[rec + 2 + 16] = 'Q';
                            FixtureFixRecord(b, rec, LABEL_REC_SIZE);
                          }),
            0);
  for (const char* label : {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP"}) {
    RunResult cat = Tool(VLCAT_PATH, {std::string("/v") + label}, "FOO.C");
    ASSERT_NE(cat.exitCode, 0) << label;
  }
  DosWebReply r = WebGet(site_, "/labels");
  std::string section = Between(r.Body, "<h2>ABCDEFGHIJKLMNOPQ</h2>", "</section>");
  ASSERT_FALSE(section.empty()) << r.Body;
  EXPECT_EQ(section.find("/release"), std::string::npos) << section;
  EXPECT_EQ(section.find("names no stored version"), std::string::npos) << section;
  EXPECT_EQ(WebGet(site_, LinkRelease("ABCDEFGHIJKLMNOP", "tar")).Status, 404);
  EXPECT_EQ(WebGet(site_, LinkRelease("ABCDEFGHIJKLMNOPQ", "tar")).Status, 404);
}

}  // namespace

namespace {

// However many branches a history names, the counts keep ACTIVITY_BRANCHES
// apart (the rest as other branches) and the picture draws the busiest
// apart, the main line (however quiet) at the bottom, the rest as one band, no version
// lost or counted twice.
TEST(WebActivity, ManyBranchesAreBoundedAndNoVersionIsLost) {
  ActivityCounts c;
  uint64_t versions = 0;
  for (unsigned b = 0; b < ACTIVITY_BRANCHES + 10; b++) {
    std::string branch = b == 0 ? "" : "B" + std::to_string(b);
    for (unsigned n = 0; n <= b % 5; n++) {
      ActivityAdd(&c, k1980 + (b % 3) * 40 * kDay, branch.c_str());
      versions++;
    }
  }
  ActivityAdd(&c, k1980, "b1");  // the same branch as B1
  versions++;
  EXPECT_EQ(c.Series.size(), size_t(ACTIVITY_BRANCHES));
  uint64_t counted = c.OtherTotal;
  for (const ActivitySeries& s : c.Series) counted += s.Total;
  EXPECT_EQ(counted, versions);
  EXPECT_EQ(c.Series[1].Total, 3u);  // B1 twice, b1 once
  EXPECT_EQ(c.Months.size(), 3u);

  std::string svg = ActivitySvg(c);
  EXPECT_EQ(Count(svg, "width=\"12\" height=\"12\""), size_t(ACTIVITY_SHOWN));  // the legend's swatches
  EXPECT_NE(svg.find("font-style=\"italic\">other branches</text>"), std::string::npos);
  EXPECT_LT(svg.find("main line"), svg.find("other branches"));
  uint64_t drawn = 0;
  for (size_t i = svg.find(": "); i != std::string::npos; i = svg.find(": ", i + 1)) {
    drawn += std::stoul(svg.substr(i + 2));
  }
  EXPECT_EQ(drawn, versions);
}

}  // namespace
