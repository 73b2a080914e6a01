// Every version of an archive read in one open against retrieval version by
// version: the same bytes for archives of every layout and coding, with and
// without keyword values, and the same error and diagnostic lines for
// damaged ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/history.h"
#include "tests/fixture/fixture.h"
#include "tests/fixture/fixturepatch.h"
#include "tests/support/runprog.h"
#include "tools/export/versionbytes.h"
#include "tools/log/tests/historytest.h"

namespace {

// Every version through retrieval, stopping at the first error: the bytes,
// the error, and what was printed on standard output.
struct Outcome {
  std::vector<std::string> bytes;
  ErrorCode rc = 0;
  std::string printed;
};

// The capture spans the whole loop, so printed holds the output of every version tried, the
// failing one included. Versions are asked for by revision number in the order the history lists
// them, which is the order InOneOpen has to match.
Outcome ByRetrieval(const std::string& path, const ArchiveHistory& h, bool expand) {
  Outcome o;
  testing::internal::CaptureStdout();
  for (const HistoryVersion& v : h.Versions) {
    VersionSpec spec{};
    spec.Flags = VS_BY_REVISION;
    spec.Revision = v.Hdr.Revision;
    std::string bytes;
    o.rc = RetrieveVersionBytes(path.c_str(), &spec, expand, &bytes);
    // Leaving before the push means a failing version adds no bytes. It is a break and not a
    // return because the capture must still be ended: GoogleTest allows only one stdout capture at
    // a time, and the next one would abort.
    if (o.rc) break;
    o.bytes.push_back(bytes);
  }
  o.printed = testing::internal::GetCapturedStdout();
  return o;
}

Outcome InOneOpen(const std::string& path, const ArchiveHistory& h, bool expand) {
  Outcome o;
  testing::internal::CaptureStdout();
  o.rc = ReadEveryVersion(path.c_str(), h, expand, &o.bytes);
  o.printed = testing::internal::GetCapturedStdout();
  return o;
}

FixtureVersion Ver(uint16_t rev, uint16_t parent, std::vector<std::string> lines,
                   std::string branch = "") {
  // Parent 0 marks a version that has no parent, as revision 1 does in the specs below.
  FixtureVersion v = FixtureMakeVersion(rev, std::move(lines), "c", std::move(branch));
  v.ParentRevision = parent;
  return v;
}

std::vector<FixtureSpec> Specs() {
  std::vector<FixtureSpec> specs;
  FixtureSpec text;
  text.SourceName = "SRC\\KEYS.C";
  text.Labels = {{2, "REL2"}};
  // Revisions 2 and 3 both descend from 1, so the history forks. Revision 3 has no lines, 2
  // repeats a line, and 4 mixes a 257-byte line with one that has no ending and one that ends in a
  // bare LF.
  text.Versions = {
      Ver(1, 0, {"/* $Name: $ $Revision: $ */\r\n", "$Date:$ $Version:$ $Branch:$\r\n", "a\r\n"}),
      Ver(2, 1, {"/* $Name: $ $Revision: $ */\r\n", "a\r\n", "a\r\n", "b\r\n"}, "FIX"),
      Ver(3, 1, {}),
      Ver(4, 2, {std::string(255, 'x') + "\r\n", "no end", "lf\n"}),
      Ver(5, 4, {"/* $Name: $ $Revision: $ */\r\n", "a\r\n"})};
  specs.push_back(text);
  // A copy, so the versions stay the same and only their layout in the archive differs.
  FixtureSpec shuffled = text;
  shuffled.LineOrder = FixtureOrder::Shuffled;
  shuffled.TableOrder = FixtureOrder::Reversed;
  shuffled.GapSize = 13;
  shuffled.ShareTables = false;
  specs.push_back(shuffled);
  FixtureSpec bin;
  bin.Binary = true;
  bin.LineOrder = FixtureOrder::Reversed;
  // The explicit lengths keep the NUL bytes; built from the bare literal, the first string would
  // stop at once and be empty. Revision 7 follows 2, so a revision number cannot double as a
  // position in the list.
  bin.Versions = {Ver(1, 0, {std::string("\0\0\x95\xaf\xb5\xd5", 6), "$Revision:$",
                             std::string(255, '\xff')}),
                  Ver(2, 1, {}), Ver(7, 2, {"$Revision:$", std::string("\r\n\0", 3)})};
  specs.push_back(bin);
  return specs;
}

TEST(ExportVersionBytes, SameBytesAsRetrieval) {
  TempDir dir;
  std::string path = dir.file("A.C_V");
  for (const FixtureSpec& spec : Specs()) {
    ASSERT_EQ(FixtureWrite(path, spec), 0);
    CopyBounded(MessageArgs.VcfPath, path.c_str(), 96);
    ArchiveHistory h;
    ASSERT_EQ(ReadArchiveHistory(path.c_str(), &h), 0);
    for (bool expand : {false, true}) {
      Outcome want = ByRetrieval(path, h, expand);
      // Retrieval has to succeed here, or two runs failing alike would count as agreement.
      ASSERT_EQ(want.rc, 0);
      Outcome got = InOneOpen(path, h, expand);
      EXPECT_EQ(got.rc, 0);
      EXPECT_EQ(got.bytes, want.bytes) << spec.SourceName << " expand " << expand;
      EXPECT_EQ(got.printed, "");
    }
  }
}

TEST(ExportVersionBytes, SameErrorsAsRetrieval) {
  struct Case {
    const char* what;
    ArchiveDamage damage;
  } cases[] = {
      {"line data of the last line", [](std::string* b, const FixtureArchive& a) {
         (*b)[a.Lines.back().Offset + 7] ^= 1;
       }},
      {"a line header", [](std::string* b, const FixtureArchive& a) {
         (*b)[a.Lines[1].Offset + 1] ^= 1;
       }},
      {"an address byte", [](std::string* b, const FixtureArchive& a) {
         (*b)[a.Tables.back().Offset + 15] ^= 1;
       }},
      {"an address table header", [](std::string* b, const FixtureArchive& a) {
         (*b)[a.Tables[1].Offset + 2] ^= 1;
       }},
      {"an address outside the line area", [](std::string* b, const FixtureArchive& a) {
         // The three bytes at 14 to 16 are one address, and the address byte case above flips the
         // middle one. Here the table is fixed up after the write, so the address itself is left
         // as the thing to reject.
         FixturePut24(b, a.Tables.back().Offset + 14, 20);
         FixtureFixTable(b, a.Tables.back());
       }},
      {"cut in the line area", [](std::string* b, const FixtureArchive& a) {
         b->resize(a.Lines[2].Offset + 3);
       }},
  };
  TempDir dir;
  std::string path = dir.file("A.C_V");
  for (const Case& c : cases) {
    // The archive is written afresh for each case, so damage never adds up.
    ASSERT_EQ(FixtureWrite(path, Specs()[0]), 0);
    ASSERT_EQ(DamageArchive(path, c.damage), 0);
    CopyBounded(MessageArgs.VcfPath, path.c_str(), 96);
    ArchiveHistory h;
    // The history must still load, because both readers take their list of versions from it.
    ASSERT_EQ(ReadArchiveHistory(path.c_str(), &h), 0) << c.what;
    Outcome want = ByRetrieval(path, h, false);
    EXPECT_NE(want.rc, 0) << c.what;
    Outcome got = InOneOpen(path, h, false);
    EXPECT_EQ(got.rc, want.rc) << c.what;
    EXPECT_EQ(got.printed, want.printed) << c.what;
    // Versions read before the error must match too, not just the error.
    EXPECT_EQ(got.bytes, want.bytes) << c.what;
  }
}

// A lying header whose line area starts at the third record and ends
// before it: records far enough below its start wrap into the last chain
// and are read after the third, so the third's damage is the one reported,
// as retrieval reports it.
TEST(ExportVersionBytes, WrappedOffsetsReadInRetrievalsOrder) {
  std::string text;  // bytes above 127 code to two bytes each: long records
  // The values run from 160 to 249, all above 127, and since 7 and 90 share no factor they repeat
  // only after 90 characters.
  for (int i = 0; i < 250; i++) text += char(0xa0 + (i * 7) % 90);
  FixtureSpec spec;
  spec.Versions = {Ver(1, 0, {"0" + text + "\r\n", "1" + text + "\r\n", "2" + text + "\r\n"})};
  TempDir dir;
  std::string path = dir.file("A.C_V");
  ASSERT_EQ(FixtureWrite(path, spec), 0);
  FixtureArchive a;
  ASSERT_EQ(FixtureLoad(path, &a), 0);
  ASSERT_EQ(a.Lines.size(), 3u);
  // The end set below lies 256 under the third record. This gap puts the second record, and so the
  // first, below that end as well: with the third at 1000, the area claims to run from 1000 to
  // 744.
  ASSERT_GT(a.Lines[2].Offset - a.Lines[1].Offset, 256u);
  std::string bytes = ReadFileBytes(path);
  FixturePut32(&bytes, 24, a.Lines[2].Offset);
  FixturePut32(&bytes, 28, a.Lines[2].Offset - 256);
  // Must come after both writes, so that the header is accepted with its false range.
  FixtureFixFileHdr(&bytes);
  // The first record is damaged in its data and the third in its header, so the error reported
  // shows which was read first.
  bytes[a.Lines[0].Offset + 7] ^= 1;
  bytes[a.Lines[2].Offset + 1] ^= 1;
  WriteFileBytes(path, bytes);
  CopyBounded(MessageArgs.VcfPath, path.c_str(), 96);
  ArchiveHistory h;
  ASSERT_EQ(ReadArchiveHistory(path.c_str(), &h), 0);
  Outcome want = ByRetrieval(path, h, false);
  // Fixed values, so the two readers cannot pass by agreeing on the first record's error.
  EXPECT_EQ(want.rc, 803);
  EXPECT_EQ(want.printed, "Line Header corrupt\n");
  Outcome got = InOneOpen(path, h, false);
  EXPECT_EQ(got.rc, want.rc);
  EXPECT_EQ(got.printed, want.printed);
}

}  // namespace
