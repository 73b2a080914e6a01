// The file page (/log/KEY) made in process through the router, against the
// real vllog run on the same archives: the same header and entries (for
// each selection), the graph's dots in the lanes vllog draws its '*' in and
// its lines between each version and its parent, everything an archive
// holds escaped, damaged archives as vllog's numbered message, and a fork
// wider than the lanes drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/fixture/fixture.h"
#include "tests/fixture/fixturepatch.h"
#include "tools/log/logapi.h"
#include "tools/log/tests/historytest.h"
#include "tools/web/tests/webtest.h"
#include "tools/web/webhtml.h"

namespace {

// Text of markup with its tags left out and its references read back.
std::string PlainText(const std::string& html) {
  std::string text;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (!inTag) text += c;
  }
  const std::pair<const char*, const char*> kRefs[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& r : kRefs) {
    for (size_t at = text.find(r.first); at != std::string::npos; at = text.find(r.first, at + 1)) {
      text.replace(at, std::strlen(r.first), r.second);
    }
  }
  return text;
}

// The markup between open (which must be found from at) and the next close.
std::string Between(const std::string& s, const std::string& open, const std::string& close,
                    size_t at = 0) {
  size_t a = s.find(open, at);
  if (a == std::string::npos) return "";
  a += open.size();
  return s.substr(a, s.find(close, a) - a);
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

// One version row of the page.
struct PageRow {
  std::string Revision, Parent, Branch, Date, Lock, Lines, Comment, Links;
  std::vector<std::string> Labels;
};

std::vector<PageRow> PageRows(const std::string& html) {
  std::vector<PageRow> rows;
  std::string body = Between(html, "<tbody>", "</tbody>");
  for (size_t at = body.find("<td class=\"rev\">"); at != std::string::npos;
       at = body.find("<td class=\"rev\">", at + 1)) {
    std::string tr = body.substr(at, body.find("</tr>", at) - at);
    auto cell = [&tr](const char* cls) {
      return Between(tr, std::string("<td class=\"") + cls + "\">", "</td>");
    };
    PageRow r;
    r.Revision = PlainText(cell("rev"));
    r.Parent = PlainText(cell("parent"));
    r.Branch = PlainText(cell("branch"));
    r.Date = PlainText(cell("date"));
    r.Lock = PlainText(cell("lock"));
    r.Lines = PlainText(cell("lines"));
    r.Comment = PlainText(cell("comment"));
    r.Links = cell("links");
    std::string labels = cell("labels");
    for (size_t l = labels.find("<span class=\"label\">"); l != std::string::npos;
         l = labels.find("<span class=\"label\">", l + 1)) {
      r.Labels.push_back(PlainText(Between(labels, "<span class=\"label\">", "</span>", l)));
    }
    rows.push_back(r);
  }
  return rows;
}

// The value of "key":... in a JSON line, up to the next field.
std::string JsonField(const std::string& line, const std::string& key) {
  std::string open = "\"" + key + "\":";
  size_t a = line.find(open);
  if (a == std::string::npos) return "";
  a += open.size();
  size_t e = line.find(",\"", a);
  if (line.compare(a, 1, "[") == 0) e = line.find(']', a) + 1;
  if (e == std::string::npos) e = line.size() - 1;
  return line.substr(a, e - a);
}

// A row as vllog /j gives it, in the page's words: the comment's trailing
// line ends dropped, as the text listing drops them.
std::string JsonRow(const std::string& line) {
  std::string parent = JsonField(line, "parent");
  std::string comment = JsonField(line, "comment");
  while (comment.size() >= 4 && comment.compare(comment.size() - 3, 3, "\\n\"") == 0) {
    comment.erase(comment.size() - 3, 2);
  }
  return JsonField(line, "revision") + " parent " + (parent == "0" ? "none" : parent) +
         " branch " + JsonField(line, "branch") + " lock " + JsonField(line, "locked_by") +
         " labels " + JsonField(line, "labels") + " lines " + JsonField(line, "lines") + " +" +
         JsonField(line, "added") + " -" + JsonField(line, "removed") + " comment " + comment;
}

std::string PageRowText(const PageRow& r) {
  std::string labels = "[";
  for (const std::string& l : r.Labels) labels += (labels.size() > 1 ? "," : "") + JsonString(l);
  return r.Revision + " parent " + r.Parent + " branch " + JsonString(r.Branch) + " lock " +
         (r.Lock.empty() ? "null" : JsonString(r.Lock)) + " labels " + labels + "] lines " +
         r.Lines + " comment " + JsonString(r.Comment);
}

// A dot of the graph: where it is and the revision its link names.
struct Dot {
  int X = 0, Y = 0;
};

std::map<int, Dot> Dots(const std::string& svg) {
  std::map<int, Dot> dots;
  for (size_t at = svg.find("<a href=\""); at != std::string::npos; at = svg.find("<a href=\"", at + 1)) {
    std::string href = Between(svg, "<a href=\"", "\"", at);
    int rev = std::atoi(href.substr(href.find("?r=") + 3).c_str());
    Dot d;
    d.X = std::atoi(Between(svg, "cx=\"", "\"", at).c_str());
    d.Y = std::atoi(Between(svg, "cy=\"", "\"", at).c_str());
    dots[rev] = d;
  }
  return dots;
}

// The (child, parent) revisions the graph's lines join, by their ends.
std::set<std::pair<int, int>> Edges(const std::string& svg, const std::map<int, Dot>& dots) {
  std::set<std::pair<int, int>> edges;
  auto at = [&dots](int x, int y) {
    for (const auto& d : dots) {
      if (d.second.X == x && d.second.Y == y) return d.first;
    }
    return -1;
  };
  for (size_t p = svg.find("<path d=\""); p != std::string::npos; p = svg.find("<path d=\"", p + 1)) {
    std::string d = Between(svg, "<path d=\"", "\"", p);
    int x1 = 0, y1 = 0;
    std::sscanf(d.c_str(), "M%d %d", &x1, &y1);
    int x2 = x1, y2 = 0;
    size_t l = d.find('L');
    if (l != std::string::npos) {
      std::sscanf(d.c_str() + l, "L%d %d", &x2, &y2);
    } else {
      y2 = std::atoi(d.c_str() + d.find('V') + 1);
    }
    edges.insert({at(x1, y1), at(x2, y2)});
  }
  return edges;
}

// The column (lane) of each revision's '*' in vllog's text graph.
std::map<int, int> TextColumns(const std::string& out) {
  std::map<int, int> columns;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    std::string line = out.substr(start, end - start);
    size_t rev = line.find("revision ");
    size_t star = line.find('*');
    if (rev != std::string::npos && star < rev && line.compare(0, 9, "revision ") != 0) {
      columns[std::atoi(line.c_str() + rev + 9)] = int(star / 2);
    }
    start = end + 1;
  }
  return columns;
}

class LogPageTest : public HistoryTest {
 protected:
  void SetUp() override {
    // The page reads the archives as vlweb would, from the project directory,
    // and gives dates in local time, as vllog in the runs of HistoryTest.
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    const char* tz = std::getenv("TZ");
    if (tz) tz_ = tz;
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    if (hadTz_) setenv("TZ", tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // The site of the archives of the given source names, each in VLVCS.
  WebSite Site(const std::vector<std::string>& names) {
    WebSite site;
    site.Named = true;
    for (const std::string& n : names) {
      std::string file = VcfFile(n);
      site.NamedSources.push_back({n, n, "VLVCS\\" + file.substr(file.rfind('/') + 1)});
    }
    return site;
  }
  std::filesystem::path home_;
  std::string tz_;
  bool hadTz_ = false;
};

// Each selection's rows against vllog /j with the same switch, their dates
// against vllog's text, the header against vllog /h, and each row's links.
TEST_F(LogPageTest, EntriesAgreeWithVllog) {
  Archive(ForkedHistory());
  WebSite site = Site({"FOO.C"});
  struct Case {
    const char* query;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}}, {"?b=FIX", {"/bFIX"}}, {"?b=fix", {"/bfix"}}, {"?r=2", {"/r2"}}, {"?v=beta", {"/vbeta"}},
  };
  for (const Case& c : cases) {
    DosWebReply page = WebGet(site, std::string("/log/FOO.C") + c.query);
    ASSERT_EQ(page.Status, 200) << c.query;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "/j");
    args.push_back("FOO.C");
    RunResult json = Run(VLLOG_PATH, args);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    args.erase(args.begin());
    RunResult text = Run(VLLOG_PATH, args);
    std::vector<std::string> want, dates;
    for (size_t s = json.out.find('\n') + 1; s < json.out.size(); s = json.out.find('\n', s) + 1) {
      want.push_back(JsonRow(json.out.substr(s, json.out.find('\n', s) - s)));
    }
    for (size_t d = text.out.find(" date "); d != std::string::npos; d = text.out.find(" date ", d + 1)) {
      size_t v = text.out.find_first_not_of(' ', d + 5);
      dates.push_back(text.out.substr(v, text.out.find('\n', v) - v));
    }
    std::vector<PageRow> rows = PageRows(page.Body);
    ASSERT_EQ(rows.size(), want.size()) << c.query;
    ASSERT_EQ(rows.size(), dates.size()) << c.query;
    for (size_t k = 0; k < rows.size(); k++) {
      EXPECT_EQ(PageRowText(rows[k]), want[k]) << c.query;
      EXPECT_EQ(rows[k].Date, dates[k]) << c.query;
      const std::string& rev = rows[k].Revision;
      std::string links = HtmlEscape(LinkText("FOO.C", uint16_t(std::stoi(rev)))) + "\">text</a>";
      if (rows[k].Parent != "none") links += "<a href=\"/diff/FOO.C?r=" + rev + "\">diff</a>";
      links = "<a href=\"" + links + "<a href=\"/blame/FOO.C?r=" + rev + "\">blame</a>";
      EXPECT_EQ(rows[k].Links, links) << rev;
    }
  }

  // The header: vllog /h's fields, each in a row of its own.
  RunResult head = Run(VLLOG_PATH, {"/h", "FOO.C"});
  DosWebReply page = WebGet(site, "/log/FOO.C");
  std::string table = Between(page.Body, "<table class=\"loghead\">", "</table>");
  std::string fields;
  for (size_t at = table.find("<tr><th>"); at != std::string::npos; at = table.find("<tr><th>", at + 1)) {
    std::string key = "  " + PlainText(Between(table, "<th>", "</th>", at));
    key.resize(15, ' ');
    std::string value = PlainText(Between(table, "</th>", "</td>", at));
    for (size_t nl = value.find('\n'); nl != std::string::npos; nl = value.find('\n', nl + 1)) {
      value.insert(nl + 1, std::string(15, ' '));
    }
    fields += key + value + "\n";
  }
  EXPECT_EQ("file FOO.C\n" + fields, head.out);
  EXPECT_NE(page.Body.find("<h1>History of FOO.C</h1>"), std::string::npos);
}

// One dot per version in the lane of vllog's '*', linking to its text, one
// line per parent listed below it from the version's dot to the parent's,
// rows as high as their comments, and no style or script.
TEST_F(LogPageTest, GraphDrawsVllogsLanes) {
  Archive(ForkedHistory());
  DosWebReply page = WebGet(Site({"FOO.C"}), "/log/FOO.C");
  ASSERT_EQ(page.Status, 200);
  RunResult text = Run(VLLOG_PATH, {"FOO.C"});
  std::string svg = Between(page.Body, "<svg", "</svg>");
  EXPECT_EQ(Count(page.Body, "<svg"), 1u);
  EXPECT_EQ(Count(svg, "<circle"), 5u);
  std::map<int, Dot> dots = Dots(svg);
  ASSERT_EQ(dots.size(), 5u);
  std::map<int, int> columns = TextColumns(text.out);
  ASSERT_EQ(columns.size(), 5u) << text.out;
  for (const auto& c : columns) EXPECT_EQ(dots[c.first].X, 8 + 14 * c.second) << c.first;
  std::set<std::pair<int, int>> links = {{5, 3}, {4, 2}, {3, 1}, {2, 1}};
  EXPECT_EQ(Count(svg, "<path"), links.size());
  EXPECT_EQ(Edges(svg, dots), links);
  // Rows of one line are 24 pixels apart; revision 2's comment takes two.
  EXPECT_EQ(dots[4].Y - dots[5].Y, 24);
  EXPECT_EQ(dots[1].Y - dots[2].Y, 44);
  EXPECT_EQ(std::atoi(Between(svg, "height=\"", "\"").c_str()), dots[1].Y + 12);
  EXPECT_EQ(page.Body.find(" style="), std::string::npos);
  EXPECT_EQ(page.Body.find("<script"), std::string::npos);
  EXPECT_EQ(page.Body.find("<style"), std::string::npos);
}

// Every text an archive holds, and the name the page is asked by, escaped
// wherever it is shown; bytes above 127 as UTF-8; control characters as
// their pictures, so that no row is taller than its lines.
TEST_F(LogPageTest, EscapesEverythingFromTheArchive) {
  const std::string evil = "<b>&\"'\x82";
  const std::string shown = "&lt;b&gt;&amp;&quot;&#39;\u00e9";
  FixtureSpec s;
  s.ExtraFlags = 0x02;
  s.SourceName = "S" + evil + ".C";
  s.Description = "D" + evil + "\r\nline two\r\n";
  s.Labels.push_back({2, "L" + evil});
  FixtureVersion v1 = HistVersion(1, 0, {"x\r\n"}, "C" + evil + "\r\nsecond\x01\r", "B" + evil);
  v1.LockedBy = "U" + evil;
  s.Versions.push_back(v1);
  s.Versions.push_back(HistVersion(2, 1, {"y\r\n"}, "plain"));
  Archive(s, "EVIL.C");
  WebSite site = Site({"EVIL.C"});
  site.NamedSources[0].Name = "N" + evil + ".C";
  DosWebReply page = WebGet(site, "/log/EVIL.C");
  ASSERT_EQ(page.Status, 200);
  const std::string& b = page.Body;
  for (const char* what : {"<title>N", "<h1>History of N", "<td>S", "<td class=\"text\">D",
                           "<span class=\"label\">L", "<td class=\"lock\">U", "<td class=\"comment\">C"}) {
    EXPECT_NE(b.find(what + shown), std::string::npos) << what << "\n" << b;
  }
  EXPECT_NE(b.find(">B" + shown + "</a>"), std::string::npos) << b;
  EXPECT_NE(b.find("href=\"/log/EVIL.C?b=B%3Cb%3E%26%22%27%82\""), std::string::npos) << b;
  EXPECT_NE(b.find("<td class=\"comment\">C" + shown + "\nsecond\u2401\u240d</td>"), std::string::npos) << b;
  EXPECT_EQ(b.find(evil), std::string::npos);
  EXPECT_EQ(b.find("<b>"), std::string::npos);
  // The branch link leads to the branch's versions.
  DosWebReply branch = WebGet(site, "/log/EVIL.C?b=B%3Cb%3E%26%22%27%82");
  ASSERT_EQ(branch.Status, 200);
  EXPECT_EQ(PageRows(branch.Body).size(), 1u);
}

// A damaged archive or a selection naming no version gives vllog's
// numbered message (404 for what is not stored, else 500); the other
// archives' pages are still made; a malformed selection is a bad request.
TEST_F(LogPageTest, DamagedArchivesAndMissingVersions) {
  struct Case {
    const char* what;
    ArchiveDamage damage;
    const char* query;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"header byte", [](std::string* b, const FixtureArchive&) { (*b)[60] ^= 1; }, "", {}, 500},
      {"signature", [](std::string* b, const FixtureArchive&) { (*b)[1] ^= 1; }, "", {}, 500},
      {"address table header",
       [](std::string* b, const FixtureArchive& a) { (*b)[a.Tables[1].Offset + 2] ^= 1; }, "", {}, 500},
      {"cut short", [](std::string* b, const FixtureArchive& a) { b->resize(a.Versions[3].Offset + 40); },
       "", {}, 500},
      {"no revision 9", nullptr, "?r=9", {"/r9"}, 404},
      {"label naming no version", nullptr, "?v=GONE", {"/vGONE"}, 404},
      {"no branch XY", nullptr, "?b=XY", {"/bXY"}, 404},
  };
  FixtureSpec sound;
  sound.SourceName = "BAR.C";
  sound.Versions.push_back(HistVersion(1, 0, {"x\r\n"}));
  Archive(sound, "BAR.C");
  WebSite site = Site({"FOO.C", "BAR.C"});
  for (const Case& c : cases) {
    Archive(ForkedHistory());
    if (c.damage) {
      ASSERT_EQ(DamageArchive(VcfFile("FOO.C"), c.damage), 0);
    }
    std::vector<std::string> args = c.args;
    args.push_back("FOO.C");
    RunResult r = Run(VLLOG_PATH, args);
    ASSERT_EQ(r.exitCode, 1) << c.what;
    std::string message = r.err.substr(0, r.err.find('\n'));
    DosWebReply page = WebGet(site, std::string("/log/FOO.C") + c.query);
    EXPECT_EQ(page.Status, c.status) << c.what;
    EXPECT_NE(page.Body.find("<p class=\"error\">" + HtmlEscape(message) + "</p>"), std::string::npos)
        << c.what << "\n" << page.Body;
    EXPECT_EQ(WebGet(site, "/log/BAR.C").Status, 200) << c.what;
  }
  for (const char* bad : {"?r=x", "?r=0", "?r=70000", "?r=1&b=FIX"}) {
    EXPECT_EQ(WebGet(site, std::string("/log/BAR.C") + bad).Status, 400) << bad;
  }
}

// More lanes than are drawn: vllog's folding, dot for dot (r3 and r2 in the
// folded column), every parent line still drawn; and thousands of children
// of one version give a graph no wider than the lanes and a page that grows
// with the versions alone.
TEST_F(LogPageTest, WideForkFoldsLanesAsVllogDoes) {
  Archive(ForkOf(19, [](uint16_t rev) { return uint16_t(rev == 3 ? 2 : 1); }));
  WebSite site = Site({"FOO.C"});
  DosWebReply page = WebGet(site, "/log/FOO.C");
  ASSERT_EQ(page.Status, 200);
  std::string svg = Between(page.Body, "<svg", "</svg>");
  std::map<int, Dot> dots = Dots(svg);
  ASSERT_EQ(dots.size(), 19u);
  std::map<int, int> columns = TextColumns(Run(VLLOG_PATH, {"FOO.C"}).out);
  ASSERT_EQ(columns.size(), 19u);
  for (const auto& c : columns) EXPECT_EQ(dots[c.first].X, 8 + 14 * c.second) << c.first;
  EXPECT_EQ(columns[3], 16);
  EXPECT_EQ(columns[2], 16);
  std::set<std::pair<int, int>> links;
  for (int rev = 2; rev <= 19; rev++) links.insert({rev, rev == 3 ? 2 : 1});
  EXPECT_EQ(Edges(svg, dots), links);
  EXPECT_NE(svg.find("stroke-dasharray"), std::string::npos);

  const uint16_t n = 3000;
  Archive(ForkOf(n, [](uint16_t) { return uint16_t(1); }));
  page = WebGet(site, "/log/FOO.C");
  ASSERT_EQ(page.Status, 200);
  svg = Between(page.Body, "<svg", "</svg>");
  EXPECT_EQ(Count(svg, "<circle"), size_t(n));
  EXPECT_EQ(Count(svg, "<path"), size_t(n - 1));
  EXPECT_LE(std::atoi(Between(svg, "width=\"", "\"").c_str()), 8 + 14 * 16 + 8);
  EXPECT_LT(page.Body.size(), size_t(n) * 1000);
}

}  // namespace
