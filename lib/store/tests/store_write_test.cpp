// Record writers: exact bytes and byte counts, checksums set in the
// caller's records, and the block copier for the largest blocks.
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "lib/frame/misc.h"
#include "lib/store/vcfread.h"
#include "lib/store/vcfwrite.h"
#include "lib/store/tests/store_support.h"

using StoreWrite = StoreTest;

TEST_F(StoreWrite, RecordsGetTheirChecksumsAndExactSizes) {
  VcfHandle h;
  ASSERT_EQ(VcfOpen(Path("W").c_str(), VCF_CREATE, &h), 0);
  std::memcpy(h.Hdr.Signature, VCF_SIGNATURE, 6);
  ASSERT_EQ(WriteFileHdr(&h), 0);
  EXPECT_EQ(WriteBlock(&h, "", 0), 0);  // nothing at all
  LabelRec l{};
  l.Revision = 0xFFFF;  // with the label "\x01" the 19 bytes add up to 0x1FF
  std::strcpy(l.Label, "\x01");
  ASSERT_EQ(WriteLabelRec(&h, &l), 0);
  EXPECT_EQ(l.CheckSum, 0x01);
  VersionHdr v{};
  v.Revision = 1;
  ASSERT_EQ(WriteVersionHdr(&h, &v), 0);
  AddrHdr a{};
  a.AddrCount = 3;
  a.UseCount = 1;
  ASSERT_EQ(WriteAddrHdr(&h, &a), 0);
  uint8_t running = 0;
  ASSERT_EQ(WriteLineAddr(&h, 0x123456, &running, false), 0);
  ASSERT_EQ(WriteLineAddr(&h, 0xABCDEF, &running, false), 0);
  ASSERT_EQ(WriteLineAddr(&h, 0x000001, &running, true), 0);
  LineHdr lh{};
  lh.lUseCount = 1;
  lh.Len = 0;
  ASSERT_EQ(WriteLine(&h, &lh, nullptr), 0);
  ASSERT_EQ(WriteBlock(&h, "abc", 3), 0);
  // The header can be written again at any time; it goes to offset 0.
  h.Hdr.VersionCount = 7;
  ASSERT_EQ(WriteFileHdr(&h), 0);
  ASSERT_EQ(VcfClose(&h), 0);

  std::string f = Bytes("W");
  ASSERT_EQ(f.size(), 148u + 20 + 80 + 14 + 10 + 8 + 4);
  EXPECT_EQ(BlockCheckSum(f.data(), 148, 0), 0);
  EXPECT_EQ((uint8_t)f[10], 7);
  EXPECT_EQ(BlockCheckSum(f.data() + 148, 20, 0), 0);
  EXPECT_EQ((uint8_t)f[148 + 19], 0x01);
  EXPECT_EQ(BlockCheckSum(f.data() + 168, 80, 0), 0);
  EXPECT_EQ(BlockCheckSum(f.data() + 248, 14, 0), 0);
  EXPECT_EQ(f.substr(262, 9), Str({0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x01, 0x00, 0x00}));
  EXPECT_EQ((uint8_t)f[271], running);
  EXPECT_EQ(f.substr(272, 8), Str({1, 0, 0, 0, 0, 0, 0xFF, 0}));
  EXPECT_EQ(f.substr(280), Str({'a', 'b', 'c', 0xDA}));

  // The reader accepts the addresses, and rejects them with one byte changed.
  VcfHandle r;
  ASSERT_EQ(VcfOpen(Path("W").c_str(), VCF_READ, &r), 0);
  ASSERT_EQ(SeekTo(&r, 262), 0);
  uint8_t run = 0;
  uint32_t addr = 0;
  EXPECT_EQ(ReadLineAddr(&r, &addr, &run, false), 0);
  EXPECT_EQ(addr, 0x123456u);
  EXPECT_EQ(ReadLineAddr(&r, &addr, &run, false), 0);
  EXPECT_EQ(addr, 0xABCDEFu);
  EXPECT_EQ(ReadLineAddr(&r, &addr, &run, true), 0);
  VcfClose(&r);
  f[263] = (char)(f[263] + 1);
  Put("W2", f);
  ASSERT_EQ(VcfOpen(Path("W2").c_str(), VCF_READ, &r), 0);
  ASSERT_EQ(SeekTo(&r, 262), 0);
  run = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadLineAddr(&r, &addr, &run, false), 0);
  EXPECT_EQ(ReadLineAddr(&r, &addr, &run, false), 0);
  EXPECT_EQ(ReadLineAddr(&r, &addr, &run, true), 803);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Line addresses are corrupt\n");
  VcfClose(&r);
}

TEST_F(StoreWrite, CopyBlockCopiesTheLargestBlocks) {
  FixtureSpec s = SampleSpec();
  s.Description = std::string(65535, 'd');
  s.Versions[0].Comment = std::string(2000, 'c');
  ASSERT_EQ(FixtureWrite(Path("SRC"), s), 0);
  VcfHandle src, dst;
  ASSERT_EQ(VcfOpen(Path("SRC").c_str(), VCF_READ, &src), 0);
  ASSERT_EQ(VcfOpen(Path("DST").c_str(), VCF_CREATE, &dst), 0);
  EXPECT_EQ(CopyBlock(&src, &dst, src.Hdr.DescLen), 0);
  ASSERT_EQ(VcfClose(&dst), 0);
  VcfClose(&src);
  EXPECT_EQ(Bytes("DST"), Bytes("SRC").substr(148, 65536));
}

TEST_F(StoreWrite, WritesToAClosedHandleFail) {
  VcfHandle h{};
  LabelRec l{};
  EXPECT_EQ(WriteLabelRec(&h, &l), 901);
  EXPECT_EQ(WriteFileHdr(&h), 902);
}

// A write the file system refuses (here: beyond the file size limit) is
// reported as 901 by the writer or, when it was buffered, by the close.
// Runs in a child process; exits 0 when the outcome is as expected.
static void WriteBeyondLimit(const std::string& path, rlim_t limit, size_t size,
                             bool onlyCloseTells) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl;
  rl.rlim_cur = rl.rlim_max = limit;
  setrlimit(RLIMIT_FSIZE, &rl);
  VcfHandle h;
  if (VcfOpen(path.c_str(), VCF_CREATE, &h) != 0) std::exit(3);
  std::string bytes(size, 'x');
  ErrorCode rc = WriteBlock(&h, bytes.data(), (uint16_t)bytes.size());
  ErrorCode closeRc = VcfClose(&h);
  bool ok = onlyCloseTells ? (rc == 0 && closeRc == 901) : (rc == 901 || closeRc == 901);
  std::exit(ok && h.Stream == nullptr ? 0 : 1);
}

TEST_F(StoreWrite, AFailedBufferedWriteSurfacesAs901) {
  std::string path = Path("LIMITED");
  EXPECT_EXIT(WriteBeyondLimit(path, 1000, 3000, false), ::testing::ExitedWithCode(0), "");
  // Small writes stay in the buffer: only the close can tell.
  EXPECT_EXIT(WriteBeyondLimit(path, 100, 500, true), ::testing::ExitedWithCode(0), "");
}
