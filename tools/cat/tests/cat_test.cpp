// End-to-end tests of vlcat: every version of fixture-built archives (text
// with keywords, binary coding, every layout) byte for byte against the
// stored lines, annotation on histories where each line's origin is known,
// checking out into a directory, and damaged archives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/store/vcf.h"
#include "tests/fixture/fixture.h"
#include "tests/fixture/fixturepatch.h"
#include "tools/cat/catapi.h"
#include "tools/log/tests/historytest.h"

namespace {

namespace fs = std::filesystem;

class CatTest : public HistoryTest {
 protected:
  void ExpectCat(const std::vector<std::string>& args, const std::string& out,
                 const std::string& err, int exitCode, const std::string& what) {
    Expect(VLCAT_PATH, args, out, err, exitCode, what);
  }
  // The stored lines of a revision, joined, as the fixture decodes them.
  std::string Stored(const std::string& name, uint16_t revision) {
    FixtureArchive a;
    EXPECT_EQ(FixtureLoad(VcfFile(name), &a), 0);
    std::vector<std::string> lines;
    EXPECT_TRUE(FixtureStoredLines(a, revision, &lines)) << revision;
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
  }
  // Every file of the directory, names only.
  std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.file(dir))) {
      out.push_back(fs::relative(e.path(), dir_.file(dir)).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Every version of archives of every kind, with /k, equals the stored
// lines byte for byte; several files come out one after the other.
TEST_F(CatTest, CatEveryVersionByteForByte) {
  std::vector<FixtureSpec> specs;
  specs.push_back(ForkedHistory());
  FixtureSpec bin;
  bin.Binary = true;
  bin.LineOrder = FixtureOrder::Shuffled;
  bin.TableOrder = FixtureOrder::Reversed;
  bin.Versions.push_back(HistVersion(1, 0, {std::string("\0\0\x95\xaf\xb5\xd5", 6), "abc",
                                            std::string(255, '\xff')}));
  bin.Versions.push_back(HistVersion(2, 1, {"abc", std::string("\r\n\0", 3)}));
  bin.Versions.push_back(HistVersion(3, 2, {}));
  specs.push_back(bin);
  FixtureSpec text;
  text.GapSize = 11;
  text.LineOrder = FixtureOrder::Reversed;
  text.Versions.push_back(HistVersion(1, 0, {std::string(253, 'x') + "\r\n", "lf only\n",
                                             "cr only\r", "\t\t  $Date: old $\r\n", "no end"}));
  text.Versions.push_back(HistVersion(2, 1, {"\r\n", "\r\n", "caf\x82\r\n", "no end"}));
  specs.push_back(text);
  for (size_t k = 0; k < specs.size(); k++) {
    Archive(specs[k]);
    std::string all;
    for (const FixtureVersion& v : specs[k].Versions) {
      std::string want = Stored("FOO.C", v.Revision);
      ExpectCat({"/k", "/r" + std::to_string(v.Revision), "FOO.C"}, want, "", 0,
                "archive " + std::to_string(k) + " revision " + std::to_string(v.Revision));
      all = want;
    }
    ExpectCat({"/k", "FOO.C"}, all, "", 0, "newest of archive " + std::to_string(k));
    ExpectCat({"/k", "FOO.C", "FOO.C"}, all + all, "", 0, "twice");
  }
}

// Keyword values are filled in for the version retrieved; /b and /v select
// as retrieval does; selection errors are the retrieval's messages.
TEST_F(CatTest, CatKeywordsAndSelection) {
  Archive(ForkedHistory());
  ExpectCat({"/r4", "FOO.C"}, "a\r\nB\r\n/* $Revision: 4 $ */\r\n", "", 0, "expanded");
  ExpectCat({"/k", "/r4", "FOO.C"}, "a\r\nB\r\n/* $Revision: $ */\r\n", "", 0, "as stored");
  ExpectCat({"FOO.C"}, "a\r\nb\r\nd\r\n", "", 0, "newest");
  ExpectCat({"/b", "FOO.C"}, "a\r\nB\r\n/* $Revision: 4 $ */\r\n", "", 0, "trunk");
  ExpectCat({"/bfix", "/r2", "FOO.C"}, "", "0110: Too many versions have been specified\n", 2,
            "two requests");
  ExpectCat({"/vBeta", "FOO.C"}, "a\r\nb\r\nc\r\nd\r\n", "", 0, "label");
  ExpectCat({"/r9", "FOO.C"}, "", "0108: Cannot find revision 9\n", 1, "no revision");
  ExpectCat({"/vGONE", "FOO.C"}, "", "0101: Version GONE not found for FOO.C\n", 1, "dangling");
  ExpectCat({"/bXY", "FOO.C"}, "", "0109: Cannot find branch XY\n", 1, "no branch");
  ExpectCat({"FOO.C", "NEW.C", "FOO.C"}, "a\r\nb\r\nd\r\na\r\nb\r\nd\r\n",
            "0800: Cannot open Vorland file VLVCS\\NEW.C_V\n", 1, "missing archive");
  FixtureSpec none;
  Archive(none, "EMPTY.C");
  ExpectCat({"EMPTY.C"}, "", "0807: No versions found in VLVCS\\EMPTY.C_V\n", 1, "no versions");
}

// Annotation: each line after the revision that brought it, in five
// columns and a blank, along the parent links.
TEST_F(CatTest, CatAnnotatesKnownOrigins) {
  struct Case {
    const char* what;
    std::vector<FixtureVersion> versions;
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {"linear",
       {HistVersion(1, 0, {"a\n", "b\n", "c\n"}), HistVersion(2, 1, {"a\n", "x\n", "b\n", "c\n"}),
        HistVersion(3, 2, {"a\n", "x\n", "c\n", "y\n"})},
       {"/a", "FOO.C"},
       "    1 a\n    2 x\n    1 c\n    3 y\n"},
      {"an older version",
       {HistVersion(1, 0, {"a\n", "b\n", "c\n"}), HistVersion(2, 1, {"a\n", "x\n", "b\n", "c\n"}),
        HistVersion(3, 2, {"a\n", "x\n", "c\n", "y\n"})},
       {"/a", "/r2", "FOO.C"},
       "    1 a\n    2 x\n    1 b\n    1 c\n"},
      {"removed and added again",
       {HistVersion(1, 0, {"a\n", "b\n"}), HistVersion(2, 1, {"a\n"}), HistVersion(3, 2, {"a\n", "b\n"})},
       {"/a", "FOO.C"},
       "    1 a\n    3 b\n"},
      {"a branch passes the trunk by",
       {HistVersion(1, 0, {"a\n", "b\n"}), HistVersion(2, 1, {"a\n", "T\n"}),
        HistVersion(3, 1, {"a\n", "b\n", "F\n"}, "", "FIX"), HistVersion(4, 2, {"a\n", "T\n", "U\n"})},
       {"/a", "/bFIX", "FOO.C"},
       "    1 a\n    1 b\n    3 F\n"},
      {"a parent deleted from under the version",
       {HistVersion(1, 0, {"a\n", "b\n"}), HistVersion(3, 2, {"a\n", "b\n", "c\n"})},
       {"/a", "FOO.C"},
       "    3 a\n    3 b\n    3 c\n"},
      {"deleted version relinked to its parent",
       {HistVersion(1, 0, {"a\n", "b\n"}), HistVersion(3, 1, {"a\n", "n\n", "b\n"})},
       {"/a", "FOO.C"},
       "    1 a\n    3 n\n    1 b\n"},
      {"same content as the parent",
       {HistVersion(1, 0, {"a\n", "b\n"}), HistVersion(2, 1, {"a\n", "b\n"})},
       {"/a", "FOO.C"},
       "    1 a\n    1 b\n"},
      {"parent links in a circle",
       {HistVersion(1, 2, {"a\n"}), HistVersion(2, 1, {"a\n", "b\n"})},
       {"/a", "FOO.C"},
       "    1 a\n    2 b\n"},
      {"keywords filled in, or not",
       {HistVersion(1, 0, {"$Revision: $\n", "x\n"}), HistVersion(65535, 1, {"$Revision: $\n", "x\n", "y\n"})},
       {"/a", "FOO.C"},
       "    1 $Revision: 65535 $\n    1 x\n65535 y\n"},
      {"keywords as stored",
       {HistVersion(1, 0, {"$Revision: $\n", "x\n"}), HistVersion(2, 1, {"$Revision: $\n", "y\n"})},
       {"/a", "/k", "FOO.C"},
       "    1 $Revision: $\n    2 y\n"},
      {"empty version", {HistVersion(1, 0, {"a\n"}), HistVersion(2, 1, {})}, {"/a", "FOO.C"}, ""},
  };
  for (const Case& c : cases) {
    FixtureSpec s;
    s.Versions = c.versions;
    Archive(s);
    ExpectCat(c.args, c.out, "", 0, c.what);
  }
}

// One open per run: with the archive replaced by a relabelled copy (every
// record moved) at a second open, the text and its annotation are still of
// the one state read, and the replacement never happens.
TEST_F(CatTest, CatReadsOneStatePerRun) {
  FixtureSpec s;
  s.Versions = {HistVersion(1, 0, {"a\n", "b\n", "c\n"}), HistVersion(2, 1, {"a\n", "x\n", "b\n", "c\n"}),
                HistVersion(3, 2, {"a\n", "x\n", "c\n", "y\n"})};
  FixtureSpec relabelled = s;
  relabelled.Labels.push_back({3, "TMP"});
  struct Case {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"/a", "FOO.C"}, "    1 a\n    2 x\n    1 c\n    3 y\n"},
      {{"/a", "/r2", "FOO.C"}, "    1 a\n    2 x\n    1 b\n    1 c\n"},
      {{"FOO.C"}, "a\nx\nc\ny\n"},
  };
  for (const Case& c : cases) {
    Archive(s);
    ASSERT_EQ(FixtureWrite(dir_.file("NEXT"), relabelled), 0);
    RunResult r = RunRewritingAtSecondOpen(VLCAT_PATH, c.args, "FOO.C_V",
                                           "mv NEXT VLVCS/FOO.C_V && touch REWRITTEN");
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
    EXPECT_EQ(r.exitCode, 0) << c.args[0];
    EXPECT_FALSE(fs::exists(dir_.file("REWRITTEN"))) << c.args[0] << ": a second open";
    fs::remove(dir_.file("REWRITTEN"));
  }
}

// Memory running out while a version is annotated or retrieved is the
// numbered message and exit 1, the next file still written: every
// allocation above 256 KiB fails (a preloaded shim), which the history of
// thousands of versions or a large text needs and a small one does not. Not under the sanitizers, whose allocator
// the shim does not reach.
TEST_F(CatTest, CatOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator";
#endif
  FixtureSpec big;
  big.Versions.push_back(HistVersion(1, 0, {"base\r\n"}));
  for (uint16_t rev = 2; rev <= 6000; rev++) big.Versions.push_back(HistVersion(rev, rev - 1, {"a\r\n"}));
  Archive(big);
  FixtureSpec small;
  small.SourceName = "BAR.C";
  small.Versions.push_back(HistVersion(1, 0, {"x\r\n"}));
  Archive(small, "BAR.C");
  RunResult plain = Run(VLCAT_PATH, {"/a", "BAR.C"});
  RunOptions o = Preloading(VLTEST_ALLOCSHIM_PATH);
  o.env["VLTEST_MALLOC_LIMIT"] = "262144";
  RunResult r = RunProgram(VLCAT_PATH, {"/a", "FOO.C", "BAR.C"}, o);
  EXPECT_EQ(r.err, "0202: Out of memory\n");
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.exitCode, 1);
  // Retrieval alone, of a version of half a megabyte.
  FixtureSpec wide;
  wide.SourceName = "BIG.C";
  wide.Versions.push_back(HistVersion(1, 0, std::vector<std::string>(40000, "0123456789\r\n")));
  Archive(wide, "BIG.C");
  plain = Run(VLCAT_PATH, {"BAR.C"});
  r = RunProgram(VLCAT_PATH, {"BIG.C", "BAR.C"}, o);
  EXPECT_EQ(r.err, "0202: Out of memory\n");
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.exitCode, 1);
}

// The annotated lines are the retrieved lines: on every version of a
// longer history with repeated lines, the text after each prefix is the
// version byte for byte.
TEST_F(CatTest, CatAnnotationKeepsTheBytes) {
  FixtureSpec s;
  std::vector<std::string> lines;
  for (uint16_t rev = 1; rev <= 12; rev++) {
    lines.insert(lines.begin() + (rev * 7) % (lines.size() + 1), "line " + std::to_string(rev) + "\r\n");
    if (rev % 3 == 0) lines.erase(lines.begin() + rev % lines.size());
    lines.push_back("\r\n");
    s.Versions.push_back(HistVersion(rev, rev - 1, lines));
  }
  Archive(s);
  for (uint16_t rev = 1; rev <= 12; rev++) {
    RunResult r = Run(VLCAT_PATH, {"/a", "/k", "/r" + std::to_string(rev), "FOO.C"});
    ASSERT_EQ(r.exitCode, 0);
    std::string text;
    size_t start = 0;
    while (start < r.out.size()) {
      size_t end = r.out.find('\n', start);
      std::string prefix = r.out.substr(start, 6);
      uint32_t origin = uint32_t(std::stoul(prefix));
      EXPECT_TRUE(origin >= 1 && origin <= rev && prefix[5] == ' ') << prefix;
      text += r.out.substr(start + 6, end + 1 - start - 6);
      start = end + 1;
    }
    EXPECT_EQ(text, Stored("FOO.C", rev)) << rev;
    // A line named "line N" came in with revision N, as the history built it.
    for (size_t at = r.out.find("line "); at != std::string::npos; at = r.out.find("line ", at + 1)) {
      size_t lineStart = r.out.rfind('\n', at);
      lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
      EXPECT_EQ(std::stoul(r.out.substr(lineStart, 5)), std::stoul(r.out.substr(at + 5))) << r.out;
    }
  }
}

// /o: each file under its source name, through a temporary name, its time
// the version's date; an existing file is kept unless /f; names that lead
// out of the directory keep their last part.
TEST_F(CatTest, CatIntoDirectory) {
  Archive(ForkedHistory());
  FixtureSpec bar;
  bar.SourceName = "BAR.C";
  bar.Labels.push_back({1, "REL1"});
  bar.Versions.push_back(HistVersion(1, 0, {"bar\r\n"}));
  bar.Versions.push_back(HistVersion(2, 1, {"bar 2\r\n"}));
  Archive(bar, "BAR.C");
  Archive(bar, "SUB\\X.C");
  Archive(bar, "EVIL.C", ".");
  FixtureSpec list;
  list.SourceName = "RELEASE.LST";
  list.Labels.push_back({1, "REL1"});
  list.Versions.push_back(HistVersion(1, 0, {"FOO.C BAR.C\r\n", "SUB\\X.C ..\\EVIL.C\r\n"}));
  Archive(list, "RELEASE.LST");

  ExpectCat({"/vREL1", "/oOUT", "@RELEASE.LST"}, "", "", 0, "release");
  const std::vector<std::string> release{"BAR.C", "EVIL.C", "FOO.C", "RELEASE.LST", "SUB",
                                         "SUB/X.C"};
  EXPECT_EQ(Names("OUT"), release);
  EXPECT_EQ(ReadFileBytes(dir_.file("OUT/FOO.C")), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(ReadFileBytes(dir_.file("OUT/BAR.C")), "bar\r\n");
  EXPECT_EQ(ReadFileBytes(dir_.file("OUT/SUB/X.C")), "bar\r\n");
  EXPECT_EQ(fs::last_write_time(dir_.file("OUT/FOO.C")),
            fs::last_write_time(dir_.file("OUT/BAR.C")));
  struct stat st;
  ASSERT_EQ(stat(dir_.file("OUT/BAR.C").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 315619200);

  ExpectCat({"/oOUT", "FOO.C", "BAR.C"}, "",
            "0105: Cannot create source file FOO.C\n0105: Cannot create source file BAR.C\n", 1,
            "kept");
  EXPECT_EQ(ReadFileBytes(dir_.file("OUT/BAR.C")), "bar\r\n");
  ExpectCat({"/f", "/oOUT", "FOO.C", "BAR.C"}, "", "", 0, "replaced");
  EXPECT_EQ(ReadFileBytes(dir_.file("OUT/BAR.C")), "bar 2\r\n");
  EXPECT_EQ(ReadFileBytes(dir_.file("OUT/FOO.C")), "a\r\nb\r\nd\r\n");
  ASSERT_EQ(stat(dir_.file("OUT/FOO.C").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 315964800);
  ExpectCat({"/a", "/f", "/oOUT", "BAR.C"}, "", "", 0, "annotated");
  EXPECT_EQ(ReadFileBytes(dir_.file("OUT/BAR.C")), "    2 bar 2\r\n");

  // A directory where the file should go, with or without /f.
  fs::create_directories(dir_.file("OUT2/BAR.C"));
  ExpectCat({"/oOUT2", "BAR.C"}, "", "0105: Cannot create source file BAR.C\n", 1, "dir");
  ExpectCat({"/f", "/oOUT2", "BAR.C"}, "", "0105: Cannot create source file BAR.C\n", 1, "dir /f");
  EXPECT_EQ(Names("OUT2"), (std::vector<std::string>{"BAR.C"}));
  EXPECT_EQ(Names("OUT"), release);
}

// Damaged or lying archives: the reader's line on standard output, the
// numbered message, nothing of the version written, no file under /o.
TEST_F(CatTest, CatDamagedArchives) {
  struct Case {
    const char* what;
    ArchiveDamage damage;
    const char* out;
    const char* err;
  } cases[] = {
      {"header byte", [](std::string* b, const FixtureArchive&) { (*b)[60] ^= 1; },
       "Header is corrupt\n", "0803: VLVCS\\FOO.C_V is corrupt\n"},
      {"line data",
       [](std::string* b, const FixtureArchive& a) { (*b)[a.Lines[0].Offset + 7] ^= 1; },
       "Line is corrupt\n", "0803: VLVCS\\FOO.C_V is corrupt\n"},
      {"line header",
       [](std::string* b, const FixtureArchive& a) { (*b)[a.Lines[0].Offset + 1] ^= 1; },
       "Line Header corrupt\n", "0803: VLVCS\\FOO.C_V is corrupt\n"},
      {"line address outside the line area",
       [](std::string* b, const FixtureArchive& a) {
         const FixtureTable& t = a.Tables.back();
         FixturePut24(b, t.Offset + 14, 20);
         FixtureFixTable(b, t);
       },
       nullptr, "0600: Calculated chain idx is invalid\n"},
      {"ancestor's table",
       [](std::string* b, const FixtureArchive& a) { (*b)[a.Tables[0].Offset + 15] ^= 1; },
       nullptr, ""},
      {"cut in the line area",
       [](std::string* b, const FixtureArchive& a) { b->resize(a.Lines[0].Offset + 3); }, "",
       "0804: Read error on VLVCS\\FOO.C_V\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_.file("OUT"));
    Archive(ForkedHistory());
    ASSERT_EQ(DamageArchive(VcfFile("FOO.C"), c.damage), 0);
    RunResult r = Run(VLCAT_PATH, {"FOO.C"});
    if (c.out) {
      EXPECT_EQ(r.out, c.out) << c.what;
    }
    if (c.err[0]) {
      EXPECT_EQ(r.err, c.err) << c.what;
      EXPECT_EQ(r.exitCode, 1) << c.what;
      RunResult o = Run(VLCAT_PATH, {"/oOUT", "FOO.C"});
      EXPECT_EQ(o.err, c.err) << c.what;
      EXPECT_FALSE(fs::exists(dir_.file("OUT/FOO.C"))) << c.what;
      EXPECT_TRUE(!fs::exists(dir_.file("OUT")) || fs::is_empty(dir_.file("OUT"))) << c.what;
    }
    // Annotation reads the ancestors' tables too.
    RunResult an = Run(VLCAT_PATH, {"/a", "/f", "/oOUT", "FOO.C"});
    EXPECT_EQ(an.exitCode, 1) << c.what;
    EXPECT_FALSE(fs::exists(dir_.file("OUT/FOO.C"))) << c.what;
    EXPECT_TRUE(!fs::exists(dir_.file("OUT")) || fs::is_empty(dir_.file("OUT"))) << c.what;
  }
}

// Where /o puts a file: plain relative names as given (slashes become
// backslashes), anything that could leave the directory by its last part.
TEST(CatOutput, OutputPaths) {
  struct Case {
    const char* dir;
    const char* name;
    const char* path;
  } cases[] = {
      {"OUT", "FOO.C", "OUT\\FOO.C"},
      {"OUT\\", "SUB\\X.C", "OUT\\SUB\\X.C"},
      {"out/rel", "sub/x.c", "out\\rel\\sub\\x.c"},
      {"OUT", "..\\X.C", "OUT\\X.C"},
      {"OUT", "A\\..\\..\\X.C", "OUT\\X.C"},
      {"OUT", "\\ROOT\\X.C", "OUT\\X.C"},
      {"OUT", "C:\\X.C", "OUT\\X.C"},
      {"OUT", "C:X.C", "OUT\\X.C"},
      {"OUT", "A..B.C", "OUT\\A..B.C"},
      {"D:", "X.C", "D:X.C"},
      {"", "X.C", "X.C"},
  };
  for (const Case& c : cases) EXPECT_EQ(CatOutputPath(c.dir, c.name), c.path) << c.name;
}

// The help lines, and the tool's own lines of the configuration file.
TEST_F(CatTest, CatHelpAndConfiguration) {
  ExpectCat({"/?"}, "",
            "\nVorland: VLCAT - Version retrieval, Ver 1.1\n\n"
            "Usage: VLCAT [switches] files...\n"
            "Available switches:\n\n"
            " /a            Annotate each line with the revision that brought it\n"
            " /k            Leave keywords without their values\n"
            " /o<directory> Write each file into the given directory\n"
            " /f            Replace files that already exist there\n"
            "\n"
            " /b<branch>    Retrieve last version in branch\n"
            " /r<Revision>  Retrieve version specified by given revision number\n"
            " /v<version>   Retrieve version specified by given version label\n"
            "\n"
            " /d<directory> Directory containing version control files\n"
            " /i            Ignore flags in configuration file\n"
            " /t            Version control has same extension as source\n",
            0, "help");
  Archive(ForkedHistory());
  WriteFileBytes(dir_.file("VLVCS.CFG"), "VLCAT: /k /r4\r\nVLLOG /j\r\n");
  ExpectCat({"FOO.C"}, "a\r\nB\r\n/* $Revision: $ */\r\n", "", 0, "configured");
  ExpectCat({"/i", "FOO.C"}, "a\r\nb\r\nd\r\n", "", 0, "ignored");
}

}  // namespace
