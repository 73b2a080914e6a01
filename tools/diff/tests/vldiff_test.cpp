// End-to-end tests of vldiff: archives built by the fixture builder in a
// temporary directory, the real program run on them, and its exact output
// and exit code compared.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/fixture/fixture.h"
#include "tests/support/runprog.h"
#include "tools/diff/diffngin.h"
#include "tools/diff/test_literal_engine.h"

namespace {

FixtureVersion Version(uint16_t rev, std::vector<std::string> lines, std::string branch = "") {
  FixtureVersion v;
  v.Revision = rev;
  v.ParentRevision = rev > 1 ? rev - 1 : 0;
  v.Branch = branch;
  v.lDate = 315532800 + rev * 86400u;
  v.Lines = std::move(lines);
  return v;
}

class VldiffTest : public ::testing::Test {
 protected:
  void Archive(const FixtureSpec& spec, const std::string& name = "FOO.C") {
    std::string vcs = dir_.file("VLVCS");
    mkdir(vcs.c_str(), 0755);
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::string vcfName = base + "." + (ext.size() > 0 ? ext[0] : '_') +
                          (ext.size() > 1 ? ext[1] : '_') + "V";
    ASSERT_EQ(FixtureWrite(vcs + "/" + vcfName, spec), 0);
  }
  void Work(const std::string& text, const std::string& name = "FOO.C") {
    WriteFileBytes(dir_.file(name), text);
  }
  RunResult Run(std::vector<std::string> args) {
    RunOptions o;
    o.cwd = dir_.path();
    o.unsetEnv = {"VLUSERNAME"};
    return RunProgram(VLDIFF_PATH, args, o);
  }
  FixtureSpec ThreeVersions() {
    FixtureSpec s;
    s.Versions.push_back(Version(1, {"a\n", "b\n", "c\n"}));
    s.Versions.push_back(Version(2, {"a\n", "b\n", "x\n", "c\n"}, "br"));
    s.Versions.push_back(Version(3, {"a\n", "B\n", "c\n", "d\n"}));
    s.Labels.push_back({1, "REL1"});
    return s;
  }
  TempDir dir_;
};

struct Case {
  const char* name;
  const char* work;
  std::vector<std::string> args;
  const char* out;
  const char* err;
};

TEST_F(VldiffTest, WorkingCopyAgainstVersions) {
  Archive(ThreeVersions());
  const Case cases[] = {
      {"identical", "a\nB\nc\nd\n", {"FOO.C"}, "=== FOO.C versions identical ===\n", ""},
      {"identical /c", "a\nB\nc\nd\n", {"/c", "FOO.C"}, "", ""},
      {"short", "a\nB\nc\n", {"/s", "FOO.C"}, "=== FOO.C versions different ===\n", ""},
      {"middle line changed", "a\nQ\nc\nd\n", {"FOO.C"},
       "=== FOO.C < current > last ===\n--- < 2 --- > 2 ---\n< Q\n--\n> B\n", ""},
      {"lines appended", "a\nB\nc\nd\ne\nf", {"FOO.C"},
       "=== FOO.C < current > last ===\n--- < 5 --- > 5 ---\n< e\n< f", ""},
      {"empty working copy", "", {"/r1", "FOO.C"},
       "=== FOO.C < current > /R1 ===\n--- < 1 --- > 1 ---\n> a\n> b\n> c\n", ""},
      {"line only in another version", "a\nx\nB\nc\nd\n", {"FOO.C"},
       "=== FOO.C < current > last ===\n--- < 2 --- > 2 ---\n< x\n", ""},
      {"by label", "a\nb\nc\n", {"/vrel1", "FOO.C"}, "=== FOO.C versions identical ===\n", ""},
      {"by branch", "a\nb\nc\n", {"/bBR", "FOO.C"},
       "=== FOO.C < current > /BBR ===\n--- < 3 --- > 3 ---\n> x\n", ""},
      {"missing label", "a\n", {"/vNOPE", "FOO.C"},
       "=== FOO.C does not exist in version NOPE ===\n", ""},
      {"missing revision", "a\n", {"/r9", "FOO.C"}, "", "0108: Cannot find revision 9\n"},
      {"missing branch", "a\n", {"/bXY", "FOO.C"}, "", "0109: Cannot find branch XY\n"},
  };
  for (const Case& c : cases) {
    Work(c.work);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.exitCode, 0) << c.name;
  }
}

TEST_F(VldiffTest, TwoVersions) {
  Archive(ThreeVersions());
  Work("unused\n");
  const Case cases[] = {
      {"revisions", "", {"/r1", "/r3", "FOO.C"},
       "=== FOO.C < /R1 > /R3 ===\n--- < 2 --- > 2 ---\n< b\n--\n> B\n--- < 4 --- > 4 ---\n> d\n",
       ""},
      {"label and branch", "", {"/vREL1", "/bbr", "FOO.C"},
       "=== FOO.C < /VREL1 > /Bbr ===\n--- < 3 --- > 3 ---\n> x\n", ""},
      {"same version", "", {"/r2", "/bbr", "FOO.C"}, "=== FOO.C versions identical ===\n", ""},
      {"missing revision", "", {"/r1", "/r9", "FOO.C"},
       "=== FOO.C does not exist in revision 9 ===\n", ""},
      {"missing branch", "", {"/bZZ", "/r1", "FOO.C"},
       "=== FOO.C does not exist at end of branch ZZ ===\n", ""},
      {"missing label", "", {"/r1", "/vX", "FOO.C"},
       "=== FOO.C does not exist in version X ===\n", ""},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.exitCode, 0) << c.name;
  }
  RunResult third = Run({"/r1", "/r2", "/r3", "FOO.C"});
  EXPECT_EQ(third.err, "0110: Too many versions have been specified\n");
  EXPECT_EQ(third.exitCode, 2);
}

TEST_F(VldiffTest, KeywordValuesNeverDiffer) {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"/* $Revision: 1 $ */\n", "int x;\n"}));
  Archive(s);
  Work("/* $Revision: 12 $ */\nint y;\n");
  RunResult r = Run({"FOO.C"});
  EXPECT_EQ(r.out,
            "=== FOO.C < current > last ===\n--- < 2 --- > 2 ---\n< int y;\n--\n> int x;\n");
  Work("/* $Revision: 12 $ */\nint x;\n");
  EXPECT_EQ(Run({"FOO.C"}).out, "=== FOO.C versions identical ===\n");
  Work("/* $Revision: 7 $ */\n");
  EXPECT_EQ(Run({"FOO.C"}).out,
            "=== FOO.C < current > last ===\n--- < 2 --- > 2 ---\n> int x;\n");
}

TEST_F(VldiffTest, LongLinesComeInPieces) {
  std::string longLine = std::string(298, 'L') + "\r\n";
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"a\n"}));
  Archive(s);
  Work("a\n" + longLine);
  RunResult r = Run({"FOO.C"});
  EXPECT_EQ(r.out, "=== FOO.C < current > last ===\n--- < 2 --- > 2 ---\n< " +
                       std::string(255, 'L') + "< " + std::string(43, 'L') + "\r\n");
}

TEST_F(VldiffTest, BinaryFilesGetOnlyNotes) {
  FixtureSpec s;
  s.Binary = true;
  s.SourceName = "DATA.BIN";
  s.Versions.push_back(Version(1, {std::string("\x01\x02\0\0\x95", 5)}));
  Archive(s, "DATA.BIN");
  Work(std::string("\x01\x02\0\0\x95", 5), "DATA.BIN");
  EXPECT_EQ(Run({"DATA.BIN"}).out, "=== DATA.BIN versions identical ===\n");
  Work(std::string("\x01\x02\0\0\x96", 5), "DATA.BIN");
  EXPECT_EQ(Run({"DATA.BIN"}).out, "=== DATA.BIN versions different ===\n");
}

TEST_F(VldiffTest, ErrorsAreReportedAndTheRunGoesOn) {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"a\n"}));
  Archive(s);
  Work("a\n");
  RunResult r = Run({"NOFILE.C", "FOO.C", "GONE.C"});
  EXPECT_EQ(r.out, "=== FOO.C versions identical ===\n");
  EXPECT_EQ(r.err,
            "0800: Cannot open Vorland file VLVCS\\NOFILE.C_V\n"
            "0800: Cannot open Vorland file VLVCS\\GONE.C_V\n");
  EXPECT_EQ(r.exitCode, 0);
  // An archive whose working copy is missing.
  Archive(s, "MISS.C");
  r = Run({"MISS.C"});
  EXPECT_EQ(r.err, "0100: Cannot open file MISS.C\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(VldiffTest, NoVersions) {
  FixtureSpec s;
  Archive(s);
  Work("a\n");
  RunResult r = Run({"FOO.C"});
  EXPECT_EQ(r.err, "0807: No versions found in VLVCS\\FOO.C_V\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(VldiffTest, GapAndShuffledRecordsDoNotMatter) {
  FixtureSpec s = ThreeVersions();
  s.GapSize = 37;
  s.LineOrder = FixtureOrder::Shuffled;
  s.TableOrder = FixtureOrder::Reversed;
  Archive(s);
  Work("a\nQ\nc\nd\n");
  EXPECT_EQ(Run({"FOO.C"}).out,
            "=== FOO.C < current > last ===\n--- < 2 --- > 2 ---\n< Q\n--\n> B\n");
}

}  // namespace

// Damaged records met by the pass over the line area and by the address
// table: the reader's line on standard output, the numbered error on
// standard error, the run going on with the next file.
class VldiffDamageTest : public VldiffTest {
 protected:
  std::string VcfPath() { return dir_.file("VLVCS/FOO.C_V"); }
  FixtureArchive Load() {
    FixtureArchive a;
    EXPECT_EQ(FixtureLoad(VcfPath(), &a), 0);
    return a;
  }
  // The seven header bytes of the record at off resealed: their sum is 0.
  static void Reseal(std::string* f, size_t off) {
    uint8_t sum = 0;
    for (size_t k = 0; k < 6; k++) sum = static_cast<uint8_t>(sum - (uint8_t)(*f)[off + k]);
    (*f)[off + 6] = static_cast<char>(sum);
  }
};

TEST_F(VldiffDamageTest, DamagedRecordsAreReported) {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"a\n", "b\n", "c\n"}));
  Archive(s);
  FixtureArchive a = Load();
  ASSERT_EQ(a.Lines.size(), 3u);
  ASSERT_EQ(a.Tables.size(), 1u);
  const std::string sound = ReadFileBytes(VcfPath());
  const size_t line2 = a.Lines[1].Offset, line3 = a.Lines[2].Offset;
  const size_t table = a.Tables[0].Offset;
  struct Damage {
    const char* name;
    std::string (*make)(std::string f, size_t line2, size_t line3, size_t table);
    const char* out;
    const char* err;
  };
  const Damage cases[] = {
      {"line header",
       [](std::string f, size_t l2, size_t, size_t) {
         f[l2] ^= 1;
         return f;
       },
       "Line Header corrupt\n", "0803: VLVCS\\FOO.C_V is corrupt\n"},
      {"line data",
       [](std::string f, size_t l2, size_t, size_t) {
         f[l2 + LINE_HDR_SIZE] ^= 4;
         return f;
       },
       "Line is corrupt\n", "0803: VLVCS\\FOO.C_V is corrupt\n"},
      {"line longer than any coded line",
       [](std::string f, size_t l2, size_t, size_t) {
         f[l2 + 4] = static_cast<char>(600 & 0xFF);
         f[l2 + 5] = static_cast<char>(600 >> 8);
         Reseal(&f, l2);
         return f;
       },
       "", "0803: VLVCS\\FOO.C_V is corrupt\n"},
      {"cut in the last record's data",
       [](std::string f, size_t, size_t l3, size_t) {
         return f.substr(0, l3 + LINE_HDR_SIZE + 1);
       },
       "", "0804: Read error on VLVCS\\FOO.C_V\n"},
      {"cut before the last data checksum",
       [](std::string f, size_t, size_t, size_t) { return f.substr(0, f.size() - 1); },
       "", "0804: Read error on VLVCS\\FOO.C_V\n"},
      {"cut in the last header",
       [](std::string f, size_t, size_t l3, size_t) { return f.substr(0, l3 + 3); },
       "", "0804: Read error on VLVCS\\FOO.C_V\n"},
      {"address table",
       [](std::string f, size_t, size_t, size_t t) {
         f[t + ADDR_HDR_SIZE + 1] ^= 1;
         return f;
       },
       "Line addresses are corrupt\n", "0803: VLVCS\\FOO.C_V is corrupt\n"},
      {"address table longer than the file",
       [](std::string f, size_t, size_t, size_t t) {
         f[t + 9] = static_cast<char>(0xF0);
         uint8_t sum = 0;
         for (size_t k = 0; k < ADDR_HDR_SIZE - 1; k++) sum = static_cast<uint8_t>(sum - (uint8_t)f[t + k]);
         f[t + ADDR_HDR_SIZE - 1] = static_cast<char>(sum);
         return f;
       },
       "", "0804: Read error on VLVCS\\FOO.C_V\n"},
  };
  Work("a\n", "OK.C");
  FixtureSpec ok;
  ok.SourceName = "OK.C";
  ok.Versions.push_back(Version(1, {"a\n"}));
  Archive(ok, "OK.C");
  // A working copy with a line that no record holds, and one whose every
  // line has its twin before the damage: all records are checked either way.
  for (const char* work : {"a\nb\nX\n", "a\nb\nc\n"}) {
    Work(work);
    for (const Damage& d : cases) {
      WriteFileBytes(VcfPath(), d.make(sound, line2, line3, table));
      RunResult r = Run({"FOO.C", "OK.C"});
      EXPECT_EQ(r.out, std::string(d.out) + "=== OK.C versions identical ===\n") << d.name << " " << work;
      EXPECT_EQ(r.err, d.err) << d.name << " " << work;
      EXPECT_EQ(r.exitCode, 0) << d.name << " " << work;
    }
  }
}

// A working copy too long to compare is reported as such, whatever the
// line records hold: its error comes before theirs.
TEST_F(VldiffDamageTest, TooLongAWorkingCopyComesBeforeDamagedRecords) {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"a\n", "b\n", "c\n"}));
  Archive(s);
  FixtureArchive a = Load();
  std::string f = ReadFileBytes(VcfPath());
  f[a.Lines[2].Offset + LINE_HDR_SIZE] ^= 4;
  WriteFileBytes(VcfPath(), f);
  std::string text;
  for (int k = 0; k < 65536; k++) text += k % 2 ? "a\n" : "long line of the working copy " + std::to_string(k) + "\n";
  Work(text);
  RunResult r = Run({"FOO.C"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "0200: Source file FOO.C is too large\n");
  Work(text.substr(0, text.size() - 2));
  r = Run({"FOO.C"});
  EXPECT_EQ(r.out, "Line is corrupt\n");
  EXPECT_EQ(r.err, "0803: VLVCS\\FOO.C_V is corrupt\n");
}

// Two records with the same coded bytes: every working line that holds them
// takes the first in file order. Short lines are known by their own bytes
// after their first appearance; a long one is coded again each time, and
// the second time the record after the first match, the later twin, is the
// natural guess.
TEST_F(VldiffDamageTest, FirstOfTwoEqualRecordsWins) {
  for (std::string tail : {std::string("\n"), std::string(":0123456789012345678901234567\n")}) {
    FixtureSpec s;
    s.Versions.push_back(Version(1, {"a" + tail, "b" + tail, "c\n"}));
    Archive(s);
    FixtureArchive a = Load();
    std::string f = ReadFileBytes(VcfPath());
    // Record 2 becomes a second copy of record 1: its first data byte and
    // its data checksum change.
    size_t data = a.Lines[1].Offset + LINE_HDR_SIZE;
    ASSERT_EQ(a.Lines[0].Data.substr(1), a.Lines[1].Data.substr(1));
    ASSERT_EQ(a.Lines[1].Data[0], 'b');
    f[data] = 'a';
    f[data + a.Lines[1].Data.size()] = f[a.Lines[0].Offset + LINE_HDR_SIZE + a.Lines[0].Data.size()];
    WriteFileBytes(VcfPath(), f);
    Work("a" + tail + "a" + tail + "c\n");
    RunResult r = Run({"FOO.C"});
    EXPECT_EQ(r.out, "=== FOO.C < current > last ===\n--- < 2 --- > 2 ---\n< a" + tail + "--\n> a" + tail)
        << tail;
    EXPECT_EQ(r.err, "") << tail;
  }
}

// A record that decodes to a working line but holds other bytes than the
// coder writes for it ("aaaa\n" stored as 'aaa' and 'a' instead of a run of
// four) is no twin of that line: lines match by their coded bytes alone.
TEST_F(VldiffDamageTest, ARecordTheCoderWouldNotWriteMatchesNoLine) {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"x\n", "aaaa\n", "y\n"}));
  Archive(s);
  FixtureArchive a = Load();
  ASSERT_EQ(a.Lines.size(), 3u);
  ASSERT_EQ(a.Lines[1].Data, std::string("\x82" "a\x04\n"));
  std::string f = ReadFileBytes(VcfPath());
  size_t data = a.Lines[1].Offset + LINE_HDR_SIZE;
  f[data] = static_cast<char>(129);
  f[data + 2] = 'a';
  f[data + 4] = static_cast<char>(static_cast<uint8_t>(f[data + 4]) - (129 - 130) - ('a' - 4));
  WriteFileBytes(VcfPath(), f);
  Work("x\naaaa\ny\n");
  RunResult r = Run({"FOO.C"});
  EXPECT_EQ(r.out, "=== FOO.C < current > last ===\n--- < 2 --- > 2 ---\n< aaaa\n--\n> aaaa\n");
  EXPECT_EQ(r.err, "");
}

// Random files against random stored versions, the listing checked against
// the two texts: every line it prints with "< " or "> " is the line of A or
// B at that place, the lines it passes over pair up equal, and there are as
// many of them as a longest common subsequence has (a textbook table gives
// its length). Many repeated lines, lines only in other versions, and
// shuffled line records exercise the search for equal pairs.
class VldiffRandomTest : public VldiffTest {
 protected:
  static size_t LcsLength(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); i++) {
      for (size_t j = 1; j <= b.size(); j++) {
        cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
      }
      std::swap(prev, cur);
    }
    return prev[b.size()];
  }
  // Checks one listing; returns a description of the first fault, or "".
  static std::string CheckListing(const std::string& out, const std::string& header,
                                  const std::vector<std::string>& a,
                                  const std::vector<std::string>& b) {
    if (a == b) return out == "=== FOO.C versions identical ===\n" ? "" : "not identical";
    if (out.compare(0, header.size(), header) != 0) return "header";
    size_t pos = header.size();
    size_t nextA = 0, nextB = 0, common = 0;
    auto takeCommonTo = [&](size_t ta, size_t tb) {
      if (ta - nextA != tb - nextB) return false;
      for (; nextA < ta; nextA++, nextB++, common++) {
        if (a[nextA] != b[nextB]) return false;
      }
      return true;
    };
    auto takeLine = [&](const std::string& prefix, const std::string& want) {
      if (out.compare(pos, prefix.size() + want.size(), prefix + want) != 0) return false;
      pos += prefix.size() + want.size();
      return true;
    };
    while (pos < out.size()) {
      unsigned la = 0, lb = 0;
      int used = 0;
      if (sscanf(out.c_str() + pos, "--- < %u --- > %u ---\n%n", &la, &lb, &used) != 2 || !used)
        return "block head at " + std::to_string(pos);
      pos += used;
      if (la < 1 || lb < 1 || !takeCommonTo(la - 1, lb - 1)) return "common part before " + std::to_string(la);
      bool any = false;
      while (nextA < a.size() && out.compare(pos, 2, "< ") == 0) {
        if (!takeLine("< ", a[nextA])) return "line of A " + std::to_string(nextA);
        nextA++;
        any = true;
      }
      if (any && out.compare(pos, 3, "--\n") == 0) pos += 3;
      while (nextB < b.size() && out.compare(pos, 2, "> ") == 0) {
        if (!takeLine("> ", b[nextB])) return "line of B " + std::to_string(nextB);
        nextB++;
      }
    }
    if (!takeCommonTo(a.size(), b.size())) return "common tail";
    size_t lcs = LcsLength(a, b);
    if (common != lcs) return "chain of " + std::to_string(common) + ", LCS " + std::to_string(lcs);
    return "";
  }
};

TEST_F(VldiffRandomTest, ListingsAgreeWithTheTexts) {
  std::mt19937 rng(42);
  for (int round = 0; round < 60; round++) {
    // Distinct lines: few (many repeats) or many (few repeats, big files).
    size_t distinct = round % 3 == 0 ? 3 + rng() % 4 : round % 3 == 1 ? 20 + rng() % 30 : 1500;
    size_t length = round % 3 == 2 ? 2000 + rng() % 2000 : rng() % 60;
    auto randomLine = [&]() {
      size_t k = rng() % distinct;
      return k == 0 ? std::string("\n") : "line " + std::to_string(k) + "\n";
    };
    std::vector<std::string> v1(length), v2;
    for (std::string& l : v1) l = randomLine();
    // The second version: v1 with random edits.
    v2 = v1;
    int edits = 1 + rng() % 12;
    for (int e = 0; e < edits; e++) {
      size_t at = v2.empty() ? 0 : rng() % v2.size();
      switch (rng() % 3) {
        case 0: v2.insert(v2.begin() + at, randomLine()); break;
        case 1: if (!v2.empty()) v2.erase(v2.begin() + at); break;
        default: if (!v2.empty()) v2[at] = randomLine(); break;
      }
    }
    FixtureSpec s;
    s.Versions.push_back(Version(1, v1));
    s.Versions.push_back(Version(2, v2));
    s.LineOrder = round % 2 ? FixtureOrder::Shuffled : FixtureOrder::Natural;
    s.Seed = static_cast<uint32_t>(round + 1);
    Archive(s);
    // The working copy: v2 edited again, with lines no version holds.
    std::vector<std::string> work = v2;
    for (int e = 0; e < edits; e++) {
      size_t at = work.empty() ? 0 : rng() % work.size();
      if (rng() % 2) work.insert(work.begin() + at, "new " + std::to_string(e) + "\n");
      else if (!work.empty()) work[at] = randomLine();
    }
    std::string text;
    for (const std::string& l : work) text += l;
    Work(text);
    RunResult r = Run({"FOO.C"});
    ASSERT_EQ(CheckListing(r.out, "=== FOO.C < current > last ===\n", work, v2), "")
        << "round " << round << "\n" << r.out;
    ASSERT_EQ(r.err, "");
    r = Run({"/r2", "/r1", "FOO.C"});
    ASSERT_EQ(CheckListing(r.out, "=== FOO.C < /R2 > /R1 ===\n", v2, v1), "")
        << "round " << round << "\n" << r.out;
  }
}

// A line address outside the 256 chains of the line area: 600 when the
// pairs are sought, after the header; the highest address inside them is no
// such error.
TEST_F(VldiffDamageTest, AddressesOutsideTheChains) {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"a\n", "b\n", "c\n"}));
  s.Versions.push_back(Version(2, {"a\n", "b\n", "d\n"}));
  s.Versions.back().OwnTable = true;
  Archive(s);
  FixtureArchive a = Load();
  const std::string sound = ReadFileBytes(VcfPath());
  size_t table = 0;
  for (const FixtureTable& t : a.Tables) {
    if (t.Offset == a.Versions[1].Hdr.lAddrHdr) table = t.Offset;
  }
  ASSERT_NE(table, 0u);
  const uint32_t start = a.Hdr.lLinesStart;
  const uint32_t range = VcfRangePerChain(&a.Hdr);
  // The third address of version 2's table set to addr, the closing
  // checksum kept right.
  auto withAddress = [&](uint32_t addr) {
    std::string f = sound;
    size_t at = table + ADDR_HDR_SIZE + 2 * LINE_ADDR_SIZE;
    uint8_t closing = static_cast<uint8_t>(f[table + ADDR_HDR_SIZE + 3 * LINE_ADDR_SIZE]);
    for (size_t k = 0; k < 3; k++) {
      uint8_t old = static_cast<uint8_t>(f[at + k]);
      uint8_t now = static_cast<uint8_t>(addr >> (8 * k));
      f[at + k] = static_cast<char>(now);
      closing = static_cast<uint8_t>(closing + old - now);
    }
    f[table + ADDR_HDR_SIZE + 3 * LINE_ADDR_SIZE] = static_cast<char>(closing);
    return f;
  };
  Work("a\nb\nX\n");
  const uint32_t bad[] = {start - 1, start + CHAIN_COUNT * range, 0xFFFFFF};
  for (uint32_t addr : bad) {
    WriteFileBytes(VcfPath(), withAddress(addr));
    RunResult r = Run({"FOO.C"});
    EXPECT_EQ(r.out, "=== FOO.C < current > last ===\n") << addr;
    EXPECT_EQ(r.err, "0600: Calculated chain idx is invalid\n") << addr;
    r = Run({"/r1", "/r2", "FOO.C"});
    EXPECT_EQ(r.out, "=== FOO.C < /R1 > /R2 ===\n") << addr;
    EXPECT_EQ(r.err, "0600: Calculated chain idx is invalid\n") << addr;
  }
  // The last address of the last chain is inside: the pairs are found, and
  // the line there is read when it is printed.
  WriteFileBytes(VcfPath(), withAddress(a.Lines[2].Offset));
  RunResult r = Run({"/r1", "/r2", "FOO.C"});
  EXPECT_EQ(r.out, "=== FOO.C versions identical ===\n");
  WriteFileBytes(VcfPath(), withAddress(start + CHAIN_COUNT * range - 1));
  r = Run({"/r1", "/r2", "FOO.C"});
  const std::string head = "=== FOO.C < /R1 > /R2 ===\n--- < 3 --- > 3 ---\n< c\n--\n";
  EXPECT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
  EXPECT_EQ(r.err.find("0600"), std::string::npos) << r.err;
}

// Line counts are 16-bit: a working copy of 65535 lines is compared, one
// of 65536 lines is reported as too large and the run goes on.
TEST_F(VldiffTest, LongestWorkingCopy) {
  FixtureSpec s;
  s.Versions.push_back(Version(1, std::vector<std::string>(65535, "a\n")));
  Archive(s);
  std::string text;
  for (int k = 0; k < 65535; k++) text += "a\n";
  Work(text);
  RunResult r = Run({"FOO.C"});
  EXPECT_EQ(r.out, "=== FOO.C versions identical ===\n");
  EXPECT_EQ(r.err, "");
  Work(text + "a\n");
  r = Run({"FOO.C"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "0200: Source file FOO.C is too large\n");
  EXPECT_EQ(r.exitCode, 0);
}

// Working copies of megabytes are held in one area sized from the file;
// one with many more lines than the stored version outgrows it. Both give
// the plain listing.
TEST_F(VldiffTest, LargeWorkingCopies) {
  std::vector<std::string> lines;
  for (int k = 0; k < 40000; k++) {
    lines.push_back("    value_" + std::to_string(k) + " = offset(count, " + std::to_string(k % 97) + ");\n");
  }
  FixtureSpec s;
  s.Versions.push_back(Version(1, lines));
  Archive(s);
  std::string text;
  for (const std::string& l : lines) text += l;
  Work(text);
  RunResult r = Run({"FOO.C"});
  EXPECT_EQ(r.out, "=== FOO.C versions identical ===\n");
  std::string changed = text;
  changed.replace(changed.find("value_20000 "), 11, "value_x");
  Work(changed);
  r = Run({"FOO.C"});
  EXPECT_EQ(r.out, "=== FOO.C < current > last ===\n--- < 20001 --- > 20001 ---\n"
                   "< " + std::string("    value_x = offset(count, ") + std::to_string(20000 % 97) +
                   ");\n--\n> " + lines[20000]);
  EXPECT_EQ(r.err, "");

  FixtureSpec few;
  few.Versions.push_back(Version(1, {"x0000000\n", "x0000001\n"}));
  Archive(few);
  std::string many, want = "=== FOO.C < current > last ===\n--- < 3 --- > 3 ---\n";
  for (int k = 0; k < 65000; k++) {
    char line[16];
    snprintf(line, sizeof line, "x%07d\n", k);
    many += line;
    if (k >= 2) want += std::string("< ") + line;
  }
  Work(many);
  r = Run({"FOO.C"});
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
}

// The listing a chain of runs gives, formatted as the tool prints it.
static std::string ListingOf(const std::vector<std::string>& a, const std::vector<std::string>& b,
                             const std::vector<LiteralRun>& runs) {
  std::string out = "=== FOO.C < current > last ===\n";
  size_t nextA = 0, nextB = 0;
  for (size_t k = 0; k <= runs.size(); k++) {
    size_t ra = k < runs.size() ? runs[k].i : a.size();
    size_t rb = k < runs.size() ? runs[k].j : b.size();
    size_t len = k < runs.size() ? runs[k].length : 0;
    if (ra != nextA || rb != nextB) {
      out += "--- < " + std::to_string(nextA + 1) + " --- > " + std::to_string(nextB + 1) + " ---\n";
      for (size_t q = nextA; q < ra; q++) out += "< " + a[q];
      if (ra > nextA && rb > nextB) out += "--\n";
      for (size_t q = nextB; q < rb; q++) out += "> " + b[q];
    }
    nextA = ra + len;
    nextB = rb + len;
  }
  return out;
}

// Texts of a few thousand lines made of ten distinct lines, each coming
// hundreds of times: unrelated, and one an edited copy of the other. The
// listing is exactly the one the engine's chain gives when it is fed every
// equal pair one by one, and its common part is a longest one.
TEST_F(VldiffRandomTest, TenDistinctLinesGiveTheEnginesListing) {
  std::mt19937 rng(10);
  auto row = [&]() { return "row " + std::to_string(rng() % 10) + " of the table\n"; };
  for (bool related : {false, true}) {
    std::vector<std::string> stored(6000), work;
    for (std::string& l : stored) l = row();
    if (related) {
      work = stored;
      for (int e = 0; e < 40; e++) {
        size_t at = rng() % work.size();
        if (rng() % 2) work.insert(work.begin() + at, row());
        else work.erase(work.begin() + at);
      }
    } else {
      work.resize(6200);
      for (std::string& l : work) l = row();
    }
    FixtureSpec s;
    s.Versions.push_back(Version(1, stored));
    s.LineOrder = FixtureOrder::Shuffled;
    Archive(s);
    std::string text;
    for (const std::string& l : work) text += l;
    Work(text);
    DiffInit();
    for (size_t i = 0; i < work.size(); i++) {
      for (size_t j = 0; j < stored.size(); j++) {
        if (work[i] == stored[j]) {
          ASSERT_EQ(DiffAddMatch(static_cast<uint16_t>(i), static_cast<uint16_t>(j)), 1);
        }
      }
    }
    DiffSelect();
    std::vector<LiteralRun> runs;
    LiteralRun r;
    while (DiffNextRun(&r.i, &r.j, &r.length)) runs.push_back(r);
    DiffFree();
    RunResult got = Run({"FOO.C"});
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, ListingOf(work, stored, runs)) << (related ? "related" : "unrelated");
    EXPECT_EQ(CheckListing(got.out, "=== FOO.C < current > last ===\n", work, stored), "");
  }
}
