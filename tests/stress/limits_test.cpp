// The utilities at their limits: long runs over many names, working copies
// at the 16-bit line count, archives whose line records reach the 24-bit
// address limit.
//
// A run over 10,000 names (most without archives, read through a list) must
// keep its memory and open files constant: each run has RLIMIT_NOFILE 32,
// so one descriptor kept per file would make later files fail, and (outside
// sanitizer builds) a small RLIMIT_AS; the kernel's peak resident size of a
// 10,000-name run is compared with that of a 100-name run. Every output is
// compared in full. A working copy of 65,535 lines is compared, one line more
// is refused with 200. An archive whose last line record starts a few bytes
// below 16 MiB is checked and compared in full; a rewrite that would move
// that record past the limit is refused (901) and leaves the archive as it
// was, rewrites that move it down are done, and an archive whose line area
// sits behind a gap just below the limit is rewritten without the gap.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "lib/store/compress.h"
#include "lib/store/vcf.h"
#include "tests/fixture/fixture.h"
#include "tests/stress/spawn.h"
#include "tests/stress/stressfiles.h"
#include "tests/support/runprog.h"

namespace {

typedef std::vector<std::pair<uint16_t, std::string>> Labels;

std::string Held(const std::string& source) {
  return "0800: Cannot open Vorland file VLVCS\\" + source + "_V\n";
}

// ---------------------------------------------------------------------------
// Many names.

enum class Tool { Check, Diff, Label, Del };

struct ManyNamesCase {
  const char* name;
  Tool tool;
};

void PrintTo(const ManyNamesCase& c, std::ostream* os) { *os << c.name; }

std::string NameOf(int i) {
  char buf[16];
  snprintf(buf, sizeof buf, "N%05d.C", i);
  return buf;
}

bool HasArchive(int i) { return i % 200 == 0; }

// The outputs of one run over `count` names through the list NAMES.LST.
struct ManyNamesRun {
  SpawnResult result;
  std::string expectedOut, expectedErr;
  int expectedExit = 0;
};

class StressManyNames : public ::testing::TestWithParam<ManyNamesCase> {
 protected:
  // Builds the directory for `count` names: an archive (and an unchanged
  // working copy) for every 200th name, and the list NAMES.LST both as a
  // plain file and, with two versions, in version control.
  void Build(TempDir* dir, int count) {
    std::string names;
    for (int i = 0; i < count; i++) {
      names += NameOf(i) + (i % 20 == 19 || i + 1 == count ? "\r\n" : " ");
      if (!HasArchive(i)) continue;
      FixtureSpec spec = StressSpec(NameOf(i));
      ASSERT_TRUE(WriteArchive(dir->path(), spec));
      std::string copy;
      for (const std::string& l : spec.Versions.back().Lines) copy += l;
      WriteFileBytes(dir->file(NameOf(i)), copy);
    }
    WriteFileBytes(dir->file("NAMES.LST"), names);
    FixtureSpec list;
    list.SourceName = "NAMES.LST";
    FixtureVersion v = StressVersion(1, {});
    for (size_t at = 0; at < names.size();) {
      size_t end = names.find("\r\n", at) + 2;
      v.Lines.push_back(names.substr(at, end - at));
      at = end;
    }
    list.Versions.push_back(v);
    v.Revision = 2;
    v.ParentRevision = 1;
    list.Versions.push_back(v);
    ASSERT_TRUE(WriteArchive(dir->path(), list));
  }

  ManyNamesRun RunOver(TempDir* dir, int count) {
    ManyNamesRun run;
    Build(dir, count);
    if (::testing::Test::HasFatalFailure()) return run;
    const Tool tool = GetParam().tool;
    const char* program = nullptr;
    std::vector<std::string> args;
    switch (tool) {
      case Tool::Check: program = VLCHECK_PATH; break;
      case Tool::Diff: program = VLDIFF_PATH; break;
      case Tool::Label: program = VLLABEL_PATH; args.push_back("/aREL"); break;
      case Tool::Del: program = VLDEL_PATH; break;
    }
    args.push_back("@NAMES.LST");
    int missing = 0;
    std::vector<std::string> sources{"NAMES.LST"};
    for (int i = 0; i < count; i++) sources.push_back(NameOf(i));
    for (size_t k = 0; k < sources.size(); k++) {
      const std::string& s = sources[k];
      bool archive = k == 0 || HasArchive(int(k) - 1);
      if (!archive) {
        missing++;
        run.expectedErr += Held(s);
      }
      switch (tool) {
        case Tool::Check:
          if (!archive) run.expectedOut += "checking " + s + " \n";
          else run.expectedOut += "checking " + s + (k == 0 ? " ..... - .. OK\n" : " ..... - ... OK\n");
          break;
        case Tool::Diff:
          if (archive) run.expectedOut += "=== " + s + " versions identical ===\n";
          break;
        case Tool::Label: run.expectedOut += "Modifying " + s + "\n"; break;
        case Tool::Del: run.expectedOut += "deleting from " + s + "\n"; break;
      }
    }
    if (tool == Tool::Check) {
      run.expectedOut += std::to_string(missing) + (missing > 1 ? " errors" : " error") +
                         " detected\n";
    }
    run.expectedExit = tool == Tool::Diff || missing == 0 ? 0 : 1;

    SpawnOptions o;
    o.cwd = dir->path();
    o.openFiles = 32;
#ifndef STRESS_SANITIZED
    // Sanitizer builds reserve huge address ranges, keep freed memory in
    // quarantine, and their leak check refuses to run under ptrace.
    o.addressSpace = 64L << 20;
    o.peakAtExit = true;
#endif
    run.result = Spawn(program, args, o);
    return run;
  }

  // The archives after the run hold exactly what the tool was to leave.
  void CheckArchives(TempDir* dir, int count) {
    const Tool tool = GetParam().tool;
    for (int i = 0; i < count; i += 200) {
      FixtureSpec spec = StressSpec(NameOf(i));
      std::vector<uint16_t> revisions{1, 2, 3};
      Labels labels{{1, "REL1"}};
      if (tool == Tool::Label) labels.push_back({3, "REL"});
      if (tool == Tool::Del) revisions.pop_back();
      for (const std::string& p :
           ArchiveProblems(ArchivePath(dir->path(), NameOf(i)), spec, revisions, labels))
        ADD_FAILURE() << NameOf(i) << ": " << p;
    }
  }
};

TEST_P(StressManyNames, StressConstantMemoryAndFiles) {
  TempDir small, large;
  ManyNamesRun few = RunOver(&small, 100);
  ASSERT_FALSE(HasFatalFailure());
  ManyNamesRun many = RunOver(&large, 10000);
  ASSERT_FALSE(HasFatalFailure());
  for (ManyNamesRun* run : {&few, &many}) {
    EXPECT_FALSE(run->result.timedOut);
    EXPECT_EQ(run->result.exitCode, run->expectedExit);
    // Compared whole: a file that failed for want of a descriptor or of
    // memory would show as a different line.
    EXPECT_TRUE(run->result.out == run->expectedOut) << Describe(run->result);
    EXPECT_TRUE(run->result.err == run->expectedErr) << Describe(run->result);
  }
  CheckArchives(&small, 100);
  CheckArchives(&large, 10000);
  std::printf("peak resident size (%s): %ld KiB for 100 names, %ld KiB for 10000 names\n",
              many.result.peakOwn ? "VmHWM at exit" : "wait4, with the forked test process",
              few.result.maxRssKb, many.result.maxRssKb);
#ifndef STRESS_SANITIZED
  ASSERT_TRUE(few.result.peakOwn && many.result.peakOwn) << "no peak at exit (ptrace)";
  // The list itself (90 KB of names, retrieved whole) is held while it is
  // read; 50 more archives and 9,900 more names must not add much to that.
  EXPECT_LE(many.result.maxRssKb, few.result.maxRssKb + 512);
#endif
}

INSTANTIATE_TEST_SUITE_P(Stress, StressManyNames,
                         ::testing::Values(ManyNamesCase{"vlcheck", Tool::Check},
                                           ManyNamesCase{"vldiff", Tool::Diff},
                                           ManyNamesCase{"vllabel", Tool::Label},
                                           ManyNamesCase{"vldel", Tool::Del}),
                         [](const ::testing::TestParamInfo<ManyNamesCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Line count of a working copy.

std::string NumberedLine(int i) {
  char buf[32];
  snprintf(buf, sizeof buf, "line %05d\r\n", i);
  return buf;
}

class StressLimits : public ::testing::Test {
 protected:
  SpawnResult Run(const char* program, const std::vector<std::string>& args) {
    SpawnOptions o;
    o.cwd = dir_.path();
    return Spawn(program, args, o);
  }
  TempDir dir_;
};

TEST_F(StressLimits, StressWorkingCopyLineCount) {
  FixtureSpec spec;
  spec.SourceName = "FOO.C";
  FixtureVersion v = StressVersion(1, {});
  std::string text;
  for (int i = 1; i <= 65535; i++) {
    v.Lines.push_back(NumberedLine(i));
    text += v.Lines.back();
  }
  spec.Versions.push_back(v);
  ASSERT_TRUE(WriteArchive(dir_.path(), spec));

  std::string changed = text;
  size_t at = changed.find(NumberedLine(40000));
  changed.replace(at, NumberedLine(40000).size(), "changed\r\n");
  struct Case {
    const char* what;
    std::string copy;
    std::string out, err;
  } cases[] = {
      {"65535 lines, unchanged", text, "=== FOO.C versions identical ===\n", ""},
      {"65535 lines, one changed", changed,
       "=== FOO.C < current > last ===\n--- < 40000 --- > 40000 ---\n< changed\r\n--\n> " +
           NumberedLine(40000),
       ""},
      {"65536 lines", text + "one more\r\n", "", "0200: Source file FOO.C is too large\n"},
      {"65536 lines, the last without a line end", text + "x", "",
       "0200: Source file FOO.C is too large\n"},
      {"70000 lines", text + std::string(4465, '\n'), "",
       "0200: Source file FOO.C is too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dir_.file("FOO.C"), c.copy);
    SpawnResult r = Run(VLDIFF_PATH, {"FOO.C"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, 0);
  }

  // The archive with a version of 65535 lines is checked and rewritten.
  SpawnResult r = Run(VLCHECK_PATH, {"FOO.C"});
  EXPECT_EQ(r.out, "checking FOO.C ..... - . OK\nNo errors detected\n");
  EXPECT_EQ(r.exitCode, 0);
  r = Run(VLLABEL_PATH, {"/aREL", "FOO.C"});
  EXPECT_EQ(r.out, "Modifying FOO.C\n");
  EXPECT_EQ(r.err, "");
  for (const std::string& p : ArchiveProblems(ArchivePath(dir_.path(), "FOO.C"), spec, {1},
                                              {{1, "REL"}}))
    ADD_FAILURE() << p;
}

// ---------------------------------------------------------------------------
// 24-bit line addresses.

// A line of 253 bytes of 128 or more, no three alike in a row, made unique
// by i, and a line end; each byte codes to two, the line end to one.
std::string WideLine(int i) {
  std::string s;
  s += char(0xFF);
  s += char(0x80 + (i / 124 / 124) % 124);
  s += char(0xFE);
  s += char(0x80 + (i / 124) % 124);
  s += char(0xFD);
  s += char(0x80 + i % 124);
  for (int k = 0; s.size() < 253; k++) s += char(0x80 + k % 100);
  return s + "\r\n";
}

uint16_t CodedLength(const std::string& line) {
  KeywordValues kv{};
  uint8_t out[CODED_LINE_MAX];
  return CompressLine(&kv, out, reinterpret_cast<const uint8_t*>(line.data()),
                      uint16_t(line.size()));
}

// An archive of two versions whose last line record (the one line of
// version 2) starts at `lastAt`: version 1 holds wide lines and one line of
// a chosen length that makes the offsets come out exactly. One label, REL1
// on revision 1.
FixtureSpec DenseSpec(uint32_t lastAt) {
  FixtureSpec spec;
  spec.SourceName = "FOO.C";
  spec.Labels = {{1, "REL1"}};
  const uint32_t wide = 8 + CodedLength(WideLine(0));
  // Header, one label, two version headers, table 2 with one address: 361
  // bytes, and table 1 with m addresses: 15 + 3m.
  uint32_t m = lastAt / (wide + 3) + 2;
  uint32_t fill = 0;
  for (;; m--) {
    int64_t rest = int64_t(lastAt) - 361 - 3 * int64_t(m) - int64_t(m - 1) * wide;
    if (rest >= 10 && rest <= int64_t(wide)) {
      fill = uint32_t(rest);
      break;
    }
  }
  FixtureVersion v1 = StressVersion(1, {});
  for (uint32_t i = 0; i + 1 < m; i++) v1.Lines.push_back(WideLine(int(i)));
  // fill - 8 coded bytes: high bytes code to two, a plain letter to one.
  uint32_t coded = fill - 8;
  std::string adjust;
  for (uint32_t k = 0; k < coded / 2; k++) adjust += char(k % 2 ? 0xF1 : 0xF2);
  if (coded % 2) adjust += "x";
  v1.Lines.push_back(adjust);
  spec.Versions.push_back(v1);
  spec.Versions.push_back(StressVersion(2, {"the end\r\n"}));
  return spec;
}

uint32_t LastLineAt(const std::string& path) {
  FixtureArchive a;
  if (FixtureLoad(path, &a) != 0 || a.Lines.empty()) return 0;
  return a.Lines.back().Offset;
}

TEST_F(StressLimits, StressLineRecordsAtAddressLimit) {
  for (int i : {1, 123, 124, 15375, 15376, 40000})
    ASSERT_EQ(CodedLength(WideLine(i)), CodedLength(WideLine(0))) << i;
  const uint32_t lastAt = LINE_ADDR_LIMIT - 12;
  FixtureSpec spec = DenseSpec(lastAt);
  ASSERT_TRUE(WriteArchive(dir_.path(), spec));
  const std::string path = ArchivePath(dir_.path(), "FOO.C");
  ASSERT_EQ(LastLineAt(path), lastAt);
  ASSERT_TRUE(FixtureVerify(path).empty());
  const std::string before = ReadFileBytes(path);
  ASSERT_GT(before.size(), size_t(LINE_ADDR_LIMIT));

  SpawnResult r = Run(VLCHECK_PATH, {"FOO.C"});
  EXPECT_EQ(r.out, "checking FOO.C ..... - .. OK\nNo errors detected\n");
  EXPECT_EQ(r.err, "");
  WriteFileBytes(dir_.file("FOO.C"), "the end\r\n");
  r = Run(VLDIFF_PATH, {"FOO.C"});
  EXPECT_EQ(r.out, "=== FOO.C versions identical ===\n");
  EXPECT_EQ(r.err, "");
  // Every line of version 1 is printed, the last one near the limit.
  std::string listing = "=== FOO.C < /R2 > /VREL1 ===\n--- < 1 --- > 1 ---\n< the end\r\n--\n";
  for (const std::string& l : spec.Versions[0].Lines) listing += "> " + l;
  r = Run(VLDIFF_PATH, {"/r2", "/vREL1", "FOO.C"});
  EXPECT_TRUE(r.out == listing) << r.out.size() << " bytes instead of " << listing.size();
  EXPECT_EQ(r.err, "");

  // One more label would move the last record 20 bytes past the limit: the
  // rewrite is refused and nothing changes.
  r = Run(VLLABEL_PATH, {"/aREL", "FOO.C"});
  EXPECT_EQ(r.out, "Modifying FOO.C\n");
  EXPECT_EQ(r.err, "0901: Cannot write to version control file VLVCS\\$VLVCS.WK\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(ReadFileBytes(path) == before);
  EXPECT_NE(access(dir_.file("VLVCS/$VLVCS.WK").c_str(), F_OK), 0);

  // Dropping the label moves everything down; then a label fits again,
  // exactly up to where the last record was; one more is refused again.
  r = Run(VLLABEL_PATH, {"/x", "/vREL1", "FOO.C"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(LastLineAt(path), lastAt - 20);
  for (const std::string& p : ArchiveProblems(path, spec, {1, 2}, {})) ADD_FAILURE() << p;
  r = Run(VLLABEL_PATH, {"/aREL", "FOO.C"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(LastLineAt(path), lastAt);
  r = Run(VLLABEL_PATH, {"/aREL2", "FOO.C"});
  EXPECT_EQ(r.err, "0901: Cannot write to version control file VLVCS\\$VLVCS.WK\n");
  for (const std::string& p : ArchiveProblems(path, spec, {1, 2}, {{2, "REL"}}))
    ADD_FAILURE() << p;

  // Deleting the newest version drops its header, its table and its line.
  r = Run(VLDEL_PATH, {"FOO.C"});
  EXPECT_EQ(r.out, "deleting from FOO.C\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  for (const std::string& p : ArchiveProblems(path, spec, {1}, {})) ADD_FAILURE() << p;
  r = Run(VLCHECK_PATH, {"FOO.C"});
  EXPECT_EQ(r.out, "checking FOO.C ..... - . OK\nNo errors detected\n");
}

// The line area sits behind a gap, its last record a few bytes below the
// limit; a rewrite drops the gap and moves everything down.
TEST_F(StressLimits, StressGapBelowAddressLimit) {
  FixtureSpec spec = StressSpec("FOO.C");
  const std::string path = ArchivePath(dir_.path(), "FOO.C");
  spec.GapSize = 0;
  ASSERT_TRUE(WriteArchive(dir_.path(), spec));
  FixtureArchive plain;
  ASSERT_EQ(FixtureLoad(path, &plain), 0);
  const uint32_t lastAt = LINE_ADDR_LIMIT - 9;
  spec.GapSize = lastAt - plain.Lines.back().Offset;
  spec.GapByte = 0xE5;
  chmod(path.c_str(), 0644);
  unlink(path.c_str());
  ASSERT_TRUE(WriteArchive(dir_.path(), spec));
  ASSERT_EQ(LastLineAt(path), lastAt);

  SpawnResult r = Run(VLCHECK_PATH, {"FOO.C"});
  EXPECT_EQ(r.out, "checking FOO.C ..... - ... OK\nNo errors detected\n");
  r = Run(VLLABEL_PATH, {"/aREL", "FOO.C"});
  EXPECT_EQ(r.out, "Modifying FOO.C\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(LastLineAt(path), plain.Lines.back().Offset + 20);
  for (const std::string& p : ArchiveProblems(path, spec, {1, 2, 3}, {{1, "REL1"}, {3, "REL"}}))
    ADD_FAILURE() << p;
}

}  // namespace
