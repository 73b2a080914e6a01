// The shared comparison of two stored versions: its records, written out as
// vldiff prints hunks, are the real program's output byte for byte, and its
// notes and failures are vldiff's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "lib/store/vcf.h"
#include "tests/fixture/fixture.h"
#include "tests/support/runprog.h"
#include "tools/diff/versiondiff.h"

namespace {

VersionSpec Revision(uint16_t rev) {
  VersionSpec s{};
  s.Flags = VS_BY_REVISION;
  s.Revision = rev;
  return s;
}

// The records as vldiff /ra /rb prints them for FOO.C.
std::string AsPrinted(const VersionComparison& c, uint16_t ra, uint16_t rb) {
  if (c.Missing) {
    return "=== FOO.C does not exist in revision " + std::to_string(c.Missing == 1 ? ra : rb) +
           " ===\n";
  }
  if (c.Identical) return "=== FOO.C versions identical ===\n";
  if (c.Different) return "=== FOO.C versions different ===\n";
  std::string out = "=== FOO.C < /R" + std::to_string(ra) + " > /R" + std::to_string(rb) + " ===\n";
  for (const VersionHunk& h : c.Hunks) {
    out += "--- < " + std::to_string(h.FirstA) + " --- > " + std::to_string(h.FirstB) + " ---\n";
    for (std::string_view l : h.Removed) out.append("< ").append(l);
    if (!h.Removed.empty() && !h.Added.empty()) out += "--\n";
    for (std::string_view l : h.Added) out.append("> ").append(l);
  }
  return out;
}

class VersionDiffTest : public ::testing::Test {
 protected:
  std::string VcfPath() const { return dir_.file("VLVCS/FOO.C_V"); }
  void Archive(const FixtureSpec& spec) {
    mkdir(dir_.file("VLVCS").c_str(), 0755);
    ASSERT_EQ(FixtureWrite(VcfPath(), spec), 0);
  }
  ErrorCode Compare(uint16_t ra, uint16_t rb, VersionComparison* c) {
    VcfHandle h;
    ErrorCode err = VcfOpen(VcfPath().c_str(), VCF_READ, &h);
    if (err) return err;
    KeywordValues values;
    BuildKeywordValues(&values, &h, nullptr, 0, 0);
    VersionSpec a = Revision(ra), b = Revision(rb);
    err = CompareStoredVersions(&h, &a, &b, &values, (h.Hdr.Flags & VCF_FLAG_BINARY) != 0, 0, c);
    VcfClose(&h);
    return err;
  }
  RunResult Vldiff(uint16_t ra, uint16_t rb) {
    RunOptions o;
    o.cwd = dir_.path();
    o.unsetEnv = {"VLUSERNAME"};
    return RunProgram(VLDIFF_PATH, {"/r" + std::to_string(ra), "/r" + std::to_string(rb), "FOO.C"},
                      o);
  }
  TempDir dir_;
};

// Versions made by random edits of a text rich in repeated lines (blank
// lines, braces), where the chain's tie-breaks decide the hunks; every
// ordered pair, a missing revision on either side and a version against
// itself.
TEST_F(VersionDiffTest, RecordsAreWhatVldiffPrints) {
  std::mt19937 rng(7);
  const std::vector<std::string> pool = {"{\n", "}\n", "\n", "  return 0;\n", "int x;\n",
                                         "x = 1;\n", "\xe9t\xe9 <&>\n", "y\r\n"};
  std::vector<std::string> text;
  for (int i = 0; i < 60; ++i) text.push_back(pool[rng() % pool.size()]);
  FixtureSpec spec;
  for (uint16_t rev = 1; rev <= 8; ++rev) {
    int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      size_t at = text.empty() ? 0 : rng() % text.size();
      switch (rng() % 3) {
        case 0: text.insert(text.begin() + long(at), pool[rng() % pool.size()]); break;
        case 1: if (!text.empty()) text.erase(text.begin() + long(at)); break;
        default: if (!text.empty()) text[at] = "line " + std::to_string(rng() % 5) + "\n";
      }
    }
    if (rev == 8) text.back().pop_back();  // no line end at the end
    spec.Versions.push_back(FixtureMakeVersion(rev, text));
  }
  Archive(spec);
  std::vector<std::pair<uint16_t, uint16_t>> pairs = {{3, 3}, {2, 9}, {9, 2}};
  for (uint16_t a = 1; a <= 8; ++a) {
    for (uint16_t b = 1; b <= 8; ++b) {
      if (a != b) pairs.push_back({a, b});
    }
  }
  for (const auto& p : pairs) {
    VersionComparison c;
    ErrorCode err = Compare(p.first, p.second, &c);
    EXPECT_EQ(err == 0, c.Missing == 0) << p.first << " " << p.second;
    RunResult r = Vldiff(p.first, p.second);
    EXPECT_EQ(AsPrinted(c, p.first, p.second), r.out) << p.first << " " << p.second;
  }
}

TEST_F(VersionDiffTest, BinaryVersionsAreOnlyDifferent) {
  FixtureSpec spec;
  spec.Binary = true;
  spec.Versions.push_back(FixtureMakeVersion(1, {std::string("\x01\0\x02", 3)}));
  spec.Versions.push_back(FixtureMakeVersion(2, {std::string("\x01\0\x03", 3)}));
  spec.Versions.push_back(FixtureMakeVersion(3, {std::string("\x01\0\x02", 3)}));
  Archive(spec);
  VersionComparison c;
  ASSERT_EQ(Compare(1, 2, &c), 0);
  EXPECT_TRUE(c.Different && c.Hunks.empty());
  ASSERT_EQ(Compare(1, 3, &c), 0);
  EXPECT_TRUE(c.Identical);
}

// An address of the first version that lies outside the line area: the
// engine passes over it, but the comparison gives 600 before it would read
// a line there.
TEST_F(VersionDiffTest, AddressOutsideTheLinesIs600) {
  FixtureSpec spec;
  spec.Versions.push_back(FixtureMakeVersion(1, {"a\n", "b\n"}));
  spec.Versions.push_back(FixtureMakeVersion(2, {"a\n", "c\n"}));
  Archive(spec);
  FixtureArchive a;
  ASSERT_EQ(FixtureLoad(VcfPath(), &a), 0);
  std::string bytes = ReadFileBytes(VcfPath());
  for (const FixtureTable& t : a.Tables) {
    if (t.Offset != a.Versions[0].Hdr.lAddrHdr) continue;
    // The second address made 0xFFFFFF, the closing checksum kept at 0.
    size_t at = t.Offset + 14 + 3;
    int delta = 0;
    for (int k = 0; k < 3; ++k) {
      delta += 0xFF - uint8_t(bytes[at + k]);
      bytes[at + k] = char(0xFF);
    }
    size_t closing = t.Offset + 14 + 3 * t.Hdr.AddrCount;
    bytes[closing] = char(uint8_t(bytes[closing]) - delta);
  }
  WriteFileBytes(VcfPath(), bytes);
  VersionComparison c;
  EXPECT_EQ(Compare(1, 2, &c), 600);
  EXPECT_EQ(Compare(2, 1, &c), 600);
}

}  // namespace
