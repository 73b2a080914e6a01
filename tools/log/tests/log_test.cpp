// End-to-end tests of vllog: fixture-built archives with branches, locks,
// labels, deleted versions, binary coding and comments in code page 437,
// the real program run on them, its exact output, messages and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/store/vcf.h"
#include "tests/fixture/fixture.h"
#include "tests/fixture/fixturepatch.h"
#include "tools/log/tests/historytest.h"

namespace {

const char kForkHeader[] =
    "file FOO.C\n"
    "  archive      VLVCS\\FOO.C_V\n"
    "  source name  FOO.C\n"
    "  coding       text\n"
    "  locking      on\n"
    "  format       1\n"
    "  versions     5\n"
    "  labels       3\n"
    "  description  Main program\n"
    "               for the caf\u00e9\n";

// The entries of ForkedHistory without a graph, each after its blank line.
const char kEntry5[] =
    "\nrevision 5\n"
    "  parent       3\n"
    "  branch       FIX\n"
    "  date         Sun Jan 06 00:00:00 1980\n"
    "  lines        3 (+0 -1)\n";
const char kEntry3[] =
    "\nrevision 3\n"
    "  parent       1\n"
    "  branch       FIX\n"
    "  date         Fri Jan 04 00:00:00 1980\n"
    "  locked by    JOHN\n"
    "  labels       BETA\n"
    "  lines        4 (+1 -0)\n"
    "  comment      on fix \u00e9\u00df\n";
const char kEntry2[] =
    "\nrevision 2\n"
    "  parent       1\n"
    "  date         Thu Jan 03 00:00:00 1980\n"
    "  lines        3 (+1 -1)\n"
    "  comment      second\n"
    "               line two\n";

class LogTest : public HistoryTest {
 protected:
  void ExpectLog(const std::vector<std::string>& args, const std::string& out,
                 const std::string& err, int exitCode, const std::string& what) {
    Expect(VLLOG_PATH, args, out, err, exitCode, what);
  }
};

// The whole listing of a forked history: the header, every version newest
// first, and the graph of the parent links at the left.
TEST_F(LogTest, LogListsForkedHistoryWithGraph) {
  Archive(ForkedHistory());
  ExpectLog({"FOO.C"},
            std::string(kForkHeader) +
                "\n"
                "*   revision 5\n"
                "|     parent       3\n"
                "|     branch       FIX\n"
                "|     date         Sun Jan 06 00:00:00 1980\n"
                "|     lines        3 (+0 -1)\n"
                "|\n"
                "| * revision 4\n"
                "| |   parent       2\n"
                "| |   date         Sat Jan 05 00:00:00 1980\n"
                "| |   lines        3 (+1 -1)\n"
                "| |   comment      quote \" and \\\n"
                "| |\n"
                "* | revision 3\n"
                "| |   parent       1\n"
                "| |   branch       FIX\n"
                "| |   date         Fri Jan 04 00:00:00 1980\n"
                "| |   locked by    JOHN\n"
                "| |   labels       BETA\n"
                "| |   lines        4 (+1 -0)\n"
                "| |   comment      on fix \u00e9\u00df\n"
                "| |\n"
                "| * revision 2\n"
                "| |   parent       1\n"
                "| |   date         Thu Jan 03 00:00:00 1980\n"
                "| |   lines        3 (+1 -1)\n"
                "| |   comment      second\n"
                "| |                line two\n"
                "| |\n"
                "|/\n"
                "*   revision 1\n"
                "      parent       none\n"
                "      date         Wed Jan 02 00:00:00 1980\n"
                "      labels       REL1\n"
                "      lines        3 (+3 -0)\n"
                "      comment      first\n",
            "", 0, "forked history");
}

// JSON Lines: the fields by name and in order, dates as stored, texts from
// code page 437 to UTF-8 with CR LF as \n, null for no lock.
TEST_F(LogTest, LogJsonLines) {
  Archive(ForkedHistory());
  const std::string file =
      "{\"type\":\"file\",\"file\":\"FOO.C\",\"archive\":\"VLVCS\\\\FOO.C_V\",\"source_name\":"
      "\"FOO.C\",\"binary\":false,\"locking\":true,\"format\":1,\"versions\":5,\"labels\":3,"
      "\"description\":\"Main program\\nfor the caf\u00e9\\n\"}\n";
  ExpectLog({"/j", "FOO.C"},
            file +
                "{\"type\":\"version\",\"file\":\"FOO.C\",\"revision\":5,\"parent\":3,\"branch\":"
                "\"FIX\",\"date\":315964800,\"labels\":[],\"locked_by\":null,\"lines\":3,"
                "\"added\":0,\"removed\":1,\"comment\":\"\"}\n"
                "{\"type\":\"version\",\"file\":\"FOO.C\",\"revision\":4,\"parent\":2,\"branch\":"
                "\"\",\"date\":315878400,\"labels\":[],\"locked_by\":null,\"lines\":3,"
                "\"added\":1,\"removed\":1,\"comment\":\"quote \\\" and \\\\\"}\n"
                "{\"type\":\"version\",\"file\":\"FOO.C\",\"revision\":3,\"parent\":1,\"branch\":"
                "\"FIX\",\"date\":315792000,\"labels\":[\"BETA\"],\"locked_by\":\"JOHN\","
                "\"lines\":4,\"added\":1,\"removed\":0,\"comment\":\"on fix \u00e9\u00df\"}\n"
                "{\"type\":\"version\",\"file\":\"FOO.C\",\"revision\":2,\"parent\":1,\"branch\":"
                "\"\",\"date\":315705600,\"labels\":[],\"locked_by\":null,\"lines\":3,"
                "\"added\":1,\"removed\":1,\"comment\":\"second\\nline two\"}\n"
                "{\"type\":\"version\",\"file\":\"FOO.C\",\"revision\":1,\"parent\":0,\"branch\":"
                "\"\",\"date\":315619200,\"labels\":[\"REL1\"],\"locked_by\":null,\"lines\":3,"
                "\"added\":3,\"removed\":0,\"comment\":\"first\\n\"}\n",
            "", 0, "json");
  ExpectLog({"/h", "/j", "FOO.C"}, file, "", 0, "json headers");

  // Control bytes, and every byte above 127 of the names and texts.
  FixtureSpec s;
  s.SourceName = "\x80\xff.C";
  s.Description = std::string("tab\tnul\x01", 8);
  s.Versions.push_back(HistVersion(1, 0, {"x\r\n"}, "\x9b\xfd\xb0\r"));
  Archive(s, "ODD.C");
  RunResult r = Run(VLLOG_PATH, {"/j", "ODD.C"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("\"source_name\":\"\u00c7\u00a0.C\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"description\":\"tab\\tnul\\u0001\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"comment\":\"\u00a2\u00b2\u2591\\r\""), std::string::npos) << r.out;
}

// Which versions each request shows; a file that holds no locked version
// is left out of a lock audit; requests naming nothing give the selection's
// messages.
TEST_F(LogTest, LogSelections) {
  Archive(ForkedHistory());
  FixtureSpec plain;
  plain.SourceName = "BAR.C";
  plain.Versions.push_back(HistVersion(1, 0, {"x\r\n"}));
  Archive(plain, "BAR.C");
  const std::string head(kForkHeader);
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exitCode;
  } cases[] = {
      {{"/h", "FOO.C"}, head, "", 0},
      {{"/l", "FOO.C", "BAR.C"}, head + kEntry3, "", 0},
      {{"/l", "BAR.C"}, "", "", 0},
      {{"/r2", "FOO.C"}, head + kEntry2, "", 0},
      {{"/vbeta", "FOO.C"}, head + kEntry3, "", 0},
      {{"/bfix", "FOO.C"}, head + kEntry5 + kEntry3, "", 0},
      {{"/bfix", "/l", "FOO.C"}, head + kEntry3, "", 0},
      {{"/r9", "FOO.C"}, "", "0108: Cannot find revision 9\n", 1},
      {{"/vGONE", "FOO.C"}, "", "0101: Version GONE not found for FOO.C\n", 1},
      {{"/vNONE", "FOO.C"}, "", "0101: Version NONE not found for FOO.C\n", 1},
      {{"/bXY", "FOO.C"}, "", "0109: Cannot find branch XY\n", 1},
      {{"/x", "FOO.C"}, "", "0102: Switch 'x' invalid\n", 2},
  };
  for (const Case& c : cases) ExpectLog(c.args, c.out, c.err, c.exitCode, c.args[0]);
}

// A linear binary history: no graph; a version that shares its parent's
// content adds nothing, one whose parent was deleted adds all its lines.
TEST_F(LogTest, LogLinearBinaryHistory) {
  FixtureSpec s;
  s.Binary = true;
  s.SourceName = "DATA.BIN";
  s.Versions.push_back(HistVersion(1, 0, {std::string("\0\1\2", 3), "xyz"}, "one"));
  s.Versions.push_back(HistVersion(2, 1, {std::string("\0\1\2", 3), "xyz"}));
  s.Versions.push_back(HistVersion(4, 3, {"new", "xyz"}, "parent deleted"));
  s.Versions.push_back(HistVersion(5, 4, {"new", "xyz", "more"}));
  Archive(s, "DATA.BIN");
  ExpectLog({"DATA.BIN"},
            "file DATA.BIN\n"
            "  archive      VLVCS\\DATA.BIV\n"
            "  source name  DATA.BIN\n"
            "  coding       binary\n"
            "  locking      off\n"
            "  format       1\n"
            "  versions     4\n"
            "  labels       0\n"
            "\n"
            "revision 5\n"
            "  parent       4\n"
            "  date         Sun Jan 06 00:00:00 1980\n"
            "  lines        3 (+1 -0)\n"
            "\n"
            "revision 4\n"
            "  parent       3\n"
            "  date         Sat Jan 05 00:00:00 1980\n"
            "  lines        2 (+2 -0)\n"
            "  comment      parent deleted\n"
            "\n"
            "revision 2\n"
            "  parent       1\n"
            "  date         Thu Jan 03 00:00:00 1980\n"
            "  lines        2 (+0 -0)\n"
            "\n"
            "revision 1\n"
            "  parent       none\n"
            "  date         Wed Jan 02 00:00:00 1980\n"
            "  lines        2 (+2 -0)\n"
            "  comment      one\n",
            "", 0, "binary");
}

// The graph of other shapes: three lanes, a join across a lane, two roots,
// a parent listed above its child (a lying archive) and a version that
// names itself; each version on a branch of its own so that the graph is
// drawn. Only the graph's rows and the revision lines are
// compared.
TEST_F(LogTest, LogGraphShapes) {
  struct Shape {
    const char* what;
    std::vector<std::pair<uint16_t, uint16_t>> links;
    const char* graph;
  };
  const Shape shapes[] = {
      {"three lanes",
       {{1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}},
       "*     revision 5\n"
       "| *   revision 4\n"
       "| | * revision 3\n"
       "* | | revision 2\n"
       "|/  |\n"
       "|__/\n"
       "*     revision 1\n"},
      {"join across a lane",
       {{1, 0}, {2, 0}, {3, 2}, {4, 1}, {5, 2}},
       "*     revision 5\n"
       "| *   revision 4\n"
       "| | * revision 3\n"
       "|_|/\n"
       "* |   revision 2\n"
       "  *   revision 1\n"},
      {"two roots", {{1, 0}, {2, 0}, {3, 2}}, "* revision 3\n* revision 2\n* revision 1\n"},
      {"parent above child", {{2, 3}, {3, 0}}, "* revision 3\n* revision 2\n"},
      {"names itself", {{1, 1}, {2, 1}, {3, 0}}, "* revision 3\n* revision 2\n* revision 1\n"},
  };
  for (const Shape& c : shapes) {
    FixtureSpec s;
    for (const auto& l : c.links) {
      s.Versions.push_back(
          HistVersion(l.first, l.second, {"r" + std::to_string(l.first) + "\r\n"}, "", "B" + std::to_string(l.first % 2)));
    }
    Archive(s);
    RunResult r = Run(VLLOG_PATH, {"FOO.C"});
    ASSERT_EQ(r.exitCode, 0) << c.what;
    // The revision lines and the rows that hold nothing but the graph.
    std::string graph;
    size_t start = r.out.find("\n\n") + 2;
    while (start < r.out.size()) {
      size_t end = r.out.find('\n', start);
      std::string line = r.out.substr(start, end - start);
      bool rowOnly = !line.empty() && line.find_first_not_of("|/_ *") == std::string::npos;
      if (line.find("revision") != std::string::npos || (rowOnly && line.find_first_not_of("| ") != std::string::npos)) {
        graph += line + "\n";
      }
      start = end + 1;
    }
    EXPECT_EQ(graph, c.graph) << c.what;
  }
}

// More lanes than are drawn: the lanes beyond 16 share one folded column
// at the right (':'), a version on it has its '*' there, and the folded
// lanes join their version's lane in one row. Here r19..r4 fill the 16
// lanes, r3 (parent 2) and then r2 go on in the folded column.
TEST_F(LogTest, LogFoldsLanesBeyondSixteen) {
  Archive(ForkOf(19, [](uint16_t rev) { return uint16_t(rev == 3 ? 2 : 1); }));
  RunResult r = Run(VLLOG_PATH, {"FOO.C"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\n\n*                                 revision 19\n"
                       "|                                   parent       1\n"),
            std::string::npos) << r.out;
  // From revision 4 on, without the date and lines rows.
  std::string tail;
  for (size_t start = r.out.find("| | | | | | | | | | | | | | | *   revision 4"); start < r.out.size();) {
    size_t end = r.out.find('\n', start);
    std::string line = r.out.substr(start, end - start);
    if (line.find("date   ") == std::string::npos && line.find("lines   ") == std::string::npos) {
      tail += line + "\n";
    }
    start = end + 1;
  }
  EXPECT_EQ(tail,
            "| | | | | | | | | | | | | | | *   revision 4\n"
            "| | | | | | | | | | | | | | | |     parent       1\n"
            "| | | | | | | | | | | | | | | |\n"
            "| | | | | | | | | | | | | | | | * revision 3\n"
            "| | | | | | | | | | | | | | | | :   parent       2\n"
            "| | | | | | | | | | | | | | | | :\n"
            "| | | | | | | | | | | | | | | | * revision 2\n"
            "| | | | | | | | | | | | | | | | :   parent       1\n"
            "| | | | | | | | | | | | | | | | :\n"
            "|/  | | | | | | | | | | | | | | :\n"
            "|__/  | | | | | | | | | | | | | :\n"
            "|____/  | | | | | | | | | | | | :\n"
            "|______/  | | | | | | | | | | | :\n"
            "|________/  | | | | | | | | | | :\n"
            "|__________/  | | | | | | | | | :\n"
            "|____________/  | | | | | | | | :\n"
            "|______________/  | | | | | | | :\n"
            "|________________/  | | | | | | :\n"
            "|__________________/  | | | | | :\n"
            "|____________________/  | | | | :\n"
            "|______________________/  | | | :\n"
            "|________________________/  | | :\n"
            "|__________________________/  | :\n"
            "|____________________________/  :\n"
            "|______________________________/\n"
            "*                                 revision 1\n"
            "                                    parent       none\n");
}

// Thousands of children of one version: the listing grows with the
// versions, not with their square (a lane each would make rows thousands
// of columns wide); every version is listed.
TEST_F(LogTest, LogManyChildrenOfOneParent) {
  const uint16_t n = 3000;
  Archive(ForkOf(n, [](uint16_t) { return uint16_t(1); }));
  RunResult r = Run(VLLOG_PATH, {"FOO.C"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_LT(r.out.size(), size_t(n) * 400);
  size_t revisions = 0;
  for (size_t at = r.out.find(" revision "); at != std::string::npos; at = r.out.find(" revision ", at + 1)) {
    revisions++;
  }
  EXPECT_EQ(revisions, size_t(n));
  EXPECT_NE(r.out.find("\n*                                 revision 1\n"), std::string::npos);
}

// Memory running out while the history is read is the numbered message and
// exit 1, the next file still listed: every allocation above 256 KiB fails
// (a preloaded shim), which the history of thousands of versions needs and
// a small one does not. Not under the sanitizers, whose allocator the shim
// does not reach.
TEST_F(LogTest, LogOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator";
#endif
  Archive(ForkOf(3000, [](uint16_t) { return uint16_t(1); }));
  FixtureSpec small;
  small.SourceName = "BAR.C";
  small.Versions.push_back(HistVersion(1, 0, {"x\r\n"}));
  Archive(small, "BAR.C");
  RunResult plain = Run(VLLOG_PATH, {"BAR.C"});
  RunOptions o = Preloading(VLTEST_ALLOCSHIM_PATH);
  o.env["VLTEST_MALLOC_LIMIT"] = "262144";
  RunResult r = RunProgram(VLLOG_PATH, {"FOO.C", "BAR.C"}, o);
  EXPECT_EQ(r.err, "0202: Out of memory\n");
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.exitCode, 1);
}

// Wild cards, @lists and the default list from version control reach the
// listing; the listings of several files stand apart by one blank line, a
// missing archive is reported and the walk goes on; /d and /t name the
// archives.
TEST_F(LogTest, LogFileWalk) {
  FixtureSpec a;
  a.SourceName = "A.C";
  a.Versions.push_back(HistVersion(1, 0, {"x\r\n"}));
  FixtureSpec b = a;
  b.SourceName = "B.C";
  Archive(a, "A.C");
  Archive(b, "B.C");
  WriteFileBytes(dir_.file("A.C"), "");
  WriteFileBytes(dir_.file("B.C"), "");
  FixtureSpec files;
  files.SourceName = "FILES.LST";
  files.Versions.push_back(HistVersion(1, 0, {"B.C NEW.C\r\n", "A.C\r\n"}));
  Archive(files, "FILES.LST");
  auto header = [](const std::string& name, const std::string& archive) {
    return "file " + name + "\n  archive      VLVCS\\" + archive + "\n  source name  " + name +
           "\n  coding       text\n  locking      off\n  format       1\n"
           "  versions     1\n  labels       0\n";
  };
  const std::string entry =
      "\nrevision 1\n  parent       none\n  date         Wed Jan 02 00:00:00 1980\n"
      "  lines        1 (+1 -0)\n";
  ExpectLog({"/h", "*.C"}, header("A.C", "A.C_V") + "\n" + header("B.C", "B.C_V"), "", 0,
            "wild card");
  ExpectLog({"@FILES.LST"},
            header("FILES.LST", "FILES.LSV") + "\nrevision 1\n  parent       none\n"
            "  date         Wed Jan 02 00:00:00 1980\n  lines        2 (+2 -0)\n\n" +
            header("B.C", "B.C_V") + entry + "\n" + header("A.C", "A.C_V") + entry,
            "0800: Cannot open Vorland file VLVCS\\NEW.C_V\n", 1, "list");

  FixtureSpec list;
  list.SourceName = "VLVCS.LST";
  list.Versions.push_back(HistVersion(1, 0, {"A.C\r\n"}));
  Archive(list, "VLVCS.LST");
  RunResult r = Run(VLLOG_PATH, {"/h", "/j"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("{\"type\":\"file\",\"file\":\"VLVCS.LST\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n{\"type\":\"file\",\"file\":\"A.C\""), std::string::npos) << r.out;

  std::filesystem::create_directories(dir_.file("ARCH"));
  ASSERT_EQ(FixtureWrite(dir_.file("ARCH") + "/A.C", a), 0);
  r = Run(VLLOG_PATH, {"/j", "/h", "/dARCH", "/t", "A.C"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("\"archive\":\"ARCH\\\\A.C\""), std::string::npos) << r.out;
}

// Damaged or lying archives: the reader names the record on standard
// output, the numbered message follows, nothing of that file is listed, and
// the next file still is.
TEST_F(LogTest, LogDamagedArchives) {
  struct Case {
    const char* what;
    ArchiveDamage damage;
    const char* out;
    const char* err;
    bool headers;  // /h reads this far too
  } cases[] = {
      {"header byte", [](std::string* b, const FixtureArchive&) { (*b)[60] ^= 1; },
       "Header is corrupt\n", "0803: VLVCS\\FOO.C_V is corrupt\n", true},
      {"signature", [](std::string* b, const FixtureArchive&) { (*b)[1] ^= 1; }, "",
       "0801: VLVCS\\FOO.C_V is not a Vorland file\n", true},
      {"description byte", [](std::string* b, const FixtureArchive&) { (*b)[150] ^= 1; },
       "Description is corrupt\n", "0803: VLVCS\\FOO.C_V is corrupt\n", true},
      {"label record",
       [](std::string* b, const FixtureArchive& a) { (*b)[a.Versions[0].Offset - 5] ^= 1; }, "",
       "0803: VLVCS\\FOO.C_V is corrupt\n", true},
      {"version header",
       [](std::string* b, const FixtureArchive& a) { (*b)[a.Versions[2].Offset + 30] ^= 1; }, "",
       "0803: VLVCS\\FOO.C_V is corrupt\n", true},
      {"comment", [](std::string* b, const FixtureArchive& a) { (*b)[a.Versions[1].Offset + 81] ^= 1; },
       "Description is corrupt\n", "0803: VLVCS\\FOO.C_V is corrupt\n", true},
      {"version count beyond the file",
       [](std::string* b, const FixtureArchive&) {
         FixturePut16(b, 10, 60000);
         FixtureFixFileHdr(b);
       },
       "", "0804: Read error on VLVCS\\FOO.C_V\n", true},
      {"address table header",
       [](std::string* b, const FixtureArchive& a) { (*b)[a.Tables[1].Offset + 2] ^= 1; },
       "Address header is corrupt\n", "0803: VLVCS\\FOO.C_V is corrupt\n", false},
      {"line address",
       [](std::string* b, const FixtureArchive& a) { (*b)[a.Tables[0].Offset + 15] ^= 1; },
       "Line addresses are corrupt\n", "0803: VLVCS\\FOO.C_V is corrupt\n", false},
      {"address count beyond the file",
       [](std::string* b, const FixtureArchive& a) {
         FixturePut16(b, a.Tables.back().Offset + 8, 65535);
         FixtureFixRecord(b, a.Tables.back().Offset, ADDR_HDR_SIZE);
       },
       "", "0804: Read error on VLVCS\\FOO.C_V\n", false},
      {"table offset beyond the file",
       [](std::string* b, const FixtureArchive& a) {
         FixturePut32(b, a.Versions[4].Offset + 8, 0x7fffff00);
         FixtureFixRecord(b, a.Versions[4].Offset, VERSION_HDR_SIZE);
       },
       "", "0804: Read error on VLVCS\\FOO.C_V\n", false},
      {"cut short", [](std::string* b, const FixtureArchive& a) { b->resize(a.Versions[3].Offset + 40); },
       "", "0804: Read error on VLVCS\\FOO.C_V\n", true},
  };
  FixtureSpec sound;
  sound.SourceName = "BAR.C";
  sound.Versions.push_back(HistVersion(1, 0, {"x\r\n"}));
  Archive(sound, "BAR.C");
  RunResult good = Run(VLLOG_PATH, {"/j", "BAR.C"});
  ASSERT_EQ(good.exitCode, 0);
  RunResult goodHead = Run(VLLOG_PATH, {"/j", "/h", "BAR.C"});
  for (const Case& c : cases) {
    Archive(ForkedHistory());
    ASSERT_EQ(DamageArchive(VcfFile("FOO.C"), c.damage), 0);
    ExpectLog({"/j", "FOO.C", "BAR.C"}, c.out + good.out, c.err, 1, c.what);
    if (c.headers) {
      ExpectLog({"/j", "/h", "FOO.C", "BAR.C"}, c.out + goodHead.out, c.err, 1, c.what);
    } else {
      RunResult r = Run(VLLOG_PATH, {"/h", "FOO.C"});
      EXPECT_EQ(r.exitCode, 0) << c.what;
    }
  }
}

// A parent link that runs in a circle, or a revision stored twice, lists
// every version once and counts against the first entry of a revision.
TEST_F(LogTest, LogLyingParentLinks) {
  FixtureSpec s;
  s.Versions.push_back(HistVersion(1, 2, {"a\r\n"}));
  s.Versions.push_back(HistVersion(2, 1, {"a\r\n", "b\r\n"}));
  s.Versions.push_back(HistVersion(2, 2, {"c\r\n"}));
  Archive(s);
  RunResult r = Run(VLLOG_PATH, {"/j", "FOO.C"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("\"revision\":2,\"parent\":2,\"branch\":\"\",\"date\":315705600,"
                       "\"labels\":[],\"locked_by\":null,\"lines\":1,\"added\":1,\"removed\":0"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"revision\":2,\"parent\":1,\"branch\":\"\",\"date\":315705600,"
                       "\"labels\":[],\"locked_by\":null,\"lines\":2,\"added\":1,\"removed\":0"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"revision\":1,\"parent\":2,\"branch\":\"\",\"date\":315619200,"
                       "\"labels\":[],\"locked_by\":null,\"lines\":1,\"added\":0,\"removed\":1"),
            std::string::npos) << r.out;
  r = Run(VLLOG_PATH, {"FOO.C"});
  EXPECT_EQ(r.exitCode, 0);
}

// One open per listing: a rewrite at a second open of the archive would
// show; the listing is that of the archive as it was.
TEST_F(LogTest, LogReadsOneStatePerRun) {
  Archive(ForkedHistory());
  RunResult want = Run(VLLOG_PATH, {"FOO.C"});
  FixtureSpec relabelled = ForkedHistory();
  relabelled.Labels.push_back({5, "TMP"});
  ASSERT_EQ(FixtureWrite(dir_.file("NEXT"), relabelled), 0);
  RunResult r = RunRewritingAtSecondOpen(VLLOG_PATH, {"FOO.C"}, "FOO.C_V",
                                         "mv NEXT VLVCS/FOO.C_V && touch REWRITTEN");
  EXPECT_EQ(r.out, want.out);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("REWRITTEN"))) << "a second open";
}

// The help lines, and the tool's own lines of the configuration file.
TEST_F(LogTest, LogHelpAndConfiguration) {
  ExpectLog({"/?"}, "",
            "\nVorland: VLLOG - Version history, Ver 1.1\n\n"
            "Usage: VLLOG [switches] files...\n"
            "Available switches:\n\n"
            " /h            Print the file headers only\n"
            " /l            Print locked versions only\n"
            " /j            Print JSON Lines\n"
            "\n"
            " /b<branch>    Print the versions of the given branch\n"
            " /r<Revision>  Print the version with the given revision number\n"
            " /v<version>   Print the version with the given version label\n"
            "\n"
            " /d<directory> Directory containing version control files\n"
            " /i            Ignore flags in configuration file\n"
            " /t            Version control has same extension as source\n",
            0, "help");
  Archive(ForkedHistory());
  WriteFileBytes(dir_.file("VLVCS.CFG"), "VLCAT: /k\r\nVLLOG /h\r\n");
  ExpectLog({"FOO.C"}, kForkHeader, "", 0, "configured");
  RunResult r = Run(VLLOG_PATH, {"/i", "FOO.C"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("revision 1\n"), std::string::npos) << r.out;
}

}  // namespace
