// vldel on inconsistent and damaged archives: each test builds a sound file,
// manufactures one specific fault in place (repairing the checksums so that
// only the fault itself is wrong), and requires the exact message, exit code
// 1, an unchanged version control file and no work file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/del/tests/deltest.h"

using namespace deltest;

namespace {

const std::string kCorrupt = "0803: VLVCS\\FOO.C_V is corrupt\n";

// Three versions, each with its own table; "shared" is used by all three,
// "only2" by version 2 alone, which lists "twice" two times.
FixtureSpec Three() {
  FixtureSpec s;
  s.Versions.push_back(Version(1, {"shared\r\n", "only1\r\n"}));
  s.Versions.push_back(Version(2, {"shared\r\n", "only2\r\n", "twice\r\n", "twice\r\n"}));
  s.Versions.push_back(Version(3, {"shared\r\n", "only3\r\n"}));
  return s;
}

const FixtureTable& TableOf(const FixtureArchive& a, uint16_t rev) {
  for (const FixtureVersionRec& v : a.Versions)
    if (v.Hdr.Revision == rev)
      for (const FixtureTable& t : a.Tables)
        if (t.Offset == v.Hdr.lAddrHdr) return t;
  ADD_FAILURE() << "no table for revision " << rev;
  return a.Tables.front();
}

const FixtureLine& LineOf(const FixtureArchive& a, const std::string& text) {
  for (const FixtureLine& l : a.Lines)
    if (l.Data.find(text) != std::string::npos) return l;
  ADD_FAILURE() << "no line " << text;
  return a.Lines.front();
}

void SetUseCount(std::string* b, const FixtureTable& t, uint16_t n) {
  FixturePut16(b, t.Offset + 10, n);
  FixtureFixRecord(b, t.Offset, ADDR_HDR_SIZE);
}

void SetLineUses(std::string* b, const FixtureLine& l, uint32_t n) {
  FixturePut32(b, l.Offset, n);
  FixtureFixRecord(b, l.Offset, LINE_HDR_SIZE);
}

struct FaultCase {
  const char* Name;
  std::function<void(const FixtureArchive&, std::string*)> Damage;
  std::vector<std::string> Args;
  std::string Out;  // after "deleting from FOO.C\n"
  std::string Err;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

class DelRefuses : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DelRefuses, LeavesTheFileUnchanged) {
  const FaultCase& c = GetParam();
  TempDir dir;
  std::string path = Build(dir, Three());
  FixtureArchive a = Load(path);
  std::string bytes = ReadFileBytes(path);
  c.Damage(a, &bytes);
  Overwrite(path, bytes);

  RunResult r = RunDel(dir, c.Args);
  EXPECT_EQ(r.out, "deleting from FOO.C\n" + c.Out);
  EXPECT_EQ(r.err, c.Err);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_FALSE(Exists(dir.file("VLVCS/$VLVCS.WK")));
  EXPECT_FALSE(Exists(dir.file("VLVCS/$VLVCS.TMP")));
}

const FaultCase kFaults[] = {
    // The removed version's table claims no users; the first table takes
    // the use so the counts still add up.
    {"TableUseCountTooLow",
     [](const FixtureArchive& a, std::string* b) {
       SetUseCount(b, TableOf(a, 1), 2);
       SetUseCount(b, TableOf(a, 2), 0);
     },
     {"/r2", "FOO.C"}, "", kCorrupt},
    // A line of the removed version with fewer uses than its entries.
    {"LineUseCountZero",
     [](const FixtureArchive& a, std::string* b) { SetLineUses(b, LineOf(a, "only2"), 0); },
     {"/r2", "FOO.C"}, "", kCorrupt},
    {"LineListedTwiceCountedOnce",
     [](const FixtureArchive& a, std::string* b) { SetLineUses(b, LineOf(a, "twice"), 1); },
     {"/r2", "FOO.C"}, "", kCorrupt},
    // The shared line would be dropped although versions 1 and 3 keep it.
    {"KeptAddressAtDroppedLine",
     [](const FixtureArchive& a, std::string* b) { SetLineUses(b, LineOf(a, "shared"), 1); },
     {"/r2", "FOO.C"}, "", kCorrupt},
    // Version 1 points at version 3's table, whose UseCount says 1: the
    // table would go while version 1 still needs it.
    {"KeptVersionAtDroppedTable",
     [](const FixtureArchive& a, std::string* b) {
       const FixtureVersionRec& v1 = a.Versions[0];
       VersionHdr h = v1.Hdr;
       h.lAddrHdr = TableOf(a, 3).Offset;
       uint8_t raw[VERSION_HDR_SIZE];
       VersionHdrEncode(&h, raw);
       b->replace(v1.Offset, VERSION_HDR_SIZE, reinterpret_cast<char*>(raw), VERSION_HDR_SIZE);
       FixtureFixRecord(b, v1.Offset, VERSION_HDR_SIZE);
     },
     {"FOO.C"}, "", kCorrupt},
    // A removed table entry in the middle of a record.
    {"RemovedEntryNotAtARecord",
     [](const FixtureArchive& a, std::string* b) {
       const FixtureTable& t = TableOf(a, 3);
       FixturePut24(b, t.Offset + 14 + 3, LineOf(a, "only1").Offset + 1);
       FixtureFixTable(b, t);
     },
     {"FOO.C"}, "Line Header corrupt\n", kCorrupt},
    // Damage found only by the copying pass: a kept line's data.
    {"KeptLineDataDamaged",
     [](const FixtureArchive& a, std::string* b) {
       (*b)[LineOf(a, "only1").Offset + 7] ^= 0x01;
     },
     {"FOO.C"}, "Line is corrupt\n", kCorrupt},
    // And a kept table's address checksum.
    {"KeptTableChecksum",
     [](const FixtureArchive& a, std::string* b) {
       const FixtureTable& t = TableOf(a, 1);
       (*b)[t.Offset + 14 + 3 * t.Hdr.AddrCount] ^= 0x01;
     },
     {"FOO.C"}, "Line addresses are corrupt\n", kCorrupt},
    {"RemovedTableChecksum",
     [](const FixtureArchive& a, std::string* b) {
       const FixtureTable& t = TableOf(a, 3);
       (*b)[t.Offset + 14 + 3 * t.Hdr.AddrCount] ^= 0x01;
     },
     {"FOO.C"}, "Line addresses are corrupt\n", kCorrupt},
    {"VersionHeaderDamaged",
     [](const FixtureArchive& a, std::string* b) { (*b)[a.Versions[1].Offset + 2] ^= 0x01; },
     {"FOO.C"}, "", kCorrupt},
    {"TruncatedLineArea",
     [](const FixtureArchive& a, std::string* b) { b->resize(a.Lines.back().Offset + 3); },
     {"/r1", "FOO.C"}, "", "0804: Read error on VLVCS\\FOO.C_V\n"},
};

INSTANTIATE_TEST_SUITE_P(Del, DelRefuses, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return i.param.Name; });

// Files whose header does not describe where their parts lie: the gap field
// against the real gap between the last table and the line area, and
// lFileSize against the end of the line records and the file's length.
// Every record checksum holds. Rewriting such a file by its header's numbers
// would give a file no reader can use, so vldel refuses it with 803 and
// leaves it as it was. Faults the header alone shows are found before the
// work file is made: then a work file that cannot be created changes
// nothing (Early). vlcheck reports every one of these files too, so that no
// file it passes is one a rewriting tool refuses.
struct LayoutCase {
  const char* Name;
  std::function<void(const FixtureArchive&, std::string*)> Damage;
  bool Early;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.Name; }

void SetHdr32(std::string* b, uint32_t off, uint32_t v) {
  FixturePut32(b, off, v);
  FixtureFixFileHdr(b);
}

const uint32_t kGapField = 20, kLineCountField = 16, kFileSizeField = 28;

class DelRefusesLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DelRefusesLayout, LeavesTheFileUnchanged) {
  const LayoutCase& c = GetParam();
  TempDir dir;
  FixtureSpec spec = Three();
  spec.Labels = {{2, "TWO"}};
  spec.GapSize = 10;
  spec.GapByte = 0xAB;
  std::string path = Build(dir, spec);
  FixtureArchive a = Load(path);
  ASSERT_EQ(a.Hdr.lLinesStart, a.TablesEnd + 10);
  std::string bytes = ReadFileBytes(path);
  c.Damage(a, &bytes);
  Overwrite(path, bytes);
  ASSERT_EQ(RunCheck(dir, {"FOO.C"}).exitCode, 1);

  std::vector<std::map<std::string, std::string>> envs = {{}};
  if (c.Early) envs.push_back({{"VLTEST_FAIL_WRITE", "1+"}});
  for (const auto& env : envs) {
    SCOPED_TRACE(env.empty() ? "plain" : "work file cannot be made");
    RunResult r = RunDel(dir, {"/r2", "FOO.C"}, env);
    EXPECT_EQ(r.out, "deleting from FOO.C\n");
    EXPECT_EQ(r.err, kCorrupt);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(path), bytes);
    EXPECT_FALSE(Exists(dir.file("VLVCS/$VLVCS.WK")));
    EXPECT_FALSE(Exists(dir.file("VLVCS/$VLVCS.TMP")));
  }
  RunResult check = RunCheck(dir, {"FOO.C"});
  EXPECT_EQ(check.exitCode, 1) << check.out << check.err;
}

const LayoutCase kLayouts[] = {
    // The real gap is 10 bytes.
    {"GapFieldZero", [](const FixtureArchive&, std::string* b) { SetHdr32(b, kGapField, 0); },
     true},
    {"GapFieldTooSmall", [](const FixtureArchive&, std::string* b) { SetHdr32(b, kGapField, 9); },
     true},
    {"GapFieldTooLarge",
     [](const FixtureArchive&, std::string* b) { SetHdr32(b, kGapField, 20); }, true},
    {"GapFieldPastTheLineArea",
     [](const FixtureArchive&, std::string* b) { SetHdr32(b, kGapField, 0xFFFFFFF0u); }, true},
    // Bytes after lFileSize, and lFileSize inside the last record.
    {"BytesAfterTheFileSize",
     [](const FixtureArchive&, std::string* b) { b->append("stray", 5); }, true},
    {"FileSizeInsideTheLastRecord",
     [](const FixtureArchive& a, std::string* b) {
       SetHdr32(b, kFileSizeField, a.Hdr.lFileSize - 3);
     },
     true},
    // The records end before lFileSize: stray bytes after them counted in
    // lFileSize, lFileSize past the file's end, one record not counted.
    {"StrayBytesAfterTheRecords",
     [](const FixtureArchive& a, std::string* b) {
       b->append("stray", 5);
       SetHdr32(b, kFileSizeField, a.Hdr.lFileSize + 5);
     },
     false},
    {"FileSizePastTheEnd",
     [](const FixtureArchive& a, std::string* b) {
       SetHdr32(b, kFileSizeField, a.Hdr.lFileSize + 57);
     },
     false},
    {"LineCountTooLow",
     [](const FixtureArchive& a, std::string* b) {
       SetHdr32(b, kLineCountField, a.Hdr.lLineCount - 1);
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Del, DelRefusesLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) { return i.param.Name; });

// The same sound file with a real gap and its gap field right is rewritten.
TEST(DelFault, RealGapWithTheRightFieldIsClosed) {
  TempDir dir;
  FixtureSpec spec = Three();
  spec.GapSize = 10;
  spec.GapByte = 0xAB;
  std::string path = Build(dir, spec);
  FixtureArchive before = Load(path);
  RunResult r = RunDel(dir, {"/r2", "FOO.C"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectDeleted(before, path, 2);
  EXPECT_EQ(RunCheck(dir, {"FOO.C"}).exitCode, 0);
}

// An address outside the line area, below and above it; an earlier entry
// is met before the table's closing byte is judged.
TEST(DelFault, AddressOutsideTheLineArea) {
  for (int run = 0; run < 4; run++) {
    bool below = run % 2 == 0;
    bool fixSum = run < 2;
    TempDir dir;
    std::string path = Build(dir, Three());
    FixtureArchive a = Load(path);
    std::string bytes = ReadFileBytes(path);
    const FixtureTable& t = TableOf(a, 3);
    uint32_t start = a.Hdr.lLinesStart;
    uint32_t range = (a.Hdr.lFileSize - start + 255) / 256;
    uint32_t addr = below ? 16 : start + 256 * range + 5;
    FixturePut24(&bytes, t.Offset + 14, addr);
    if (fixSum) FixtureFixTable(&bytes, t);
    Overwrite(path, bytes);

    RunResult r = RunDel(dir, {"FOO.C"});
    int idx = (int)((addr - start) / range);
    EXPECT_EQ(r.out, "deleting from FOO.C\nChainIdx = " + std::to_string(idx) +
                         " lAddr = " + std::to_string(addr) + " LinesStart = " +
                         std::to_string(start) + " RangePerChain = " + std::to_string(range) +
                         "\n");
    EXPECT_EQ(r.err, "0600: Calculated chain idx is invalid\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(path), bytes);
  }
}

// A run over thousands of failing files keeps no handle open: with a
// handful of descriptors allowed, every file still gets its own message.
TEST(DelFault, FailingFilesLeaveNothingBehind) {
  TempDir dir;
  FixtureSpec labelled = Three();
  labelled.Labels = {{2, "GONE"}};
  std::string bad = Build(dir, labelled, "BAD.C_V");
  FixtureArchive a = Load(bad);
  std::string bytes = ReadFileBytes(bad);
  SetLineUses(&bytes, LineOf(a, "only2"), 0);  // fails while marking
  Overwrite(bad, bytes);
  labelled = Three();
  labelled.Labels = {{2, "GONE"}};
  std::string late = Build(dir, labelled, "LATE.C_V");
  a = Load(late);
  bytes = ReadFileBytes(late);
  SetLineUses(&bytes, LineOf(a, "shared"), 1);  // fails while copying
  Overwrite(late, bytes);
  Build(dir, Three(), "FOO.C_V");  // has no label GONE

  std::vector<std::string> args = {"-c", "ulimit -n 12 && exec \"$0\" \"$@\"", VLDEL_PATH,
                                   "/vGONE"};
  std::string out, err;
  const int rounds = 1000;
  for (int i = 0; i < rounds; i++) {
    for (const char* name : {"FOO.C", "BAD.C", "LATE.C"}) {
      args.push_back(name);
      out += std::string("deleting from ") + name + "\n";
    }
    err += "0101: Version GONE not found for FOO.C\n";
    err += "0803: VLVCS\\BAD.C_V is corrupt\n";
    err += "0803: VLVCS\\LATE.C_V is corrupt\n";
  }
  RunOptions o;
  o.cwd = dir.path();
  RunResult r = RunProgram("/bin/sh", args, o);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(Exists(dir.file("VLVCS/$VLVCS.WK")));
}

}  // namespace
