// Opening and the record readers: the 803/804 distinction, the diagnostic
// line each prints, buffer capacities, and share modes.
#include <cstring>

#include "lib/dos/dosfile.h"
#include "lib/frame/misc.h"
#include "lib/store/history.h"
#include "lib/store/vcfread.h"
#include "lib/store/tests/store_support.h"

namespace {

// Each test starts from one intact sample archive. Tests derive damaged or shortened copies from
// good, while archive supplies the offsets and lengths of the records in it, so no test hard-codes
// where a record lies.
class StoreRead : public StoreTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(FixtureWrite(Path("A.C_V"), SampleSpec()), 0);
    ASSERT_EQ(FixtureLoad(Path("A.C_V"), &archive), 0);
    good = Bytes("A.C_V");
  }
  FixtureArchive archive;
  std::string good;
};

// Which reader to run at which offset of the sample file.
enum class Reader { Block, Label, Version, AddrHdr, Addrs, LineHdr, LineData };

struct ReadCase {
  const char* what;
  Reader reader;
  const char* line;  // printed on a checksum failure
};

}  // namespace

TEST_F(StoreRead, OpenChecksSizeSignatureAndChecksum) {
  VcfHandle h;
  EXPECT_EQ(VcfOpen(Path("MISSING.C_V").c_str(), VCF_READ, &h), 800);
  Put("EMPTY", "");
  EXPECT_EQ(VcfOpen(Path("EMPTY").c_str(), VCF_READ, &h), 804);
  // One byte less than the 148-byte header: a partial header is a short read (804), just like an
  // empty file.
  Put("SHORT", good.substr(0, 147));
  EXPECT_EQ(VcfOpen(Path("SHORT").c_str(), VCF_READ, &h), 804);
  std::string foreign = good;
  foreign[5] = 1;
  // The checksum is made right again so that the changed signature byte alone decides the result;
  // otherwise 801 could not be told from 803.
  ResealHeader(&foreign);
  Put("FOREIGN", foreign);
  EXPECT_EQ(VcfOpen(Path("FOREIGN").c_str(), VCF_READ, &h), 801);
  std::string damaged = good;
  // Flipping one bit without resealing leaves the signature intact and breaks the checksum.
  damaged[60] ^= 0x20;
  Put("DAMAGED", damaged);
  testing::internal::CaptureStdout();
  EXPECT_EQ(VcfOpen(Path("DAMAGED").c_str(), VCF_READ, &h), 803);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Header is corrupt\n");
  EXPECT_EQ(h.Stream, nullptr);

  testing::internal::CaptureStdout();
  ASSERT_EQ(VcfOpen(Path("A.C_V").c_str(), VCF_READ, &h), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(h.Hdr.VersionCount, 3);
  EXPECT_EQ(h.Hdr.LabelCount, 2);
  EXPECT_STREQ(h.Hdr.SourceName, "FOO.C");
  EXPECT_EQ(VcfClose(&h), 0);
  EXPECT_EQ(VcfClose(&h), 0);  // closed handles close quietly
}

// Runs one reader at the record's offset in the file named name.
static ErrorCode RunReader(VcfHandle* h, const FixtureArchive& a, Reader r) {
  uint8_t buf[1028];
  switch (r) {
    case Reader::Block:
      SeekTo(h, FILE_HDR_SIZE);
      return ReadBlock(h, buf, sizeof buf, a.Hdr.DescLen);
    case Reader::Label: {
      SeekLabels(h);
      LabelRec l;
      return ReadLabelRec(h, &l);
    }
    case Reader::Version: {
      SeekVersions(h);
      VersionHdr v;
      return ReadVersionHdr(h, &v);
    }
    case Reader::AddrHdr: {
      SeekTo(h, a.Tables[0].Offset);
      AddrHdr ah;
      return ReadAddrHdr(h, &ah);
    }
    case Reader::Addrs: {
      // Skip the table's header so that reading starts at the first 3-byte address.
      SeekTo(h, a.Tables[0].Offset + ADDR_HDR_SIZE);
      // The checksum accumulates here from call to call, so it has to start at 0 and be the same
      // variable for the whole run.
      uint8_t running = 0;
      uint32_t addr;
      ErrorCode rc = 0;
      uint16_t n = a.Tables[0].Hdr.AddrCount;
      // The last argument is true for the final address alone; that call also reads the closing
      // byte and checks it against the running sum. An earlier failure ends the loop and becomes
      // the result.
      for (uint16_t i = 0; !rc && i < n; i++) rc = ReadLineAddr(h, &addr, &running, i + 1 == n);
      return rc;
    }
    case Reader::LineHdr: {
      SeekTo(h, a.Lines[0].Offset);
      LineHdr lh;
      return ReadLineHdr(h, &lh);
    }
    case Reader::LineData: {
      LineHdr lh;
      // Unlike the other cases this needs no seek first: ReadLineAt takes the offset of the line
      // header and reads the header and the data behind it.
      return ReadLineAt(h, &lh, buf, 510, a.Lines[0].Offset);
    }
  }
  return 0;
}

// Gives the offset of the bytes a test damages or cuts, matching the seeks in RunReader. The
// exception is LineData: RunReader starts at the line header, but the offset here lies behind it,
// so the header stays good and the failure comes from the data.
static uint32_t RecordOffset(const FixtureArchive& a, Reader r) {
  switch (r) {
    case Reader::Block: return FILE_HDR_SIZE;
    case Reader::Label: return VcfLabelsOffset(&a.Hdr);
    case Reader::Version: return VcfVersionsOffset(&a.Hdr);
    case Reader::AddrHdr: return a.Tables[0].Offset;
    case Reader::Addrs: return a.Tables[0].Offset + ADDR_HDR_SIZE;
    case Reader::LineHdr: return a.Lines[0].Offset;
    case Reader::LineData: return a.Lines[0].Offset + LINE_HDR_SIZE;
  }
  return 0;
}

TEST_F(StoreRead, ChecksumFailuresGive803WithTheirLine) {
  const ReadCase cases[] = {
      {"description", Reader::Block, "Description is corrupt\n"},
      {"label", Reader::Label, ""},
      {"version header", Reader::Version, ""},
      {"address header", Reader::AddrHdr, "Address header is corrupt\n"},
      {"line addresses", Reader::Addrs, "Line addresses are corrupt\n"},
      {"line header", Reader::LineHdr, "Line Header corrupt\n"},
      {"line data", Reader::LineData, "Line is corrupt\n"},
  };
  for (const ReadCase& c : cases) {
    std::string bad = good;
    uint32_t off = RecordOffset(archive, c.reader);
    // Move one unit between two bytes: lengths stay, the checksum fails. For
    // the address run, change the closing byte instead.
    if (c.reader == Reader::Addrs) {
      // Addresses take 3 bytes each, so a table of 3 has its closing byte 9 bytes after the first
      // address.
      off += 3 * archive.Tables[0].Hdr.AddrCount;
      bad[off] = (char)(bad[off] + 1);
    } else if (c.reader == Reader::LineHdr) {
      bad[off] = (char)(bad[off] + 1);  // lUseCount's low byte
    } else {
      // A record's bytes and its checksum add up to 0 modulo 256, so raising a single byte by one
      // is enough to make the check fail.
      bad[off + 1] = (char)(bad[off + 1] + 1);
    }
    Put("BAD", bad);
    VcfHandle h;
    // The damage lies behind the file header, so opening must still succeed; the 803 below then
    // comes from the record reader.
    ASSERT_EQ(VcfOpen(Path("BAD").c_str(), VCF_READ, &h), 0) << c.what;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunReader(&h, archive, c.reader), 803) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.what;
    VcfClose(&h);
  }
}

TEST_F(StoreRead, ShortReadsGive804WithoutALine) {
  const Reader readers[] = {Reader::Block,   Reader::Label,   Reader::Version, Reader::AddrHdr,
                            Reader::Addrs,   Reader::LineHdr, Reader::LineData};
  for (Reader r : readers) {
    // Cut the file one byte before the end of the record (the closing byte
    // for the addresses, the data checksum for a line).
    uint32_t end = RecordOffset(archive, r);
    switch (r) {
      // From here on end is the offset just past the record, including its checksum byte. The
      // 11-byte sample description starts at 148 and ends at 148 + 11 + 1 = 160.
      case Reader::Block: end += archive.Hdr.DescLen + 1; break;
      case Reader::Label: end += LABEL_REC_SIZE; break;
      case Reader::Version: end += VERSION_HDR_SIZE; break;
      case Reader::AddrHdr: end += ADDR_HDR_SIZE; break;
      case Reader::Addrs: end += 3 * archive.Tables[0].Hdr.AddrCount + 1; break;
      case Reader::LineHdr: end += LINE_HDR_SIZE; break;
      case Reader::LineData: end += archive.Lines[0].Hdr.Len + 1; break;
    }
    // The first cut loses just the closing checksum byte, the second also the byte before it. For
    // the description these are files of 159 and 158 bytes; both must count as short, not as
    // corrupt.
    for (uint32_t cut : {end - 1, end - 2}) {
      Put("CUT", good.substr(0, cut));
      VcfHandle h;
      // Opening checks the header alone, so a file that ends too early is noticed when the missing
      // record is read.
      ASSERT_EQ(VcfOpen(Path("CUT").c_str(), VCF_READ, &h), 0);
      testing::internal::CaptureStdout();
      EXPECT_EQ(RunReader(&h, archive, r), 804) << (int)r << " cut at " << cut;
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      VcfClose(&h);
    }
  }
}

TEST_F(StoreRead, LengthsBeyondTheBufferGive803WithoutReading) {
  VcfHandle h;
  ASSERT_EQ(VcfOpen(Path("A.C_V").c_str(), VCF_READ, &h), 0);
  // Smaller than both lengths tried below, the 11-byte description and a line of 5. The capacity
  // check has to come before any read, or the data would run over this buffer.
  uint8_t small[4];
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadBlock(&h, small, sizeof small, archive.Hdr.DescLen), 803);
  EXPECT_EQ(DosTell(h.Stream), FILE_HDR_SIZE);  // nothing consumed
  // The header is filled in by hand because ReadLineData takes the length from it and reads no
  // header itself.
  LineHdr lh{};
  lh.Len = 5;
  EXPECT_EQ(ReadLineData(&h, &lh, small, sizeof small, nullptr), 803);
  EXPECT_EQ(DosTell(h.Stream), FILE_HDR_SIZE);
  // A length that does not fit shares code 803 with a failed checksum but prints no diagnostic.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Length 0 reads nothing at all.
  EXPECT_EQ(ReadBlock(&h, small, sizeof small, 0), 0);
  EXPECT_EQ(DosTell(h.Stream), FILE_HDR_SIZE);
  VcfClose(&h);
}

TEST_F(StoreRead, LineDataHandsBackItsChecksum) {
  VcfHandle h;
  ASSERT_EQ(VcfOpen(Path("A.C_V").c_str(), VCF_READ, &h), 0);
  LineHdr lh;
  uint8_t data[510];
  uint8_t sum = 0;
  ASSERT_EQ(ReadLineAt(&h, &lh, data, sizeof data, archive.Lines[1].Offset, &sum), 0);
  EXPECT_EQ(std::string((char*)data, lh.Len), archive.Lines[1].Data);
  // The optional last argument receives the checksum of the data, the same value BlockCheckSum
  // gives over lh.Len bytes with a start value of 0.
  EXPECT_EQ(sum, BlockCheckSum(data, lh.Len, 0));
  EXPECT_EQ(ReadLineAt(&h, &lh, data, sizeof data, 0x7FFFFFFF), 804);  // past the end
  VcfClose(&h);
}

TEST_F(StoreRead, SharingAllowsReadersTogetherButNotWhileCreating) {
  VcfHandle r1, r2, w;
  ASSERT_EQ(VcfOpen(Path("A.C_V").c_str(), VCF_READ, &r1), 0);
  EXPECT_EQ(VcfOpen(Path("A.C_V").c_str(), VCF_READ, &r2), 0);
  EXPECT_EQ(VcfOpen(Path("A.C_V").c_str(), VCF_CREATE, &w), 900);  // readers hold it
  VcfClose(&r1);
  VcfClose(&r2);
  EXPECT_EQ(Bytes("A.C_V"), good);  // never truncated
  ASSERT_EQ(VcfOpen(Path("NEW.C_V").c_str(), VCF_CREATE, &w), 0);
  // While the creating handle is open a reader gets 800, the code a missing file gives, whereas a
  // second creator gets 900.
  EXPECT_EQ(VcfOpen(Path("NEW.C_V").c_str(), VCF_READ, &r1), 800);
  VcfHandle w2;
  EXPECT_EQ(VcfOpen(Path("NEW.C_V").c_str(), VCF_CREATE, &w2), 900);
  EXPECT_EQ(VcfClose(&w), 0);
}

// The parents of every entry at once are those HistoryParentOf finds one by
// one, whatever the links say: a revision stored twice (its first entry
// counts), a version naming itself, a parent not stored, none.
TEST(StoreHistory, ParentsOfEveryEntryAtOnce) {
  // Each pair is a revision and its parent's revision; the position in this list is the entry
  // index that the results refer to.
  const uint16_t links[][2] = {{3, 1}, {1, 0}, {2, 1}, {2, 3}, {5, 5}, {7, 2}, {8, 9}, {9, 8}};
  ArchiveHistory h;
  for (const auto& l : links) {
    HistoryVersion v;
    v.Hdr.Revision = l[0];
    v.Hdr.ParentRevision = l[1];
    h.Versions.push_back(v);
  }
  std::vector<int> parents = HistoryParents(h);
  ASSERT_EQ(parents.size(), h.Versions.size());
  for (size_t k = 0; k < parents.size(); k++) EXPECT_EQ(parents[k], HistoryParentOf(h, k)) << k;
  // Fixed values as well, so that both functions cannot agree on a wrong answer. Entry 5 has
  // parent 2, stored at 2 and 3, and gets 2; entry 4 names itself and gets -1; entries 6 and 7
  // name each other, and that loop is reported as it stands.
  EXPECT_EQ(parents, (std::vector<int>{1, -1, 1, 0, -1, 2, 7, 6}));
}
