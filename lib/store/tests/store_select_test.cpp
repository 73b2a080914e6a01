// Version selection and retrieval: the selection rules, messages' values,
// shared lines, empty versions, and addresses outside the line area.
#include <cstring>

#include "lib/frame/except.h"
#include "lib/store/getapi.h"
#include "lib/store/vcfread.h"
#include "lib/store/tests/store_support.h"

namespace {

// Revisions 1, 2, 3 in that order; only 2 is on branch br; label REL7 names
// revision 7, which is not stored; label Beta names 2.
FixtureSpec ThreeVersions() {
  FixtureSpec s;
  for (uint16_t r = 1; r <= 3; r++) {
    FixtureVersion v;
    v.Revision = r;
    v.Branch = r == 2 ? "br" : "";
    // Stamps run from 101 to 103, so a returned stamp tells which version was found.
    v.lStamp = 100 + r;
    v.Lines = {"revision " + std::to_string(r) + "\r\n"};
    s.Versions.push_back(v);
  }
  s.Labels = {{7, "REL7"}, {2, "Beta"}};
  return s;
}

// Builds a selection request, zeroed first so that fields not given are empty. The label and
// branch must fit their fixed arrays including the terminator, since strcpy does not check.
VersionSpec Spec(uint8_t flags, uint16_t revision = 0, const char* label = "",
                 const char* branch = "") {
  VersionSpec s{};
  s.Flags = flags;
  s.Revision = revision;
  std::strcpy(s.Label, label);
  std::strcpy(s.Branch, branch);
  return s;
}

// Reads from the current position to the end, which NextVersionLine signals with length 0 and not
// with an error code. Lines keep their CR LF, and afterwards the version is used up.
std::vector<std::string> AllLines(VersionLines* v) {
  std::vector<std::string> lines;
  for (;;) {
    const char* text;
    uint16_t len;
    EXPECT_EQ(NextVersionLine(v, &text, &len), 0);
    if (len == 0) break;
    lines.emplace_back(text, len);
  }
  return lines;
}

struct SelectCase {
  VersionSpec spec;
  ErrorCode rc;
  uint16_t revision;  // found, when rc is 0
};

}  // namespace

using StoreSelect = StoreTest;

TEST_F(StoreSelect, SelectionRules) {
  ASSERT_EQ(FixtureWrite(Path("S"), ThreeVersions()), 0);
  // No flags selects the last stored version. Names match whatever their case: "BR" finds br and
  // "beta" finds Beta. REL7 is a known label, but its revision 7 is not stored, which gives the
  // same 101 as an unknown label.
  const SelectCase cases[] = {
      {Spec(0), 0, 3},
      {Spec(VS_BY_BRANCH, 0, "", "BR"), 0, 2},
      {Spec(VS_BY_REVISION, 2), 0, 2},
      {Spec(VS_BY_REVISION, 1), 0, 1},
      {Spec(VS_BY_LABEL, 0, "beta"), 0, 2},
      {Spec(VS_BY_REVISION, 9), 108, 0},
      {Spec(VS_BY_BRANCH, 0, "", "XY"), 109, 0},
      {Spec(VS_BY_LABEL, 0, "REL7"), 101, 0},
      {Spec(VS_BY_LABEL, 0, "NONE"), 101, 0},
  };
  for (const SelectCase& c : cases) {
    // MessageArgs is shared by all the cases; clearing it keeps a value left by an earlier one
    // from satisfying the checks below.
    std::memset(&MessageArgs, 0, sizeof MessageArgs);
    VcfHandle h;
    ASSERT_EQ(VcfOpen(Path("S").c_str(), VCF_READ, &h), 0);
    VersionSpec spec = c.spec;
    VersionHdr vh;
    uint32_t offset = 0;
    EXPECT_EQ(SelectVersion(&h, &spec, &vh, &offset), c.rc) << (int)c.spec.Flags;
    if (c.rc == 0) {
      EXPECT_EQ(vh.Revision, c.revision);
      // Version headers are 80 bytes each and stored in revision order here, so revision 3 lies
      // 160 bytes after the first.
      EXPECT_EQ(offset, VcfVersionsOffset(&h.Hdr) + 80u * (c.revision - 1));
    }
    if (c.rc == 108) {
      EXPECT_EQ(MessageArgs.Revision, 9);
    }
    if (c.rc == 109) {
      EXPECT_STREQ(MessageArgs.Branch, "XY");
    }
    if (c.rc == 101) {
      EXPECT_STREQ(MessageArgs.Label, c.spec.Label);
    }
    VcfClose(&h);
  }
}

TEST_F(StoreSelect, LabelSelectionWritesTheRevisionBack) {
  ASSERT_EQ(FixtureWrite(Path("S"), ThreeVersions()), 0);
  VersionSpec spec = Spec(VS_BY_LABEL, 0, "BETA");
  VersionLines* v = nullptr;
  uint32_t stamp = 0;
  ASSERT_EQ(RetrieveVersion(&v, Path("S").c_str(), &spec, 0, &stamp), 0);
  // Retrieval by label completes the caller's request: the revision flag is added to the label
  // flag, and the revision and branch found are filled in.
  EXPECT_EQ(spec.Flags, VS_BY_LABEL | VS_BY_REVISION);
  EXPECT_EQ(spec.Revision, 2);
  EXPECT_STREQ(spec.Branch, "br");
  EXPECT_EQ(stamp, 102u);
  EXPECT_EQ(AllLines(v), std::vector<std::string>{"revision 2\r\n"});
  ReleaseVersion(v);
}

TEST_F(StoreSelect, FileWithoutVersionsGives807) {
  FixtureSpec s;
  s.Labels = {{1, "X"}};
  ASSERT_EQ(FixtureWrite(Path("E"), s), 0);
  // The header and one 20-byte label: an empty description takes no bytes, not even a checksum.
  EXPECT_EQ(Bytes("E").size(), 148u + 20);
  for (VersionSpec spec : {Spec(0), Spec(VS_BY_REVISION, 1), Spec(VS_BY_BRANCH, 0, "", "b")}) {
    VersionLines* v = nullptr;
    // An archive without versions is reported as such before the request is looked at, so a
    // revision or branch that cannot be found gives 807 here, not 108 or 109.
    EXPECT_EQ(RetrieveVersion(&v, Path("E").c_str(), &spec, 0, nullptr), 807);
    EXPECT_EQ(v, nullptr);
  }
}

TEST_F(StoreSelect, EmptyVersionAndRepeatedLines) {
  FixtureSpec s;
  FixtureVersion empty;
  empty.Revision = 1;
  FixtureVersion five;
  five.Revision = 2;
  five.Lines = {"a\r\n", "same\r\n", "same\r\n", "b\r\n", "same\r\n", "same\r\n", "same\r\n"};
  s.Versions = {empty, five};
  ASSERT_EQ(FixtureWrite(Path("R"), s), 0);
  FixtureArchive a;
  ASSERT_EQ(FixtureLoad(Path("R"), &a), 0);
  EXPECT_EQ(a.Tables[0].Hdr.AddrCount, 0);
  EXPECT_EQ(a.Tables[0].Offset + 14, a.Tables[1].Offset);  // 14 bytes, no closing byte
  EXPECT_EQ(a.Lines.size(), 3u);
  // Equal lines are stored once and counted: five.Lines has 7 lines but 3 different texts, and
  // "same" occurs 5 times.
  EXPECT_EQ(a.Lines[1].Hdr.lUseCount, 5u);

  VersionSpec spec = Spec(VS_BY_REVISION, 1);
  VersionLines* v = nullptr;
  ASSERT_EQ(RetrieveVersion(&v, Path("R").c_str(), &spec, 0, nullptr), 0);
  const char* text;
  // A value other than 0, so that the check below proves the call set it.
  uint16_t len = 99;
  EXPECT_EQ(NextVersionLine(v, &text, &len), 0);
  EXPECT_EQ(len, 0);
  ReleaseVersion(v);

  spec = Spec(0);
  ASSERT_EQ(RetrieveVersion(&v, Path("R").c_str(), &spec, 0, nullptr), 0);
  // One data buffer for the five uses; the chain keeps them together.
  int nodes = 0, distinct = 0;
  // The chain has one node for each use of a line, so a repeated line appears in several nodes
  // that point to the same data.
  for (LineNode* n = v->FileOrder; n; n = n->NextInFile) {
    nodes++;
    if (n->lAddr == a.Lines[1].Offset) {
      EXPECT_EQ(n->Data, v->FileOrder->NextInFile->Data);
    }
  }
  std::vector<const uint8_t*> buffers;
  for (LineNode* n = v->FileOrder; n; n = n->NextInFile) {
    bool seen = false;
    for (const uint8_t* b : buffers) seen = seen || b == n->Data;
    if (!seen) {
      buffers.push_back(n->Data);
      distinct++;
    }
  }
  EXPECT_EQ(nodes, 7);
  EXPECT_EQ(distinct, 3);
  // The lines come back in the version's own order with their repeats, although each text is held
  // once.
  EXPECT_EQ(AllLines(v), five.Lines);
  EXPECT_EQ(NextVersionLine(v, &text, &len), 0);  // stays at the end
  EXPECT_EQ(len, 0);
  ReleaseVersion(v);  // frees the shared data once (checked by the sanitizers)
}

TEST_F(StoreSelect, KeywordsAreFilledWhenAsked) {
  // The date keyword is written in local time, so the zone is fixed; tzset makes the change take
  // effect.
  setenv("TZ", "UTC", 1);
  tzset();
  FixtureSpec s;
  s.SourceName = "FOO.C";
  FixtureVersion v;
  v.Revision = 12;
  v.Branch = "main";
  // 93835 seconds after the start of 1980 in UTC: one day, 2 hours, 3 minutes and 55 seconds,
  // hence Jan 02 02:03:55 below.
  v.lDate = 315626635;
  // Mixes a keyword that already carries a value with bare ones; both forms have to be handled.
  v.Lines = {"/* $Revision: 1 $ $Name:$ $Date:$ $Branch:$ $Version:$ */\r\n"};
  s.Versions = {v};
  s.Labels = {{12, "REL"}};
  ASSERT_EQ(FixtureWrite(Path("K"), s), 0);
  VersionSpec spec = Spec(VS_BY_LABEL, 0, "REL");
  VersionLines* lines = nullptr;
  ASSERT_EQ(RetrieveVersion(&lines, Path("K").c_str(), &spec, 1, nullptr), 0);
  EXPECT_EQ(AllLines(lines), std::vector<std::string>{
      "/* $Revision: 12 $ $Name: FOO.C $ $Date: Wed Jan 02 02:03:55 1980 $ "
      "$Branch: main $ $Version: REL $ */\r\n"});
  ReleaseVersion(lines);
  spec = Spec(0);
  // With 0 as the fourth argument the keywords come out empty, and the old value 1 is gone too.
  ASSERT_EQ(RetrieveVersion(&lines, Path("K").c_str(), &spec, 0, nullptr), 0);
  EXPECT_EQ(AllLines(lines), std::vector<std::string>{
      "/* $Revision: $ $Name: $ $Date: $ $Branch: $ $Version: $ */\r\n"});
  ReleaseVersion(lines);
}

TEST_F(StoreSelect, AddressBelowTheLineAreaGives600) {
  ASSERT_EQ(FixtureWrite(Path("C"), ThreeVersions()), 0);
  std::string f = Bytes("C");
  FixtureArchive a;
  ASSERT_EQ(FixtureLoad(Path("C"), &a), 0);
  // Move lLinesStart one byte up: the first record's address lies below it.
  uint32_t start = a.Hdr.lLinesStart + 1;
  // The field is stored at header bytes 24 to 27, low byte first.
  for (int i = 0; i < 4; i++) f[24 + i] = (char)(start >> (8 * i));
  // Without a matching checksum the open would fail with 803 and the address would never be
  // checked.
  ResealHeader(&f);
  Put("C", f);
  VersionSpec spec = Spec(VS_BY_REVISION, 1);
  VersionLines* v = nullptr;
  // Repeats the reader's division of the line area into 256 chains, rounded up: an area of 59
  // bytes gives (59 + 255) / 256 = 1. An empty area would give 0, so 1 is the least.
  uint32_t range = (a.Hdr.lFileSize - start + 255) / 256;
  if (range == 0) range = 1;
  // The address is one byte below start, so the unsigned difference wraps to 0xFFFFFFFF; with a
  // range of 1 it is printed as -1.
  uint32_t idx = (a.Lines[0].Offset - start) / range;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RetrieveVersion(&v, Path("C").c_str(), &spec, 0, nullptr), 600);
  char expected[300];
  std::snprintf(expected, sizeof expected,
                "ChainIdx = %d\nlAddr = %ld lLinesStart = %ld lRangePerChain = %ld lFileSize = %ld\n",
                (int)idx, (long)a.Lines[0].Offset, (long)start, (long)range, (long)a.Hdr.lFileSize);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  EXPECT_EQ(v, nullptr);
  // The file was closed: a writer can take it at once.
  VcfHandle w;
  EXPECT_EQ(VcfOpen(Path("C").c_str(), VCF_CREATE, &w), 0);
  VcfClose(&w);
}

TEST_F(StoreSelect, DamagedLineFailsRetrievalAndFreesEverything) {
  ASSERT_EQ(FixtureWrite(Path("D"), SampleSpec()), 0);
  FixtureArchive a;
  ASSERT_EQ(FixtureLoad(Path("D"), &a), 0);
  std::string f = Bytes("D");
  uint32_t off = a.Lines.back().Offset + LINE_HDR_SIZE;
  // Changes the first data byte of the last line record; its header stays valid, so the data
  // checksum is what fails.
  f[off] = (char)(f[off] ^ 1);
  Put("D", f);
  VersionSpec spec = Spec(0);
  VersionLines* v = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RetrieveVersion(&v, Path("D").c_str(), &spec, 0, nullptr), 803);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Line is corrupt\n");
  EXPECT_EQ(v, nullptr);
}
