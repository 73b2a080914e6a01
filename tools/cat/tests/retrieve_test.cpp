// The retrieval of whole versions used by the history tools gives what the
// store's line-by-line retrieval gives, on sound archives and on every
// archive one flipped byte or one cut away from them: the same error, the
// same lines printed about the damage, the same bytes, the same request
// updated the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/store/getapi.h"
#include "lib/store/history.h"
#include "tests/fixture/fixture.h"
#include "tests/fixture/fixturepatch.h"
#include "tests/support/runprog.h"
#include "tools/log/tests/historytest.h"

namespace {

struct Outcome {
  ErrorCode rc = 0;
  std::string bytes;
  std::string printed;
  VersionSpec spec{};
};

Outcome ByLines(const std::string& path, VersionSpec spec, uint16_t expand) {
  Outcome o;
  testing::internal::CaptureStdout();
  VersionLines* v = nullptr;
  o.rc = RetrieveVersion(&v, path.c_str(), &spec, expand, nullptr);
  while (!o.rc && v->Cursor) {
    const char* text = nullptr;
    uint16_t len = 0;
    NextVersionLine(v, &text, &len);
    o.bytes.append(text, len);
  }
  ReleaseVersion(v);
  std::fflush(stdout);
  o.printed = testing::internal::GetCapturedStdout();
  o.spec = spec;
  return o;
}

Outcome Whole(const std::string& path, VersionSpec spec, uint16_t expand) {
  Outcome o;
  testing::internal::CaptureStdout();
  o.rc = RetrieveVersionBytes(path.c_str(), &spec, expand != 0, &o.bytes);
  std::fflush(stdout);
  o.printed = testing::internal::GetCapturedStdout();
  o.spec = spec;
  return o;
}

void ExpectSame(const std::string& path, const std::string& what) {
  std::vector<VersionSpec> specs(1);
  for (uint16_t r : {1, 3, 4, 5, 9}) {
    VersionSpec s{};
    s.Flags = VS_BY_REVISION;
    s.Revision = r;
    specs.push_back(s);
  }
  VersionSpec label{};
  label.Flags = VS_BY_LABEL;
  std::snprintf(label.Label, sizeof label.Label, "beta");
  specs.push_back(label);
  VersionSpec branch{};
  branch.Flags = VS_BY_BRANCH;
  std::snprintf(branch.Branch, sizeof branch.Branch, "fix");
  specs.push_back(branch);
  for (const VersionSpec& spec : specs) {
    for (uint16_t expand = 0; expand < 2; expand++) {
      Outcome a = ByLines(path, spec, expand);
      Outcome b = Whole(path, spec, expand);
      std::string at = what + " flags " + std::to_string(spec.Flags) + " rev " +
                       std::to_string(spec.Revision) + " expand " + std::to_string(expand);
      ASSERT_EQ(a.rc, b.rc) << at;
      ASSERT_EQ(a.bytes, b.bytes) << at;
      ASSERT_EQ(a.printed, b.printed) << at;
      ASSERT_EQ(a.spec.Flags, b.spec.Flags) << at;
      ASSERT_EQ(a.spec.Revision, b.spec.Revision) << at;
      ASSERT_EQ(std::string(a.spec.Branch), std::string(b.spec.Branch)) << at;
    }
  }
}

class RetrieveTest : public HistoryTest {};

TEST_F(RetrieveTest, WholeVersionsAgreeWithLineByLine) {
  FixtureSpec shuffled = ForkedHistory();
  shuffled.LineOrder = FixtureOrder::Shuffled;
  shuffled.TableOrder = FixtureOrder::Reversed;
  shuffled.GapSize = 5;
  FixtureSpec binary = ForkedHistory();
  binary.Binary = true;
  for (const FixtureSpec& spec : {ForkedHistory(), shuffled, binary}) {
    Archive(spec);
    const std::string path = VcfFile("FOO.C");
    const std::string sound = ReadFileBytes(path);
    ExpectSame(path, "sound");
    for (size_t at = 0; at < sound.size(); at++) {
      std::string bytes = sound;
      bytes[at] = char(bytes[at] ^ (1 << (at % 8)));
      WriteFileBytes(path, bytes);
      ExpectSame(path, "flip at " + std::to_string(at));
      if (at % 3 == 0) {
        WriteFileBytes(path, sound.substr(0, at));
        ExpectSame(path, "cut at " + std::to_string(at));
      }
    }
  }
}

// A header whose line area ends before it starts puts the offsets below its
// start into the last chain, so retrieval reads them after the others: with
// one damaged record on each side, the damage reported first is the one
// retrieval meets first.
TEST_F(RetrieveTest, LyingLineAreaAgrees) {
  FixtureSpec spec;
  std::string pad;  // 200 bytes the coder cannot shorten
  for (int i = 0; i < 200; i++) pad += char('A' + (i * 7) % 26);
  spec.Versions.push_back(
      HistVersion(1, 0, {"a\r\n", pad + "1\r\n", pad + "2\r\n", pad + "3\r\n", "d\r\n"}));
  spec.Versions.push_back(HistVersion(2, 1, {"a\r\n", "d\r\n"}));
  Archive(spec);
  const std::string path = VcfFile("FOO.C");
  const std::string sound = ReadFileBytes(path);
  FixtureArchive a;
  ASSERT_EQ(FixtureLoad(path, &a), 0);
  // A line area starting at d and ending so far before it that the range
  // per chain wraps: a falls into the last chain, d into the first.
  const uint32_t start = a.Lines[4].Offset;
  uint32_t end = 0;
  for (uint32_t e = 1; e < start && end == 0; e++) {
    FileHdr h = a.Hdr;
    h.lLinesStart = start;
    h.lFileSize = e;
    uint32_t range = VcfRangePerChain(&h);
    if (VcfChainIdx(a.Lines[0].Offset, start, range) == CHAIN_COUNT - 1 &&
        VcfChainIdx(start, start, range) == 0) {
      end = e;
    }
  }
  ASSERT_NE(end, 0u);
  const std::pair<uint32_t, uint32_t> areas[] = {
      {start, end}, {a.Hdr.lFileSize + 1, a.Hdr.lFileSize}, {a.Hdr.lLinesStart, 0},
  };
  for (const auto& area : areas) {
    std::string bytes = sound;
    FixturePut32(&bytes, 24, area.first);
    FixturePut32(&bytes, 28, area.second);
    FixtureFixFileHdr(&bytes);
    bytes[a.Lines[0].Offset + LINE_HDR_SIZE] ^= 1;
    bytes[a.Lines[4].Offset + 1] ^= 1;
    WriteFileBytes(path, bytes);
    ExpectSame(path, "area " + std::to_string(area.first) + ".." + std::to_string(area.second));
  }
}

}  // namespace
