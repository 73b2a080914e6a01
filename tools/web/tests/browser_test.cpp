// Each kind of page of a real running vlweb, loaded in Debian's chromium,
// headless: the DOM it rendered holds what the page stands for, its links
// lead to the pages they name, and the console shows no error (no CSP
// violation, no failed load). A missing chromium fails unless
// VLWEB_NO_BROWSER=1.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/log/tests/historytest.h"
#include "tools/web/tests/browsertest.h"
#include "tools/web/webhtml.h"

namespace {

// How requests name the archives: their file names.
const char kFoo[] = "FOO.C_V";
const char kBin[] = "BIN.DAV";
const char kEvil[] = "EVIL.C_V";

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Markup and script in every text an archive holds, with bytes above 127.
FixtureSpec HostileHistory() {
  FixtureSpec s;
  s.SourceName = "EVIL.C";
  s.Description = "<script>document.title='desc'</script>";
  s.Labels.push_back({1, "<B>&L'1\""});
  s.Versions.push_back(HistVersion(
      1, 0, {"<script>document.title='line'</script>\r\n", "<img src=x onerror=alert(1)> \x82\r\n"},
      "<script>alert('comment')</script><style>*{}</style> caf\x82"));
  s.Versions.push_back(HistVersion(2, 1, {"<iframe src=/></iframe>\r\n"}, "\"><svg onload=alert(2)>"));
  return s;
}

FixtureSpec BinaryHistory() {
  FixtureSpec s;
  s.SourceName = "BIN.DAT";
  s.Binary = true;
  s.Versions.push_back(HistVersion(1, 0, {std::string("\xde\xad\xbe\xef\x00\x01\x7f", 7)}, "bytes"));
  return s;
}

class BrowserTest : public HistoryTest {
 protected:
  void SetUp() override {
    chromium_ = FindChromium();
    if (chromium_.empty()) {
      const char* no = std::getenv("VLWEB_NO_BROWSER");
      if (no && std::string(no) == "1") GTEST_SKIP() << "no chromium, and VLWEB_NO_BROWSER=1";
      FAIL() << "chromium is not installed (apt-get install chromium, or name it in "
                "VLWEB_CHROMIUM; VLWEB_NO_BROWSER=1 skips the browser tests)";
    }
    Archive(ForkedHistory(), "FOO.C");
    Archive(BinaryHistory(), "BIN.DAT");
    Archive(HostileHistory(), "EVIL.C");
    std::string why;
    ASSERT_TRUE(server_.Start(VLWEB_PATH, dir_.path(), {}, &why)) << why;
    running_ = true;
  }

  // The server ends cleanly at the break key, having said nothing on
  // standard error (no sanitizer report among others).
  void TearDown() override {
    if (!running_) return;
    EXPECT_EQ(server_.Stop(), 0) << server_.Errors();
    EXPECT_EQ(server_.Errors(), "");
  }

  // target (from "/") loaded in the browser: the page and everything it
  // loads (its style sheet) answered 200, and nothing on the console.
  BrowserLoad Load(const std::string& target) {
    BrowserLoad load = Browse(server_.Address() + target);
    EXPECT_EQ(load.ExitCode, 0) << target << "\n" << load.Log;
    EXPECT_TRUE(load.Console.empty()) << target << " showed on the console:\n" << Joined(load.Console);
    EXPECT_NE(load.Dom.find("</html>"), std::string::npos) << target << "\n" << load.Log;
    bool page = false, style = false;
    for (const auto& r : load.Responses) {
      if (r.first == "/favicon.ico") continue;  // asked for by the browser, not the page
      page = page || r.first == target;
      EXPECT_EQ(r.second, 200) << r.first << " loaded for " << target;
      style = style || r.first == "/style.css";
    }
    EXPECT_TRUE(page) << target << " was not requested:\n" << load.Log;
    EXPECT_TRUE(style) << target << " did not load the style sheet";
    return load;
  }

  BrowserLoad Browse(const std::string& url) { return LoadInBrowser(chromium_, url, server_.Address()); }

  std::string chromium_;
  VlwebServer server_;
  bool running_ = false;
};

// The lines of a program's output.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < out.size()) {
    size_t j = out.find('\n', i);
    if (j == std::string::npos) j = out.size();
    size_t end = j > i && out[j - 1] == '\r' ? j - 1 : j;
    lines.push_back(out.substr(i, end - i));
    i = j + 1;
  }
  return lines;
}

// The first href of load whose start is one of starts, or "".
std::string LinkTo(const BrowserLoad& load, const std::vector<std::string>& starts) {
  std::vector<std::string> hrefs = Hrefs(load.Dom);
  for (const std::string& s : starts) {
    std::string h = FirstStartingWith(hrefs, s);
    if (!h.empty()) return h;
  }
  return "";
}

}  // namespace

// The checks catch what they are there for: an inline script and an
// inline style refused by a policy, on the console; a page that is not
// found, in the responses; a clean page shows nothing.
TEST_F(BrowserTest, ChecksCatchPolicyViolationsAndFailedLoads) {
  BrowserLoad clean = Browse("data:text/html,<!doctype html><title>t</title><p>plain");
  EXPECT_TRUE(clean.Console.empty()) << Joined(clean.Console);
  EXPECT_NE(clean.Dom.find("<p>plain</p>"), std::string::npos) << clean.Dom;

  BrowserLoad script = Browse(
      "data:text/html,<!doctype html><meta http-equiv=Content-Security-Policy content=\"default-src "
      "'none'\"><p style=color:red>x</p><script>document.body.append('ran')</script>");
  ASSERT_EQ(script.Console.size(), 2u) << script.Log;
  EXPECT_NE(script.Console[0].find("Content Security Policy"), std::string::npos) << script.Console[0];
  EXPECT_EQ(script.Dom.find("</script>ran"), std::string::npos) << script.Dom;

  BrowserLoad missing = Browse(server_.Address() + "/nothing");
  ASSERT_FALSE(missing.Responses.empty()) << missing.Log;
  EXPECT_EQ(missing.Responses[0].first, "/nothing");
  EXPECT_EQ(missing.Responses[0].second, 404);
}


// The project page: every file linked to its log, the activity picture,
// labels and locks; its links to a log and to the labels lead there.
TEST_F(BrowserTest, ProjectPageListsEveryFileAndLeadsToItsLog) {
  BrowserLoad project = Load("/");
  for (const char* key : {kFoo, kBin, kEvil}) {
    EXPECT_NE(LinkTo(project, {LinkLog(key)}), "") << key << "\n" << project.Dom;
  }
  EXPECT_NE(project.Dom.find("<svg"), std::string::npos) << "no activity picture:\n" << project.Dom;
  std::string text = DomText(project.Dom);
  for (const char* said : {"JOHN", "BETA", "REL1", "bytes"}) {
    EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << project.Dom;
  }
  std::string log = LinkTo(project, {LinkLog(kFoo)});
  ASSERT_NE(log, "");
  BrowserLoad next = Load(log);
  EXPECT_NE(next.Dom.find("<circle"), std::string::npos) << next.Dom;
  ASSERT_NE(LinkTo(project, {LinkLabels()}), "") << project.Dom;
  BrowserLoad labels = Load(LinkLabels());
  EXPECT_NE(DomText(labels.Dom).find("BETA"), std::string::npos);
}

// The labels page: every label with the files and revisions it names, and
// the release downloads; a file's link leads to that file.
TEST_F(BrowserTest, LabelsPageNamesEveryLabelAndItsRelease) {
  BrowserLoad labels = Load(LinkLabels());
  std::string text = DomText(labels.Dom);
  for (const char* label : {"REL1", "BETA", "<B>&L'1\""}) {
    EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << labels.Dom;
  }
  for (const char* format : {"tar", "zip"}) {
    EXPECT_NE(LinkTo(labels, {LinkRelease("BETA", format)}), "") << format << "\n" << labels.Dom;
  }
  std::string file = LinkTo(labels, {LinkText(kFoo, 3), LinkLog(kFoo)});
  ASSERT_NE(file, "") << "BETA names revision 3 of FOO.C:\n" << labels.Dom;
  BrowserLoad next = Load(file);
  EXPECT_NE(DomText(next.Dom).find("FOO.C"), std::string::npos) << next.Dom;
}

// The file page: the history newest first with its graph (a circle for
// each version), labels, locks and comments, and for each version links
// to its text, its diff against its parent and its annotation that lead
// there.
TEST_F(BrowserTest, FilePageDrawsTheGraphAndLeadsToEachVersion) {
  BrowserLoad log = Load(LinkLog(kFoo));
  size_t svg = log.Dom.find("<svg");
  ASSERT_NE(svg, std::string::npos) << log.Dom;
  std::string graph = log.Dom.substr(svg, log.Dom.find("</svg>", svg) - svg);
  EXPECT_EQ(Occurrences(graph, "<circle"), 5u) << log.Dom;
  std::string text = DomText(log.Dom);
  for (const char* said : {"first", "second", "on fix \xc3\xa9\xc3\x9f", "quote \" and \\", "JOHN",
                           "FIX", "REL1", "BETA"}) {
    EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << log.Dom;
  }
  EXPECT_LT(text.find("quote \""), text.find("second")) << "newest first";
  const uint16_t parent[] = {0, 0, 1, 1, 2, 3};
  for (uint16_t r = 1; r <= 5; r++) {
    EXPECT_NE(graph.find("href=\"" + LinkText(kFoo, r) + "\""), std::string::npos) << "a dot linking to " << r;
    EXPECT_NE(LinkTo(log, {LinkText(kFoo, r)}), "") << r << "\n" << log.Dom;
    EXPECT_NE(LinkTo(log, {LinkBlame(kFoo, r)}), "") << r << "\n" << log.Dom;
    if (parent[r]) {
      EXPECT_NE(LinkTo(log, {LinkDiff(kFoo, parent[r], r), std::string("/diff/") + kFoo + "?r=" + std::to_string(r)}), "")
          << r << "\n" << log.Dom;
    }
  }

  BrowserLoad v3 = Load(LinkText(kFoo, 3));
  for (const std::string& line : Lines(Run(VLCAT_PATH, {"/r3", "FOO.C"}).out)) {
    EXPECT_NE(DomText(v3.Dom).find(line), std::string::npos) << line << "\n" << v3.Dom;
  }
  std::string diff = LinkTo(log, {LinkDiff(kFoo, 2, 4), std::string("/diff/") + kFoo + "?r=4"});
  ASSERT_NE(diff, "");
  BrowserLoad d4 = Load(diff);
  EXPECT_NE(DomText(d4.Dom).find("$Revision"), std::string::npos) << d4.Dom;
  BrowserLoad a5 = Load(LinkBlame(kFoo, 5));
  EXPECT_NE(DomText(a5.Dom).find("on fix"), std::string::npos) << a5.Dom;
}

// The version page: the text as vlcat writes it, keywords filled in, a
// toggle to the text as stored, and the raw download.
TEST_F(BrowserTest, VersionPageShowsTheTextWithItsKeywordToggle) {
  BrowserLoad v4 = Load(LinkText(kFoo, 4));
  std::string text = DomText(v4.Dom);
  std::vector<std::string> lines = Lines(Run(VLCAT_PATH, {"/r4", "FOO.C"}).out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "/* $Revision: 4 $ */");
  for (const std::string& line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << v4.Dom;
  EXPECT_GE(Occurrences(v4.Dom, "<tr"), lines.size()) << "a row for each line:\n" << v4.Dom;
  EXPECT_NE(LinkTo(v4, {LinkRaw(kFoo, 4)}), "") << v4.Dom;
  ASSERT_NE(LinkTo(v4, {LinkText(kFoo, 4, true)}), "") << v4.Dom;
  BrowserLoad stored = Load(LinkText(kFoo, 4, true));
  std::string storedText = DomText(stored.Dom);
  EXPECT_EQ(storedText.find("$Revision: 4 $"), std::string::npos) << stored.Dom;
  EXPECT_NE(storedText.find("$Revision:"), std::string::npos) << stored.Dom;
  EXPECT_NE(LinkTo(stored, {LinkText(kFoo, 4)}), "") << "the toggle back:\n" << stored.Dom;
}

// A binary file's version: its size and a hex view of its bytes.
TEST_F(BrowserTest, BinaryVersionShowsItsBytesInHex) {
  BrowserLoad bin = Load(LinkText(kBin, 1));
  std::string hex;
  for (char c : DomText(bin.Dom)) {
    if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(tolower(c));
    else if (c != ' ') hex += '|';
  }
  EXPECT_NE(hex.find("deadbeef00017f"), std::string::npos) << bin.Dom;
  EXPECT_NE(DomText(bin.Dom).find('7'), std::string::npos) << "its size:\n" << bin.Dom;
  EXPECT_NE(LinkTo(bin, {LinkRaw(kBin, 1)}), "") << bin.Dom;
}

// The annotation: vlcat /a's lines, each linked to the revision that
// brought it, with that revision's comment at hand; a line's link leads
// to its revision.
TEST_F(BrowserTest, AnnotationLinksEachLineToItsRevision) {
  BrowserLoad blame = Load(LinkBlame(kFoo, 5));
  RunResult a = Run(VLCAT_PATH, {"/a", "/r5", "FOO.C"});
  ASSERT_EQ(a.out, "    1 a\r\n    1 b\r\n    3 d\r\n") << a.err;
  std::string text = DomText(blame.Dom);
  for (const char* said : {"on fix \xc3\xa9\xc3\x9f", "first"}) {
    EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << blame.Dom;
  }
  std::string to3;
  for (const std::string& h : Hrefs(blame.Dom)) {
    if (h.find("FOO.C") != std::string::npos && h.find("r=3") != std::string::npos) to3 = h;
  }
  ASSERT_NE(to3, "") << "no link to revision 3:\n" << blame.Dom;
  EXPECT_GE(Occurrences(blame.Dom, "<tr"), 3u) << blame.Dom;
  for (const std::string& line : Lines(Run(VLCAT_PATH, {"/r5", "FOO.C"}).out)) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << blame.Dom;
  }
  BrowserLoad next = Load(to3);
  EXPECT_NE(DomText(next.Dom).find("on fix"), std::string::npos) << next.Dom;
}

// The diff page: side by side, rows with the lines vldiff /r /r lists, and
// unified; each view leads to the other.
TEST_F(BrowserTest, DiffPageShowsSideBySideAndUnified) {
  BrowserLoad side = Load(LinkDiff(kFoo, 1, 4));
  RunResult d = Run(VLDIFF_PATH, {"/r1", "/r4", "FOO.C"});
  // Each hunk's head as vldiff says it ("--- < 2 --- > 2 ---") and the
  // lines it removes and adds.
  std::vector<std::string> heads, changed;
  for (const std::string& line : Lines(d.out)) {
    if (line.size() > 4 && line.compare(0, 4, "--- ") == 0) heads.push_back(line);
    if (line.size() > 2 && (line[0] == '<' || line[0] == '>') && line[1] == ' ') changed.push_back(line.substr(2));
  }
  ASSERT_FALSE(changed.empty()) << d.out;
  ASSERT_FALSE(heads.empty()) << d.out;
  for (const std::string& head : heads) {
    EXPECT_NE(DomText(side.Dom).find(head), std::string::npos) << head << "\n" << side.Dom;
  }
  EXPECT_GE(Occurrences(side.Dom, "<tr"), changed.size()) << side.Dom;
  for (const std::string& line : changed) {
    EXPECT_NE(DomText(side.Dom).find(line), std::string::npos) << line << "\n" << side.Dom;
  }
  std::string unified;
  for (const std::string& h : Hrefs(side.Dom)) {
    if (h.find(std::string("/diff/") + kFoo + "?") == 0 && h.find("unified") != std::string::npos) unified = h;
  }
  ASSERT_NE(unified, "") << side.Dom;
  BrowserLoad uni = Load(unified);
  for (const std::string& head : heads) {
    EXPECT_NE(DomText(uni.Dom).find(head), std::string::npos) << head << "\n" << uni.Dom;
  }
  for (const std::string& line : changed) {
    EXPECT_NE(DomText(uni.Dom).find(line), std::string::npos) << line << "\n" << uni.Dom;
  }
  BrowserLoad parent = Load(std::string("/diff/") + kFoo + "?r=4");
  EXPECT_NE(DomText(parent.Dom).find("$Revision"), std::string::npos) << parent.Dom;
}

// Markup and script in an archive's comments, labels, description and
// lines are shown as text on every page: no element made from them, and
// nothing refused on the console.
TEST_F(BrowserTest, ArchiveMarkupIsShownAsTextOnEveryPage) {
  for (const std::string& target : {std::string("/"), LinkLabels(), LinkLog(kEvil), LinkText(kEvil, 1),
                                    LinkBlame(kEvil, 2), LinkDiff(kEvil, 1, 2)}) {
    BrowserLoad load = Load(target);
    for (const char* tag : {"<script", "<img", "<iframe", "<style", "onerror=\"", "onload=\""}) {
      EXPECT_EQ(load.Dom.find(tag), std::string::npos) << tag << " on " << target << "\n" << load.Dom;
    }
    std::string text = DomText(load.Dom);
    EXPECT_TRUE(text.find("<script>") != std::string::npos || text.find("<iframe") != std::string::npos ||
                text.find("<B>&L'1\"") != std::string::npos)
        << target << " shows none of the markup as text:\n" << load.Dom;
  }
}
