// The diff page, requested in process through the router: its hunks (line
// numbers and lines, in both views) are those the real vldiff /r /r prints,
// its context lines those of the versions' texts (vlcat), its notes
// vldiff's, and everything from the archive is escaped.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tools/log/tests/historytest.h"
#include "tools/web/tests/webtest.h"
#include "tools/web/webhtml.h"

namespace {

// A hunk as numbers and lines, each line as the page shows it (escaped
// UTF-8, no line end).
struct ShownHunk {
  std::string A, B;
  std::vector<std::string> Removed, Added;
  bool operator==(const ShownHunk& o) const {
    return A == o.A && B == o.B && Removed == o.Removed && Added == o.Added;
  }
};

std::ostream& operator<<(std::ostream& os, const ShownHunk& h) {
  os << "--- < " << h.A << " --- > " << h.B << " ---\n";
  for (const auto& l : h.Removed) os << "< " << l << "\n";
  for (const auto& l : h.Added) os << "> " << l << "\n";
  return os;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    std::string line = text.substr(i, j - i);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    i = j + 1;
  }
  return lines;
}

// The hunks of vldiff's output (every line of the fixtures ends in a line
// end, so each printed line is one line).
std::vector<ShownHunk> VldiffHunks(const std::string& out) {
  std::vector<ShownHunk> hunks;
  static const std::regex head("--- < (\\d+) --- > (\\d+) ---");
  std::smatch m;
  for (const std::string& line : SplitLines(out)) {
    if (std::regex_match(line, m, head)) {
      hunks.push_back(ShownHunk{m[1], m[2], {}, {}});
    } else if (line.compare(0, 2, "< ") == 0) {
      hunks.back().Removed.push_back(HtmlText(line.substr(2)));
    } else if (line.compare(0, 2, "> ") == 0) {
      hunks.back().Added.push_back(HtmlText(line.substr(2)));
    }
  }
  return hunks;
}

// Lines as the page shows them, by line number from 1.
std::vector<std::string> Shown(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& l : SplitLines(text)) lines.push_back(HtmlText(l));
  return lines;
}

std::vector<std::string> Bodies(const std::string& html, std::vector<std::smatch>* heads) {
  static const std::regex body("<tbody class=\"hunk (changed|added|removed)\" data-a=\"(\\d+)\" "
                               "data-b=\"(\\d+)\">\\n<tr class=\"head\">[^\\n]*\\n([^]*?)</tbody>");
  std::vector<std::string> out;
  for (std::sregex_iterator it(html.begin(), html.end(), body), end; it != end; ++it) {
    heads->push_back(*it);
    out.push_back((*it)[4]);
  }
  return out;
}

// The rows of a hunk's body, however written.
size_t RowsIn(const std::string& body) {
  size_t n = 0;
  for (size_t at = body.find("<tr"); at != std::string::npos; at = body.find("<tr", at + 1)) ++n;
  return n;
}

// The hunks of a unified page; every line number and context line checked
// against the versions' texts on the way.
std::vector<ShownHunk> UnifiedHunks(const std::string& html, const std::vector<std::string>& textA,
                                    const std::vector<std::string>& textB) {
  static const std::regex row("<tr class=\"(ctx|del|add)[^\"]*\"><td>(\\d*)<td>(\\d*)<td>(.)"
                              "<td>([^<]*)</td></tr>\n");
  std::vector<std::smatch> heads;
  std::vector<std::string> bodies = Bodies(html, &heads);
  std::vector<ShownHunk> hunks;
  for (size_t k = 0; k < bodies.size(); ++k) {
    ShownHunk h{heads[k][2], heads[k][3], {}, {}};
    size_t a = std::stoul(h.A), b = std::stoul(h.B), rows = 0;
    for (std::sregex_iterator it(bodies[k].begin(), bodies[k].end(), row), end; it != end; ++it) {
      std::string kind = (*it)[1], la = (*it)[2], lb = (*it)[3], line = (*it)[5];
      ++rows;
      if (kind == "del") {
        EXPECT_EQ(la, std::to_string(a + h.Removed.size()));
        EXPECT_EQ(lb, "");
        h.Removed.push_back(line);
      } else if (kind == "add") {
        EXPECT_EQ(la, "");
        EXPECT_EQ(lb, std::to_string(b + h.Added.size()));
        h.Added.push_back(line);
      } else {
        // Before the hunk's lines (none seen yet) or after them, on the
        // diagonal of the unchanged stretch there.
        size_t na = std::stoul(la), nb = std::stoul(lb);
        bool after = !h.Removed.empty() || !h.Added.empty() || na >= a;
        long da = after ? long(na) - long(a + h.Removed.size()) : long(a) - long(na);
        long db = after ? long(nb) - long(b + h.Added.size()) : long(b) - long(nb);
        EXPECT_EQ(da, db) << "context line " << na << " / " << nb;
        EXPECT_GE(da, after ? 0 : 1);
        EXPECT_LT(da, long(after ? 3 : 4));
        EXPECT_TRUE(na >= 1 && na <= textA.size() && textA[na - 1] == line) << na << ": " << line;
        EXPECT_TRUE(nb >= 1 && nb <= textB.size() && textB[nb - 1] == line) << nb << ": " << line;
      }
    }
    EXPECT_EQ(rows, RowsIn(bodies[k])) << "rows not as the page writes them:\n" << bodies[k];
    hunks.push_back(h);
  }
  return hunks;
}

// The hunks of a side-by-side page: removed lines on the left, added on
// the right, numbered on their sides.
std::vector<ShownHunk> SideHunks(const std::string& html) {
  static const std::regex row("<tr class=\"(\\w+)\"><td>(\\d*)<td>([^<]*)<td>(\\d*)<td>([^<]*)"
                              "</td></tr>\n");
  std::vector<std::smatch> heads;
  std::vector<std::string> bodies = Bodies(html, &heads);
  std::vector<ShownHunk> hunks;
  for (size_t k = 0; k < bodies.size(); ++k) {
    ShownHunk h{heads[k][2], heads[k][3], {}, {}};
    size_t a = std::stoul(h.A), b = std::stoul(h.B), rows = 0;
    for (std::sregex_iterator it(bodies[k].begin(), bodies[k].end(), row), end; it != end; ++it) {
      // The row's class tells which sides hold a changed line; a side
      // holding none is empty beside the other's.
      std::string kind = (*it)[1];
      EXPECT_TRUE(kind == "ctx" || kind == "del" || kind == "add" || kind == "chg") << kind;
      bool left = kind == "del" || kind == "chg", right = kind == "add" || kind == "chg";
      if (left) {
        EXPECT_EQ((*it)[2], std::to_string(a + h.Removed.size()));
        h.Removed.push_back((*it)[3]);
      } else if (kind != "ctx") {
        EXPECT_EQ((*it)[2], "");
        EXPECT_EQ((*it)[3], "");
      }
      if (right) {
        EXPECT_EQ((*it)[4], std::to_string(b + h.Added.size()));
        h.Added.push_back((*it)[5]);
      } else if (kind != "ctx") {
        EXPECT_EQ((*it)[4], "");
        EXPECT_EQ((*it)[5], "");
      }
      if (kind == "ctx") {
        EXPECT_EQ((*it)[3], (*it)[5]);
      }
      ++rows;
    }
    EXPECT_EQ(rows, RowsIn(bodies[k])) << "rows not as the page writes them:\n" << bodies[k];
    hunks.push_back(h);
  }
  return hunks;
}

class DiffPageTest : public HistoryTest {
 protected:
  void SetUp() override {
    site_.Named = true;
    site_.NamedSources.push_back({"FOO.C", "FOO.C", VcfFile("FOO.C")});
  }
  DosWebReply Get(const std::string& target) { return WebGet(site_, target); }
  // The page of a against b in both views agrees with vldiff /ra /rb.
  void ExpectAgrees(uint16_t a, uint16_t b, const std::string& query) {
    std::string ra = std::to_string(a), rb = std::to_string(b);
    RunResult r = Run(VLDIFF_PATH, {"/r" + ra, "/r" + rb, "FOO.C"});
    std::vector<ShownHunk> expected = VldiffHunks(r.out);
    std::vector<std::string> textA = Shown(Run(VLCAT_PATH, {"/r" + ra, "FOO.C"}).out);
    std::vector<std::string> textB = Shown(Run(VLCAT_PATH, {"/r" + rb, "FOO.C"}).out);
    DosWebReply side = Get("/diff/FOO.C?" + query);
    ASSERT_EQ(side.Status, 200) << query;
    EXPECT_EQ(SideHunks(side.Body), expected) << query << "\n" << r.out;
    DosWebReply unified = Get("/diff/FOO.C?" + query + "&view=unified");
    ASSERT_EQ(unified.Status, 200) << query;
    EXPECT_EQ(UnifiedHunks(unified.Body, textA, textB), expected) << query << "\n" << r.out;
    if (expected.empty()) {
      EXPECT_EQ(r.out, "=== FOO.C versions identical ===\n");
    }
  }
  WebSite site_;
};

// Random edits of a text rich in repeated lines, where the chain's
// tie-breaks decide the hunks, with lines that need escaping.
TEST_F(DiffPageTest, HunksAgreeWithVldiff) {
  std::mt19937 rng(11);
  const std::vector<std::string> pool = {"{\r\n", "}\r\n", "\r\n", "  return 0;\r\n", "x = 1;\r\n",
                                         "if (a < b && c > \"d\") 'e';\r\n", "caf\x82 \xe1\r\n"};
  std::vector<std::string> text;
  for (int i = 0; i < 40; ++i) text.push_back(pool[rng() % pool.size()]);
  FixtureSpec spec;
  for (uint16_t rev = 1; rev <= 6; ++rev) {
    for (int e = 1 + int(rng() % 5); e > 0; --e) {
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text.insert(text.begin() + long(at), pool[rng() % pool.size()]); break;
        case 1: text.erase(text.begin() + long(at)); break;
        default: text[at] = "line " + std::to_string(rng() % 4) + "\r\n";
      }
    }
    spec.Versions.push_back(FixtureMakeVersion(rev, text));
  }
  Archive(spec);
  for (auto p : std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {1, 6}, {6, 1}, {3, 5}, {4, 4}}) {
    ExpectAgrees(uint16_t(p.first), uint16_t(p.second),
                 "a=" + std::to_string(p.first) + "&b=" + std::to_string(p.second));
  }
}

// The forked history: a branch against the trunk, keywords, r= against
// the parent along the branch (5 <- 3) and the trunk (4 <- 2).
TEST_F(DiffPageTest, ForkedHistoryAndParents) {
  Archive(ForkedHistory());
  ExpectAgrees(1, 3, "a=1&b=3");
  ExpectAgrees(4, 5, "a=4&b=5");
  ExpectAgrees(2, 4, "r=4");
  ExpectAgrees(3, 5, "r=5");
  DosWebReply r5 = Get("/diff/FOO.C?r=5");
  // The page names the versions it compares and links both texts.
  EXPECT_NE(r5.Body.find("href=\"" + HtmlEscape(LinkText("FOO.C", 3)) + "\""), std::string::npos);
  EXPECT_NE(r5.Body.find("href=\"" + HtmlEscape(LinkText("FOO.C", 5)) + "\""), std::string::npos);
  EXPECT_NE(r5.Body.find("href=\"" + HtmlEscape(LinkDiff("FOO.C", 5, 3)) + "\">swap"),
            std::string::npos);
  EXPECT_NE(r5.Body.find("<option value=\"3\" selected>3 (FIX)</option>"), std::string::npos);
  EXPECT_NE(r5.Body.find("<form class=\"diff-choose\" method=\"get\" action=\"/diff/FOO.C\">"),
            std::string::npos);
  // r= wins over a= and b=; a first version has no parent to compare.
  EXPECT_EQ(Get("/diff/FOO.C?r=5&a=1&b=2").Body, r5.Body);
  DosWebReply r1 = Get("/diff/FOO.C?r=1");
  EXPECT_EQ(r1.Status, 200);
  EXPECT_NE(r1.Body.find("has no parent version"), std::string::npos);
  EXPECT_EQ(r1.Body.find("<tbody"), std::string::npos);
}

// Versions whose differing lines hold no bytes at all: a page of empty
// lines (the lines' text then has no bytes either).
TEST_F(DiffPageTest, EmptyLines) {
  FixtureSpec spec;
  spec.Versions.push_back(FixtureMakeVersion(1, {}));
  spec.Versions.push_back(FixtureMakeVersion(2, {""}));
  Archive(spec);
  ExpectAgrees(1, 2, "a=1&b=2");
  ExpectAgrees(2, 1, "a=2&b=1");
}

TEST_F(DiffPageTest, NotesAsVldiffGivesThem) {
  FixtureSpec spec;
  spec.Versions.push_back(FixtureMakeVersion(1, {"a\r\n", "b\r\n"}));
  spec.Versions.push_back(FixtureMakeVersion(2, {"a\r\n", "c\r\n"}));
  spec.Versions.push_back(FixtureMakeVersion(3, {"a\r\n", "b\r\n"}));
  Archive(spec);
  FixtureSpec bin;
  bin.Binary = true;
  bin.SourceName = "DATA.BIN";
  bin.Versions.push_back(FixtureMakeVersion(1, {std::string("\x01\0\x02", 3)}));
  bin.Versions.push_back(FixtureMakeVersion(2, {std::string("\x01\0\x03", 3)}));
  bin.Versions.push_back(FixtureMakeVersion(3, {std::string("\x01\0\x02", 3)}));
  Archive(bin, "DATA.BIN");
  site_.NamedSources.push_back({"DATA.BIN", "DATA.BIN", VcfFile("DATA.BIN")});
  struct Case {
    const char* file;
    const char* query;
    int status;
    const char* note;  // as vldiff prints it between "=== FILE " and " ==="
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"FOO.C", "a=1&b=3", 200, "versions identical", {"/r1", "/r3"}},
      {"DATA.BIN", "a=1&b=2", 200, "versions different", {"/r1", "/r2"}},
      {"DATA.BIN", "r=3", 200, "versions different", {"/r2", "/r3"}},
      {"DATA.BIN", "a=3&b=1", 200, "versions identical", {"/r3", "/r1"}},
      {"FOO.C", "a=1&b=9", 404, "does not exist in revision 9", {"/r1", "/r9"}},
      {"FOO.C", "a=9&b=1", 404, "does not exist in revision 9", {"/r9", "/r1"}},
      {"FOO.C", "r=7", 404, "does not exist in revision 7", {"/r7", "/r7"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(c.file);
    RunResult r = Run(VLDIFF_PATH, args);
    ASSERT_EQ(r.out, "=== " + std::string(c.file) + " " + c.note + " ===\n") << c.query;
    DosWebReply page = Get("/diff/" + std::string(c.file) + "?" + c.query);
    EXPECT_EQ(page.Status, c.status) << c.query;
    std::string note = c.status == 404 ? std::string(c.file) + " " + c.note : c.note;
    EXPECT_NE(page.Body.find("<p class=\"diff-note\">" + note + "</p>"), std::string::npos)
        << c.query << page.Body;
    EXPECT_EQ(page.Body.find("<tbody"), std::string::npos) << c.query;
  }
  for (const char* bad : {"a=1", "b=2", "", "a=0&b=1", "a=1&b=x", "r=65536", "r=-1"}) {
    EXPECT_EQ(Get(std::string("/diff/FOO.C?") + bad).Status, 400) << bad;
  }
}

// Lines, branch and file names holding < > & " ' and bytes above 127 come
// out escaped, as UTF-8; no text of the archive opens a tag.
TEST_F(DiffPageTest, EverythingFromTheArchiveIsEscaped) {
  FixtureSpec spec;
  spec.Versions.push_back(FixtureMakeVersion(1, {"keep\r\n", "<b>old</b> & 'x'\r\n"}));
  spec.Versions.push_back(
      FixtureMakeVersion(2, {"keep\r\n", "<script>\"new\"</script> \x82\xe1\xfe\r\n"}, "", "<I>&"));
  Archive(spec, "A&B.C");
  site_.NamedSources.push_back({"A&B.C", "A&B.C<i>", VcfFile("A&B.C")});
  for (const char* view : {"", "&view=unified"}) {
    DosWebReply page = Get("/diff/A%26B.C?a=1&b=2" + std::string(view));
    ASSERT_EQ(page.Status, 200) << page.Body;
    EXPECT_NE(page.Body.find("&lt;b&gt;old&lt;/b&gt; &amp; &#39;x&#39;"), std::string::npos);
    EXPECT_NE(page.Body.find("&lt;script&gt;&quot;new&quot;&lt;/script&gt; \xc3\xa9\xc3\x9f\xe2\x96\xa0"),
              std::string::npos);
    EXPECT_NE(page.Body.find("2 (&lt;I&gt;&amp;)</option>"), std::string::npos);
    EXPECT_NE(page.Body.find("A&amp;B.C&lt;i&gt;"), std::string::npos);
    EXPECT_NE(page.Body.find("action=\"/diff/A%26B.C\""), std::string::npos);
    for (const char* tag : {"<script", "<b>", "<I>", "<i>"}) {
      EXPECT_EQ(page.Body.find(tag), std::string::npos) << tag;
    }
  }
}

// A damaged address table gives the numbered message vldiff gives; the
// other archive and the other versions stay browsable.
TEST_F(DiffPageTest, DamagedArchiveGivesItsNumberedMessage) {
  Archive(ForkedHistory());
  FixtureSpec other;
  other.Versions.push_back(FixtureMakeVersion(1, {"a\r\n"}));
  other.Versions.push_back(FixtureMakeVersion(2, {"b\r\n"}));
  Archive(other, "BAR.C");
  site_.NamedSources.push_back({"BAR.C", "BAR.C", VcfFile("BAR.C")});
  ASSERT_EQ(DamageArchive(VcfFile("FOO.C"),
                          [](std::string* b, const FixtureArchive& a) {
                            for (const FixtureTable& t : a.Tables) {
                              if (t.Offset == a.Versions[1].Hdr.lAddrHdr) {
                                (*b)[t.Offset + 14 + 3 * t.Hdr.AddrCount] ^= 1;
                              }
                            }
                          }),
            0);
  RunResult r = Run(VLDIFF_PATH, {"/r1", "/r2", "FOO.C"});
  ASSERT_EQ(r.err.substr(0, 6), "0803: ");
  DosWebReply page = Get("/diff/FOO.C?a=1&b=2");
  EXPECT_EQ(page.Status, 500);
  EXPECT_NE(page.Body.find("0803: " + HtmlText(VcfFile("FOO.C")) + " is corrupt"), std::string::npos)
      << page.Body;
  EXPECT_EQ(Get("/diff/FOO.C?r=5").Status, 200);
  EXPECT_EQ(Get("/diff/BAR.C?r=2").Status, 200);
  // A line record of BAR.C whose checksum fails, shown as a removed line.
  ASSERT_EQ(DamageArchive(VcfFile("BAR.C"),
                          [](std::string* b, const FixtureArchive& a) {
                            for (const FixtureLine& l : a.Lines) {
                              if (l.Data.find('a') != std::string::npos) {
                                (*b)[l.Offset + LINE_HDR_SIZE] ^= 1;
                              }
                            }
                          }),
            0);
  ASSERT_EQ(Run(VLDIFF_PATH, {"/r1", "/r2", "BAR.C"}).err.substr(0, 6), "0803: ");
  DosWebReply line = Get("/diff/BAR.C?r=2");
  EXPECT_EQ(line.Status, 500);
  EXPECT_NE(line.Body.find("0803: " + HtmlText(VcfFile("BAR.C")) + " is corrupt"), std::string::npos);
  site_.NamedSources.push_back({"GONE.C", "GONE.C", VcfFile("GONE.C")});
  DosWebReply gone = Get("/diff/GONE.C?r=2");
  EXPECT_EQ(gone.Status, 500);
  EXPECT_NE(gone.Body.find("0800: Cannot open Vorland file"), std::string::npos);
}

}  // namespace
