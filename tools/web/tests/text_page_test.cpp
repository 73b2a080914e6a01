// The version, download and annotation pages against the real vlcat: the
// download byte for byte as vlcat writes it, the page's lines and numbers
// as vlcat's, the hex view of binary versions, each line's origin as
// vlcat /a gives it, escaping of everything an archive holds, and the
// replies to versions not stored, bad parameters and damaged archives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/fixture/fixture.h"
#include "tests/fixture/fixturepatch.h"
#include "tools/log/tests/historytest.h"
#include "tools/web/tests/webtest.h"
#include "tools/web/webhtml.h"

namespace {

namespace fs = std::filesystem;

// The pages read the archives by the paths vlcat uses, from the directory
// the programs run in.
class TextPageTest : public InProjectTest {
 protected:

  WebSite Site(const std::string& name = "FOO.C", const std::string& key = "FOO.C") {
    WebSite site;
    site.Named = true;
    site.NamedSources.push_back({key, name, "VLVCS\\FOO.C_V"});
    return site;
  }
  DosWebReply Get(const std::string& target) { return WebGet(Site(), target); }
  RunResult Cat(const std::vector<std::string>& args) { return Run(VLCAT_PATH, args); }

};

// The text of each row of a page's code table, by line number.
std::vector<std::string> Rows(const std::string& html) {
  static const std::regex row(
      "<tr (?:class=\"tx-first\" )?id=\"L([0-9]+)\">.*?<td><a href=\"#L\\1\">\\1</a></td><td>(.*?)</td></tr>\n");
  std::vector<std::string> out;
  for (auto m = std::sregex_iterator(html.begin(), html.end(), row); m != std::sregex_iterator(); ++m) {
    EXPECT_EQ(std::stoul((*m)[1]), out.size() + 1) << "line numbers in order";
    out.push_back((*m)[2]);
  }
  return out;
}

// vlcat's output as the page's rows should show it: line by line without
// the line ends, escaped.
std::vector<std::string> ExpectedRows(const std::string& bytes) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(HtmlText(line));
    start = end;
  }
  return out;
}

// The origin of each line of an annotation page, carried down its groups.
std::vector<unsigned> Origins(const std::string& html) {
  static const std::regex row("<tr (class=\"tx-first\" )?id=\"L[0-9]+\"><td>"
                              "(?:<a href=\"/text/FOO.C\\?r=([0-9]+)\")?");
  std::vector<unsigned> out;
  for (auto m = std::sregex_iterator(html.begin(), html.end(), row); m != std::sregex_iterator(); ++m) {
    bool first = (*m)[1].matched;
    EXPECT_EQ(first, (*m)[2].matched);
    EXPECT_TRUE(first || !out.empty());
    unsigned origin = first ? unsigned(std::stoul((*m)[2])) : out.back();
    EXPECT_TRUE(!first || out.empty() || out.back() != origin) << "a group per run of a revision";
    out.push_back(origin);
  }
  return out;
}

std::vector<unsigned> CatOrigins(const std::string& annotated) {
  std::vector<unsigned> out;
  for (size_t start = 0; start < annotated.size();) {
    out.push_back(unsigned(std::stoul(annotated.substr(start, 5))));
    size_t end = annotated.find('\n', start);
    start = end == std::string::npos ? annotated.size() : end + 1;
  }
  return out;
}

bool Has(const std::string& html, const std::string& what) {
  return html.find(what) != std::string::npos;
}

FixtureSpec BinarySpec() {
  FixtureSpec bin;
  bin.Binary = true;
  bin.LineOrder = FixtureOrder::Shuffled;
  bin.Versions.push_back(HistVersion(1, 0, {std::string("\0\x01<a>&\"'\x7f\x80\xff", 11), "abc",
                                            std::string(255, '\xff')}));
  bin.Versions.push_back(HistVersion(2, 1, {"abc", std::string("\r\n\0", 3)}));
  bin.Versions.push_back(HistVersion(3, 2, {}));
  return bin;
}

// Every revision of text and binary archives, keywords filled in and as
// stored, and the newest without r: the download is vlcat's output byte
// for byte, offered under the source name.
TEST_F(TextPageTest, DownloadIsVlcatsOutput) {
  FixtureSpec text;
  text.GapSize = 11;
  text.Versions.push_back(HistVersion(1, 0, {std::string(253, 'x') + "\r\n", "lf only\n", "cr only\r",
                                             "\t\t  $Date: old $\r\n", "$Revision: $ no end"}));
  text.Versions.push_back(HistVersion(2, 1, {"\r\n", "caf\x82 $Name: $\r\n", "no end"}));
  for (const FixtureSpec& spec : {ForkedHistory(), text, BinarySpec()}) {
    Archive(spec);
    for (const FixtureVersion& v : spec.Versions) {
      std::string r = std::to_string(v.Revision);
      for (bool asStored : {false, true}) {
        std::vector<std::string> args = {"/r" + r, "FOO.C"};
        if (asStored) args.insert(args.begin(), "/k");
        RunResult cat = Cat(args);
        ASSERT_EQ(cat.exitCode, 0) << cat.err;
        DosWebReply reply = Get(LinkRaw("FOO.C", v.Revision, asStored));
        EXPECT_EQ(reply.Status, 200);
        EXPECT_EQ(reply.Body, cat.out) << "revision " << r << (asStored ? " /k" : "");
        EXPECT_EQ(reply.ContentType, "application/octet-stream");
        EXPECT_EQ(WebHeader(reply, "Content-Disposition"), "attachment; filename=\"FOO.C\"");
      }
    }
    EXPECT_EQ(Get("/raw/FOO.C").Body, Cat({"FOO.C"}).out) << "the newest";
  }
}

// The file name offered: the source name's last part, as it is when plain
// ASCII, else a stand-in with the name in UTF-8 beside it; nothing of a
// name can end the header field.
TEST_F(TextPageTest, DownloadNamesAreSafe) {
  Archive(ForkedHistory());
  struct Case {
    const char* name;
    const char* disposition;
  } cases[] = {
      {"SUB\\DIR/FOO.C", "attachment; filename=\"FOO.C\""},
      {"C:CAF\x82.C", "attachment; filename=\"CAF_.C\"; filename*=UTF-8''CAF%C3%A9.C"},
      {"A \"Q\";B%\\", "attachment; filename=\"download\""},
      {"A \"Q\";B%.C", "attachment; filename=\"A _Q__B_.C\"; filename*=UTF-8''A%20%22Q%22%3BB%25.C"},
      {"X\r\nSet-Cookie=a", "attachment; filename=\"X__Set-Cookie=a\"; "
                             "filename*=UTF-8''X%0D%0ASet-Cookie%3Da"},
  };
  for (const Case& c : cases) {
    DosWebReply reply = WebGet(Site(c.name), "/raw/FOO.C?r=1");
    EXPECT_EQ(reply.Status, 200) << c.name;
    EXPECT_EQ(WebHeader(reply, "Content-Disposition"), c.disposition) << c.name;
  }
}

// The text page: vlcat's lines, numbered from 1, keywords filled in or as
// stored, and the links to the other view, the download, the annotation,
// the changes against the parent and the history.
TEST_F(TextPageTest, TextPageShowsVlcatsLines) {
  Archive(ForkedHistory());
  for (uint16_t rev = 1; rev <= 5; rev++) {
    for (bool asStored : {false, true}) {
      std::vector<std::string> args = {"/r" + std::to_string(rev), "FOO.C"};
      if (asStored) args.insert(args.begin(), "/k");
      DosWebReply reply = Get(LinkText("FOO.C", rev, asStored));
      ASSERT_EQ(reply.Status, 200) << reply.Body;
      EXPECT_EQ(Rows(reply.Body), ExpectedRows(Cat(args).out)) << rev;
      const std::string& html = reply.Body;
      EXPECT_TRUE(Has(html, "href=\"" + HtmlEscape(LinkText("FOO.C", rev, !asStored)) + "\">Keywords "));
      EXPECT_TRUE(Has(html, "href=\"" + HtmlEscape(LinkRaw("FOO.C", rev, asStored)) + "\">Download"));
      EXPECT_TRUE(Has(html, "href=\"" + LinkBlame("FOO.C", rev) + "\">Annotate"));
      EXPECT_TRUE(Has(html, "href=\"" + LinkLog("FOO.C") + "\">History"));
      EXPECT_EQ(Has(html, "href=\"" + LinkDiff("FOO.C", 0, rev) + "\">Changes from revision "), rev != 1);
    }
  }
  DosWebReply r4 = Get("/text/FOO.C?r=4");
  EXPECT_EQ(Rows(r4.Body), (std::vector<std::string>{"a", "B", "/* $Revision: 4 $ */"}));
  EXPECT_TRUE(Has(r4.Body, "\">Changes from revision 2</a>"));
  EXPECT_TRUE(Has(r4.Body, "<dt>Date</dt><dd>Sat Jan 05 00:00:00 1980</dd>"));
  EXPECT_TRUE(Has(r4.Body, "<dt>Size</dt><dd>3 lines, 28 bytes</dd>"));
  DosWebReply stored = Get("/text/FOO.C?r=4&k=1");
  EXPECT_EQ(Rows(stored.Body).back(), "/* $Revision: $ */");
  DosWebReply r3 = Get("/text/FOO.C?r=3");
  EXPECT_TRUE(Has(r3.Body, "<dt>Branch</dt><dd>FIX</dd>"));
  EXPECT_TRUE(Has(r3.Body, "<dt>Labels</dt><dd>BETA</dd>"));
  EXPECT_TRUE(Has(r3.Body, "<dt>Locked by</dt><dd>JOHN</dd>"));
  EXPECT_TRUE(Has(r3.Body, "<dd class=\"tx-comment\">on fix \xc3\xa9\xc3\x9f</dd>"));
  // No r: the newest version, as vlcat takes it.
  DosWebReply newest = Get("/text/FOO.C");
  EXPECT_EQ(Rows(newest.Body), ExpectedRows(Cat({"FOO.C"}).out));
  EXPECT_TRUE(Has(newest.Body, "<small>revision 5</small>"));
}

// Line ends and bytes of a line: CR LF, LF and a lone CR end lines and no
// CR is left; tabs stay; bytes above 127 and control bytes are their code
// page 437 glyphs in UTF-8; an empty version has no rows.
TEST_F(TextPageTest, TextPageLineBytes) {
  FixtureSpec s;
  s.Versions.push_back(HistVersion(1, 0, {"\tcr lf\r\n", "lf\n", "lone cr\r", "\r\n", "mid\rcr\x01\x82\r\n",
                                          "no end"}));
  s.Versions.push_back(HistVersion(2, 1, {}));
  Archive(s);
  DosWebReply reply = Get("/text/FOO.C?r=1");
  EXPECT_EQ(Rows(reply.Body), (std::vector<std::string>{"\tcr lf", "lf", "lone cr", "",
                                                        "mid\xe2\x99\xaa" "cr\xe2\x98\xba\xc3\xa9",
                                                        "no end"}));
  EXPECT_EQ(reply.Body.find('\r'), std::string::npos);
  DosWebReply empty = Get("/text/FOO.C?r=2");
  EXPECT_EQ(empty.Status, 200);
  EXPECT_TRUE(Rows(empty.Body).empty());
  EXPECT_TRUE(Has(empty.Body, "This version holds no lines."));
}

// Binary archives: the size and a hex view, 16 bytes a row with the
// printable ones beside them; past 64 KB a note and the download.
TEST_F(TextPageTest, BinaryVersionsAsHex) {
  Archive(BinarySpec());
  DosWebReply reply = Get("/text/FOO.C?r=1");
  ASSERT_EQ(reply.Status, 200);
  EXPECT_TRUE(Has(reply.Body, "<dt>Size</dt><dd>269 bytes</dd>"));
  EXPECT_TRUE(Has(reply.Body,
                  "<pre class=\"tx-hex\">"
                  "00000000  00 01 3c 61 3e 26 22 27  7f 80 ff 61 62 63 ff ff  |..&lt;a&gt;&amp;&quot;&#39;...abc..|\n"
                  "00000010  ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff  |................|\n"));
  EXPECT_TRUE(Has(reply.Body, "00000100  ff ff ff ff ff ff ff ff  ff ff ff ff ff           |.............|\n</pre>"));
  EXPECT_FALSE(Has(reply.Body, "Keywords as stored"));
  EXPECT_FALSE(Has(reply.Body, "The first"));
  EXPECT_TRUE(Has(Get("/text/FOO.C?r=3").Body, "<dt>Size</dt><dd>0 bytes</dd>"));
  // 300 chunks of 255 bytes: the first 65536 shown.
  FixtureSpec big;
  big.Binary = true;
  std::vector<std::string> chunks;
  for (int i = 0; i < 300; i++) chunks.push_back(std::string(255, char('A' + i % 26)));
  big.Versions.push_back(HistVersion(1, 0, chunks));
  Archive(big);
  DosWebReply large = Get("/text/FOO.C");
  EXPECT_TRUE(Has(large.Body, "<dt>Size</dt><dd>76500 bytes</dd>"));
  EXPECT_TRUE(Has(large.Body, "\n0000fff0  "));
  EXPECT_FALSE(Has(large.Body, "\n00010000  "));
  EXPECT_TRUE(Has(large.Body, "The first 65536 bytes are shown; <a href=\"/raw/FOO.C?r=1\">the download</a>"
                              " holds all 76500."));
}

// Annotation: on every version of a history with insertions, deletions,
// a branch and a deleted parent, each line's origin is vlcat /a's, the
// lines are vlcat's, and each group names its revision's date and comment.
TEST_F(TextPageTest, AnnotationAgreesWithVlcat) {
  FixtureSpec s;
  std::vector<std::string> lines;
  for (uint16_t rev = 1; rev <= 14; rev++) {
    if (rev == 9) continue;  // deleted: 10 derives from a version not stored
    lines.insert(lines.begin() + (rev * 7) % (lines.size() + 1), "line " + std::to_string(rev) + "\r\n");
    if (rev % 3 == 0) lines.erase(lines.begin() + rev % lines.size());
    lines.push_back("\r\n");
    FixtureVersion v = HistVersion(rev, rev - 1, lines, "comment " + std::to_string(rev) + "\r\nmore");
    if (rev == 12) v = HistVersion(12, 5, {"line 1\r\n", "fix\r\n"}, "on the branch", "FIX");
    s.Versions.push_back(v);
  }
  Archive(s);
  for (const FixtureVersion& v : s.Versions) {
    std::string r = std::to_string(v.Revision);
    RunResult cat = Cat({"/a", "/r" + r, "FOO.C"});
    ASSERT_EQ(cat.exitCode, 0) << cat.err;
    DosWebReply reply = Get("/blame/FOO.C?r=" + r);
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    EXPECT_EQ(Origins(reply.Body), CatOrigins(cat.out)) << r;
    EXPECT_EQ(Rows(reply.Body), ExpectedRows(Cat({"/r" + r, "FOO.C"}).out)) << r;
  }
  DosWebReply newest = Get("/blame/FOO.C");
  EXPECT_EQ(Origins(newest.Body), CatOrigins(Cat({"/a", "FOO.C"}).out));
  std::string html = Get("/blame/FOO.C?r=8").Body;
  EXPECT_TRUE(Has(html, "<tr class=\"tx-first\" id=\"L1\"><td><a href=\"/text/FOO.C?r=1\" "
                        "title=\"Revision 1, Wed Jan 02 00:00:00 1980: comment 1\">1</a></td>"
                        "<td title=\"Revision 1, Wed Jan 02 00:00:00 1980: comment 1\">"
                        "<a href=\"#rev-1\">Wed Jan 02 00:00:00 1980</a> comment 1</td>"));
  EXPECT_TRUE(Has(html, "<dt id=\"rev-8\"><a href=\"/text/FOO.C?r=8\">Revision 8</a>, "
                        "Wed Jan 09 00:00:00 1980</dt>\n<dd class=\"tx-comment\">comment 8\nmore</dd>"));
  EXPECT_TRUE(Has(Get("/blame/FOO.C?r=12").Body, ", branch FIX</dt>"));
}

// Binary archives annotated: each chunk's origin, its first bytes in hex.
TEST_F(TextPageTest, AnnotationOfBinaryChunks) {
  Archive(BinarySpec());
  DosWebReply reply = Get("/blame/FOO.C?r=2");
  ASSERT_EQ(reply.Status, 200);
  // Chunks may hold line ends: vlcat /a's output read by their sizes.
  EXPECT_EQ(Cat({"/a", "/r2", "FOO.C"}).out, std::string("    1 abc    2 \r\n\0", 18));
  EXPECT_EQ(Origins(reply.Body), (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(Rows(reply.Body), (std::vector<std::string>{"61 62 63 (3 bytes)", "0d 0a 00 (3 bytes)"}));
  EXPECT_EQ(Rows(Get("/blame/FOO.C?r=1").Body)[2],
            "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ... (255 bytes)");
}

// Everything an archive holds is escaped where it stands: lines, comments
// (in text and in attributes), labels, branch and user names, the source
// name; bytes above 127 are their code page 437 glyphs.
TEST_F(TextPageTest, EverythingFromTheArchiveIsEscaped) {
  const std::string nasty = "<b>&\"'\x82";
  const std::string shown = "&lt;b&gt;&amp;&quot;&#39;\xc3\xa9";
  FixtureSpec s;
  s.ExtraFlags = 0x02;
  s.Labels.push_back({2, nasty});
  s.Versions.push_back(HistVersion(1, 0, {nasty + " 1\r\n"}, nasty + "\r\n<script>x</script>"));
  FixtureVersion v2 = HistVersion(2, 1, {nasty + " 1\r\n", "<i>" + nasty + "\r\n"}, nasty, nasty);
  v2.LockedBy = nasty;
  s.Versions.push_back(v2);
  Archive(s);
  WebSite site = Site(nasty + ".C");
  std::string text = WebGet(site, "/text/FOO.C?r=2").Body;
  EXPECT_EQ(Rows(text), (std::vector<std::string>{shown + " 1", "&lt;i&gt;" + shown}));
  EXPECT_TRUE(Has(text, "<h1>" + shown + ".C <small>revision 2</small></h1>"));
  EXPECT_TRUE(Has(text, "<title>" + shown + ".C revision 2</title>"));
  EXPECT_TRUE(Has(text, "<dt>Branch</dt><dd>" + shown + "</dd>"));
  EXPECT_TRUE(Has(text, "<dt>Labels</dt><dd>" + shown + "</dd>"));
  EXPECT_TRUE(Has(text, "<dt>Locked by</dt><dd>" + shown + "</dd>"));
  EXPECT_TRUE(Has(text, "<dd class=\"tx-comment\">" + shown + "</dd>"));
  std::string blame = WebGet(site, "/blame/FOO.C?r=2").Body;
  EXPECT_TRUE(Has(blame, "title=\"Revision 1, Wed Jan 02 00:00:00 1980: " + shown + "\""));
  EXPECT_TRUE(Has(blame, "<dd class=\"tx-comment\">" + shown + "\n&lt;script&gt;x&lt;/script&gt;</dd>"));
  EXPECT_TRUE(Has(blame, ", branch " + shown + "</dt>"));
  for (const std::string& html : {text, blame}) {
    EXPECT_FALSE(Has(html, "<b>")) << html;
    EXPECT_FALSE(Has(html, "<i>")) << html;
    EXPECT_FALSE(Has(html, "<script")) << html;
    EXPECT_FALSE(Has(html, "\x82")) << html;
  }
}

// A revision that is not stored is the numbered message, 404; a bad r or
// k is 400; a missing archive the message of the failed open.
TEST_F(TextPageTest, NotStoredAndBadParameters) {
  Archive(ForkedHistory());
  for (const char* page : {"/text/", "/raw/", "/blame/"}) {
    std::string base = std::string(page) + "FOO.C";
    DosWebReply missing = Get(base + "?r=9");
    EXPECT_EQ(missing.Status, 404) << page;
    EXPECT_TRUE(Has(missing.Body, "0108: Cannot find revision 9")) << page << missing.Body;
    EXPECT_EQ(missing.ContentType, "text/html; charset=utf-8");
    for (const char* bad : {"?r=0", "?r=abc", "?r=65536", "?r=", "?r=-1", "?r=1x", "?r=%201"}) {
      EXPECT_EQ(Get(base + bad).Status, 400) << page << bad;
    }
  }
  EXPECT_EQ(Get("/text/FOO.C?r=1&k=2").Status, 400);
  EXPECT_EQ(Get("/raw/FOO.C?k=yes").Status, 400);
  EXPECT_EQ(Get("/text/FOO.C?r=1&k=0").Status, 200);
  fs::remove(VcfFile("FOO.C"));
  DosWebReply gone = Get("/text/FOO.C");
  EXPECT_EQ(gone.Status, 500);
  EXPECT_TRUE(Has(gone.Body, "0800: Cannot open Vorland file VLVCS\\FOO.C_V"));
}

// Damaged archives: each page gives the numbered message vlcat (or vlcat
// /a) prints for the same archive, and the other archives stay readable.
TEST_F(TextPageTest, DamagedArchivesGiveVlcatsMessage) {
  struct Case {
    const char* what;
    ArchiveDamage damage;
  } cases[] = {
      {"header byte", [](std::string* b, const FixtureArchive&) { (*b)[60] ^= 1; }},
      {"line data", [](std::string* b, const FixtureArchive& a) { (*b)[a.Lines[0].Offset + 7] ^= 1; }},
      {"line header", [](std::string* b, const FixtureArchive& a) { (*b)[a.Lines[0].Offset + 1] ^= 1; }},
      {"line address outside the line area",
       [](std::string* b, const FixtureArchive& a) {
         const FixtureTable& t = a.Tables.back();
         FixturePut24(b, t.Offset + 14, 20);
         FixtureFixTable(b, t);
       }},
      {"ancestor's table", [](std::string* b, const FixtureArchive& a) { (*b)[a.Tables[0].Offset + 15] ^= 1; }},
      {"cut in the line area", [](std::string* b, const FixtureArchive& a) { b->resize(a.Lines[0].Offset + 3); }},
  };
  FixtureSpec other;
  other.Versions.push_back(HistVersion(1, 0, {"fine\r\n"}));
  Archive(other, "BAR.C");
  WebSite site = Site();
  site.NamedSources.push_back({"BAR.C", "BAR.C", "VLVCS\\BAR.C_V"});
  for (const Case& c : cases) {
    Archive(ForkedHistory());
    ASSERT_EQ(DamageArchive(VcfFile("FOO.C"), c.damage), 0);
    struct Page {
      const char* target;
      std::vector<std::string> args;
    } pages[] = {
        {"/text/FOO.C", {"FOO.C"}},
        {"/raw/FOO.C", {"FOO.C"}},
        {"/blame/FOO.C", {"/a", "FOO.C"}},
    };
    for (const Page& p : pages) {
      RunResult cat = Cat(p.args);
      DosWebReply reply = WebGet(site, p.target);
      std::string what = std::string(c.what) + " " + p.target;
      if (cat.exitCode == 0) {
        EXPECT_EQ(reply.Status, 200) << what;
        continue;
      }
      ASSERT_FALSE(cat.err.empty()) << what;
      EXPECT_EQ(reply.Status, 500) << what;
      EXPECT_EQ(reply.ContentType, "text/html; charset=utf-8") << what;
      std::string message = cat.err.substr(0, cat.err.size() - 1);
      EXPECT_TRUE(Has(reply.Body, "<p class=\"error\">" + HtmlText(message) + "</p>")) << what << reply.Body;
    }
    EXPECT_EQ(WebGet(site, "/raw/BAR.C").Body, "fine\r\n") << c.what;
  }
}

// A version header past the one shown that cannot be read leaves the text
// page as vlcat leaves its output: the text, without what the history
// would add.
TEST_F(TextPageTest, TextStandsWhenOnlyTheHistoryIsDamaged) {
  Archive(ForkedHistory());
  ASSERT_EQ(DamageArchive(VcfFile("FOO.C"), [](std::string* b, const FixtureArchive& a) {
              (*b)[a.Versions.back().Offset + 30] ^= 1;
            }), 0);
  RunResult cat = Cat({"/r1", "FOO.C"});
  ASSERT_EQ(cat.exitCode, 0) << cat.err;
  DosWebReply reply = Get("/text/FOO.C?r=1");
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(Rows(reply.Body), ExpectedRows(cat.out));
  EXPECT_FALSE(Has(reply.Body, "<dt>Comment</dt>"));
  RunResult annotated = Cat({"/a", "/r1", "FOO.C"});
  DosWebReply blame = Get("/blame/FOO.C?r=1");
  EXPECT_EQ(blame.Status, 500);
  EXPECT_TRUE(Has(blame.Body, HtmlText(annotated.err.substr(0, annotated.err.size() - 1))));
}

}  // namespace
