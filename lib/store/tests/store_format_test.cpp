// Byte layouts, checksums, the naming rule, chain arithmetic and directory
// creation.
#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/dos/dosdir.h"
#include "lib/frame/misc.h"
#include "lib/frame/vcapp.h"
#include "lib/store/dir.h"
#include "lib/store/vcf.h"
#include "lib/store/vcfread.h"
#include "lib/store/tests/store_support.h"

// The checksum is the negated byte sum modulo 256: 97 + 98 + 99 = 294, which leaves 0x26, and
// 0x100 - 0x26 = 0xDA. Adding a block's bytes to its checksum therefore gives zero.
TEST(StoreChecksum, ThreeLettersGiveDA) {
  EXPECT_EQ(BlockCheckSum("abc", 3, 0), 0xDA);
}

// Most fields get bytes that differ from their neighbours', so a swapped byte order or a shifted
// field shows up. Numbers are stored low byte first: FormatVersion 0x0102 puts 0x02 at offset 6
// and 0x01 at offset 7. The offsets are the file format itself, so a failure here means that
// existing files would be misread.
TEST(StoreLayout, FileHdrFieldsSitAtTheirOffsets) {
  FileHdr h{};
  std::memcpy(h.Signature, VCF_SIGNATURE, 6);
  h.FormatVersion = 0x0102;
  h.Flags = 0x03;
  h.Reserved9 = 0x99;
  h.VersionCount = 0x0A0B;
  h.LabelCount = 0x0E0F;
  h.lLineCount = 0x10111213;
  h.lGapSize = 0x20212223;
  h.lLinesStart = 0x30313233;
  h.lFileSize = 0x40414243;
  h.Reserved32[0] = 0x77;
  h.DescLen = 0x5051;
  std::strcpy(h.SourceName, "FOO.C");
  h.CheckSum = 0xCC;
  uint8_t raw[FILE_HDR_SIZE];
  FileHdrEncode(&h, raw);
  // Six bytes are compared, so the signature's terminating zero is part of the format.
  EXPECT_EQ(std::memcmp(raw, "VLVCS", 6), 0);
  EXPECT_EQ(raw[6], 0x02);
  EXPECT_EQ(raw[7], 0x01);
  EXPECT_EQ(raw[8], 0x03);
  EXPECT_EQ(raw[9], 0x99);
  EXPECT_EQ(raw[10], 0x0B);
  EXPECT_EQ(raw[14], 0x0F);
  EXPECT_EQ(raw[16], 0x13);
  EXPECT_EQ(raw[19], 0x10);
  EXPECT_EQ(raw[20], 0x23);
  EXPECT_EQ(raw[24], 0x33);
  EXPECT_EQ(raw[31], 0x40);
  EXPECT_EQ(raw[32], 0x77);
  EXPECT_EQ(raw[48], 0x51);
  EXPECT_EQ(std::memcmp(raw + 50, "FOO.C", 6), 0);
  EXPECT_EQ(raw[147], 0xCC);
  // Decoding and encoding again must give the same bytes, reserved ones included, or rewriting a
  // header would lose data.
  FileHdr back{};
  FileHdrDecode(raw, &back);
  uint8_t again[FILE_HDR_SIZE];
  FileHdrEncode(&back, again);
  EXPECT_EQ(std::memcmp(raw, again, sizeof raw), 0);
}

TEST(StoreLayout, VersionHdrAndSmallRecordsRoundTrip) {
  uint8_t raw[VERSION_HDR_SIZE];
  // Every byte is given a value, including those that no named field is checked for, so a byte
  // dropped by the decoder shows in the comparison below. The first four are 1, 8, 15 and 22,
  // hence the stamp 0x160F0801.
  for (int i = 0; i < VERSION_HDR_SIZE; i++) raw[i] = (uint8_t)(i * 7 + 1);
  VersionHdr v;
  VersionHdrDecode(raw, &v);
  EXPECT_EQ(v.lStamp, 0x16'0F'08'01u);
  EXPECT_EQ(v.Revision, (uint16_t)(raw[20] | raw[21] << 8));
  EXPECT_EQ(v.CommentLen, (uint16_t)(raw[26] | raw[27] << 8));
  EXPECT_EQ(v.Branch[17], '\0');  // always terminated, whatever the file holds
  uint8_t again[VERSION_HDR_SIZE];
  VersionHdrEncode(&v, again);
  // The terminator added to Branch must not reach the file: the encoded record is still the same
  // byte for byte.
  EXPECT_EQ(std::memcmp(raw, again, sizeof raw), 0);

  uint8_t la[LABEL_REC_SIZE], la2[LABEL_REC_SIZE];
  for (int i = 0; i < LABEL_REC_SIZE; i++) la[i] = (uint8_t)(0xF0 - i);
  LabelRec l;
  LabelRecDecode(la, &l);
  LabelRecEncode(&l, la2);
  EXPECT_EQ(std::memcmp(la, la2, sizeof la), 0);

  uint8_t ah[ADDR_HDR_SIZE], ah2[ADDR_HDR_SIZE];
  // AddrCount is read from offsets 8 and 9, which hold 0x48 and 0x49, and UseCount from the two
  // bytes after them.
  for (int i = 0; i < ADDR_HDR_SIZE; i++) ah[i] = (uint8_t)(i + 0x40);
  AddrHdr a;
  AddrHdrDecode(ah, &a);
  EXPECT_EQ(a.AddrCount, 0x4948);
  EXPECT_EQ(a.UseCount, 0x4B4A);
  AddrHdrEncode(&a, ah2);
  EXPECT_EQ(std::memcmp(ah, ah2, sizeof ah), 0);

  uint8_t lh[LINE_HDR_SIZE] = {1, 2, 3, 4, 5, 6, 7};
  LineHdr h;
  LineHdrDecode(lh, &h);
  EXPECT_EQ(h.lUseCount, 0x04030201u);
  EXPECT_EQ(h.Len, 0x0605);
  EXPECT_EQ(h.CheckSum, 7);
}

struct NameCase {
  const char* dir;
  const char* source;
  bool same;
  const char* expected;
};

// The extension is laid over the pattern "__V": its first two characters are kept, missing ones
// become '_' and the third place is V, so "C" gives "C_V" and "PAS" gives "PAV". The directory is
// put in front unless the source starts at a root or names a drive, and a separator is added only
// where the directory lacks one. A dot in a directory name is not taken for an extension.
TEST(StoreNaming, VcfPathForFollowsTheTemplateRule) {
  const NameCase cases[] = {
      {"VLVCS", "FOO.C", false, "VLVCS\\FOO.C_V"},
      {"VLVCS", "FOO.H", false, "VLVCS\\FOO.H_V"},
      {"VLVCS", "FOO.PAS", false, "VLVCS\\FOO.PAV"},
      {"VLVCS", "FOO.CP", false, "VLVCS\\FOO.CPV"},
      {"VLVCS", "README", false, "VLVCS\\README.__V"},
      {"VLVCS", "FOO.", false, "VLVCS\\FOO.__V"},
      {"VLVCS", "FOO.PASCAL", false, "VLVCS\\FOO.PAV"},
      {"VLVCS", "FOO.C", true, "VLVCS\\FOO.C"},
      {"VLVCS\\", "FOO.C", false, "VLVCS\\FOO.C_V"},
      {"", "FOO.C", false, "FOO.C_V"},
      {"VLVCS", "\\SRC\\FOO.C", false, "\\SRC\\FOO.C_V"},
      {"VLVCS", "c:FOO.C", false, "c:FOO.C_V"},
      {"VLVCS", "SUB\\FOO.C", false, "VLVCS\\SUB\\FOO.C_V"},
      {"A.B", "README", false, "A.B\\README.__V"},
      {"D:\\X", "MAKEFILE", false, "D:\\X\\MAKEFILE.__V"},
      // A slash separates as a backslash does.
      {"VLVCS", "SRC/FOO.C", false, "VLVCS\\SRC/FOO.C_V"},
      {"VLVCS", "SRC.D/README", false, "VLVCS\\SRC.D/README.__V"},
      {"VLVCS", "/SRC/FOO.C", false, "/SRC/FOO.C_V"},
      {"ARCH/", "FOO.C", false, "ARCH/FOO.C_V"},
      {"A.B/", "README", false, "A.B/README.__V"},
  };
  for (const NameCase& c : cases) {
    // Room for the longest path, 96 characters, and its terminator.
    char out[97];
    VcfPathBuild(out, c.dir, c.source, c.same);
    EXPECT_STREQ(out, c.expected) << c.dir << " + " << c.source;
  }
}

// VcfPathFor takes the extension rule from the global AppState, so the flag is put back to 0 for
// the tests that run later.
TEST(StoreNaming, VcfPathForHonoursSameExtensionAndStaysWithin96) {
  AppState.SameExtension = 0;
  EXPECT_STREQ(VcfPathFor("VLVCS", "FOO.C"), "VLVCS\\FOO.C_V");
  AppState.SameExtension = 1;
  EXPECT_STREQ(VcfPathFor("VLVCS", "FOO.C"), "VLVCS\\FOO.C");
  AppState.SameExtension = 0;
  std::string longName(120, 'A');
  const char* p = VcfPathFor("VLVCS", longName.c_str());
  // "VLVCS\\" and 120 letters would make 126 characters; the path is cut at the end and the
  // directory stays whole.
  EXPECT_EQ(std::strlen(p), 96u);
  EXPECT_EQ(std::string(p).substr(0, 6), "VLVCS\\");
}

// The line area is divided among 256 chains and the range is rounded up: 257 bytes need 2 per
// chain, 256 need 1. An empty area still gives 1, which keeps the index calculation from dividing
// by zero.
TEST(StoreChains, RangePerChainAndIndex) {
  FileHdr h{};
  h.lLinesStart = 1000;
  h.lFileSize = 1000;  // empty line area
  EXPECT_EQ(VcfRangePerChain(&h), 1u);
  h.lFileSize = 1257;  // 257 bytes
  EXPECT_EQ(VcfRangePerChain(&h), 2u);
  h.lFileSize = 1256;
  EXPECT_EQ(VcfRangePerChain(&h), 1u);
  EXPECT_EQ(VcfChainIdx(1000, 1000, 2), 0u);
  EXPECT_EQ(VcfChainIdx(1511, 1000, 2), 255u);
  // An address below the start wraps to a huge unsigned distance, so one comparison with 256
  // rejects addresses on either side.
  EXPECT_GE(VcfChainIdx(999, 1000, 2), 256u);  // below the line area
  EXPECT_GE(VcfChainIdx(1512, 1000, 2), 256u);
}

// Runs of addresses of every length around the widths taken at once (4 and
// 8), next to each bound and far from it, moved up and down: each result is
// what the address-by-address rule gives, no byte past the run changes, and
// the summing move down writes the same with the right change of sum.
TEST(StoreAddressRuns, WithinAndMoveAgreeWithOneAtATime) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const uint32_t lo = 1000, hi = 0xFFFF00;
  for (uint32_t count = 0; count <= 41; count++) {
    SCOPED_TRACE(count);
    // VCF_ADDRS_ROOM leaves space behind the run for the wide accesses; callers have to provide it
    // too.
    std::vector<uint8_t> in(LINE_ADDR_SIZE * count + 1 + VCF_ADDRS_ROOM, 0xEE);
    std::vector<uint32_t> addr(count);
    for (uint32_t i = 0; i < count; i++) {
      uint32_t pick = next() % 4;
      // A quarter of the addresses sit on each edge of the range, where a wrong comparison would
      // show; the rest are spread between.
      addr[i] = pick == 0 ? lo : pick == 1 ? hi - 1 : lo + next() % (hi - lo);
      PutU24(&in[LINE_ADDR_SIZE * i], addr[i]);
    }
    // The lower bound is allowed and the upper one is not, which is why hi - 1 is the largest
    // address used.
    EXPECT_TRUE(VcfAddrsWithin(in.data(), count, lo, hi));
    EXPECT_EQ(VcfAddrsWithin(in.data(), count, lo + 1, hi), count == 0 ||
              std::find(addr.begin(), addr.end(), lo) == addr.end());
    EXPECT_EQ(VcfAddrsWithin(in.data(), count, lo, hi - 1), count == 0 ||
              std::find(addr.begin(), addr.end(), hi - 1) == addr.end());
    // No address fits an empty range, so only an empty run passes.
    EXPECT_EQ(VcfAddrsWithin(in.data(), count, lo, lo), count == 0);
    for (uint32_t i = 0; i < count; i++) {
      std::vector<uint8_t> bad = in;
      // One bad address is tried at each position, just below the range or exactly on its end, so
      // both the wide steps and the leftover addresses are tested.
      PutU24(&bad[LINE_ADDR_SIZE * i], i % 2 ? hi : lo - 1);
      EXPECT_FALSE(VcfAddrsWithin(bad.data(), count, lo, hi)) << i;
    }
    for (uint32_t d : {0u, 1u, 20u, 255u, 256u, 999u}) {
      for (bool down : {false, true}) {
        // Addresses have 24 bits, and hi leaves 255 above it, so upward moves by 256 and 999 are
        // left out. Downward moves need no such check, as the smallest address is 1000.
        if (!down && d > 0xFFFFFF - hi) continue;
        std::vector<uint8_t> out(in.size(), 0x5A);
        VcfAddrsMove(in.data(), out.data(), count, d, down);
        for (uint32_t i = 0; i < count; i++)
          ASSERT_EQ(GetU24(&out[LINE_ADDR_SIZE * i]), down ? addr[i] - d : addr[i] + d)
              << "d " << d << (down ? " down" : " up") << " at " << i;
        for (size_t k = LINE_ADDR_SIZE * count; k < out.size(); k++) ASSERT_EQ(out[k], 0x5A) << k;
        if (down) {
          std::vector<uint8_t> summed(in.size(), 0x5A);
          const size_t n = LINE_ADDR_SIZE * count;
          uint8_t change = VcfAddrsMoveDownSum(in.data(), summed.data(), count, d);
          ASSERT_EQ(summed, out) << "d " << d;
          // The checksum is the negated sum, so the change of the sum is subtracted from the old
          // checksum to get the new one.
          ASSERT_EQ((uint8_t)(BlockCheckSum(in.data(), n, 0) - change), BlockCheckSum(out.data(), n, 0))
              << "d " << d;
        }
      }
    }
  }
}

// The change of byte sum that VcfAddrsMoveDownSum reports is the one of the
// bytes it writes, over long runs too (the borrow counts are folded in
// pieces) and for shifts that borrow in every byte.
TEST(StoreAddressRuns, MoveDownSumGivesTheChecksumOfWhatItWrites) {
  uint32_t seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  // The lengths lie around 512, just above a multiple of it, and at the largest count a 16-bit
  // AddrCount can hold.
  for (uint32_t count : {511u, 512u, 513u, 4099u, 65535u}) {
    const size_t n = LINE_ADDR_SIZE * count;
    std::vector<uint8_t> in(n + 1 + VCF_ADDRS_ROOM, 0);
    for (uint32_t d : {1u, 0xFFu, 0x10101u, 0x7FFFFFu, 0xFFFFFFu}) {
      // Each address is at least d and at most 0xFFFFFF, so no result falls below zero. The low
      // bits of this kind of generator repeat quickly, hence the shift by 8.
      for (uint32_t i = 0; i < count; i++) PutU24(&in[LINE_ADDR_SIZE * i], d + (next() >> 8) % (0x1000000u - d));
      std::vector<uint8_t> out(in.size(), 0x5A), expect(in.size(), 0x5A);
      uint8_t change = VcfAddrsMoveDownSum(in.data(), out.data(), count, d);
      VcfAddrsMove(in.data(), expect.data(), count, d, true);
      ASSERT_EQ(out, expect) << count << " " << d;
      ASSERT_EQ((uint8_t)(BlockCheckSum(in.data(), n, 0) - change), BlockCheckSum(out.data(), n, 0))
          << count << " " << d;
    }
  }
}

// A description takes its length plus one byte, and an empty one takes nothing. With 10 characters
// the labels start at 148 + 11 = 159, and two labels of 20 bytes put the versions at 199.
TEST(StoreOffsets, SeekVersionsSkipsDescriptionAndLabels) {
  FileHdr h{};
  h.DescLen = 0;
  h.LabelCount = 2;
  EXPECT_EQ(VcfVersionsOffset(&h), 188u);
  h.DescLen = 10;
  EXPECT_EQ(VcfLabelsOffset(&h), 159u);
  EXPECT_EQ(VcfVersionsOffset(&h), 199u);
}

using StoreDirs = StoreTest;

// The last part of the path is taken as a file name and is not created; a path without a directory
// succeeds with nothing to do. DosPathKind gives 1 for a directory and 0 where nothing exists.
TEST_F(StoreDirs, CreateDirsMakesEveryLevel) {
  EXPECT_TRUE(CreateDirs(Path("ONE\\TWO\\THREE\\FOO.C_V").c_str()));
  EXPECT_EQ(DosPathKind(Path("ONE").c_str()), 1);
  EXPECT_EQ(DosPathKind(Path("ONE\\TWO").c_str()), 1);
  EXPECT_EQ(DosPathKind(Path("ONE\\TWO\\THREE").c_str()), 1);
  EXPECT_EQ(DosPathKind(Path("ONE\\TWO\\THREE\\FOO.C_V").c_str()), 0);
  EXPECT_TRUE(CreateDirs("NOSLASH.C_V"));
  EXPECT_TRUE(CreateDirs(Path("ONE\\SUB/DEEP/FOO.C_V").c_str()));
  EXPECT_EQ(DosPathKind(Path("ONE\\SUB").c_str()), 1);
  EXPECT_EQ(DosPathKind(Path("ONE\\SUB\\DEEP").c_str()), 1);
  EXPECT_EQ(DosPathKind(Path("ONE\\SUB\\DEEP\\FOO.C_V").c_str()), 0);
}

// A file stands where a directory is needed. The handle is passed without an initializer, so
// VcfOpen has to set Stream to null itself on this path; a caller can then tell that there is
// nothing to close.
TEST_F(StoreDirs, CreateDirsFailsOnAFileAndOpenGives900) {
  Put("ONE", "x");
  EXPECT_FALSE(CreateDirs(Path("ONE\\TWO\\FOO.C_V").c_str()));
  VcfHandle h;
  std::string path = Path("ONE\\TWO\\FOO.C_V");
  testing::internal::CaptureStdout();
  EXPECT_EQ(VcfOpen(path.c_str(), VCF_CREATE, &h), 900);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cant CreateDirs for " + path + "\n");
  EXPECT_EQ(h.Stream, nullptr);
}
