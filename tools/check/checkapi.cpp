// The integrity check of one version control file (see checkapi.h).
//
// Speed: the file is read through a moderate stream window, and an address
// table larger than the window straight into AddrBytes, one read per table.
// The structural stages also note where every address table and every line
// record starts (the tables in a sorted list, the line records as one bit
// per offset of the line area); a line address that names a record stage 5
// already read soundly needs no second read, and one that names anything
// else is read as usual (so the damage is named as the reader names it)
// and, should those bytes happen to pass, still reported. A table offset
// that is not one of the tables stage 4 walked is read entry by entry, as an
// unknown table. Memory stays far below the file's size.
#include "tools/check/checkapi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "lib/dos/dosfile.h"
#include "lib/frame/misc.h"
#include "lib/store/vcfread.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// Work buffers: descriptions and comments, and one line's coded data.
enum : size_t { BLOCK_BUFFER = 1026, LINE_BUFFER = 510 };
// Stream window: larger address tables are read around it, in one piece.
// The consistency pass jumps between version entries and tables, so it
// reads through a window of a few records, which a jump never wastes much
// of.
enum : size_t { STREAM_WINDOW = 32 * 1024, JUMP_WINDOW = 512 };

// One bit per offset from base: where a line record starts.
struct OffsetSet {
  std::unique_ptr<uint8_t[]> bits;
  uint32_t base = 0;
  uint32_t size = 0;  // offsets from base below this can be marked
};

const CheckOptions* Options = nullptr;
VcfHandle* Vcf = nullptr;
uint32_t LastAddrTable = 0;
uint16_t ReportedRevision = 0;
uint32_t RecordAt = 0;  // start of the table or line record being read
bool TablesComplete = false;
bool LinesComplete = false;

VersionHdr VerBuf;
AddrHdr AddrBuf;
LineHdr LineBuf;
uint8_t BlockBuf[BLOCK_BUFFER];
uint8_t LineData[LINE_BUFFER];
// The addresses of one table (AddrCount is 16-bit) and its closing byte,
// with room for a 4-byte load of the last one.
uint8_t AddrBytes[LINE_ADDR_SIZE * 65535u + 1 + 3];
// The consistency pass reads each table into one of two such buffers and
// keeps the one it checked before in the other: a table mostly repeats the
// one before it, and an address equal to the one in the same place there
// names a record already found.
uint8_t PassBytes[2][LINE_ADDR_SIZE * 65535u + 1 + 3];
uint8_t* PassTable = PassBytes[0];
const uint8_t* PassPrevious = PassBytes[1];
uint32_t PassPreviousCount = 0;  // 0: nothing checked yet in this pass

// Starts of the address tables (stage 4, ascending) and of the line records
// (stage 5), kept only for a full check.
std::vector<uint32_t> TableStarts;
OffsetSet LineStarts;

void Progress(const char* text) {
  if (Options->Progress) Options->Progress(text);
}

void SetWindow(size_t size) {
  if (Options->SetWindows) DosSetBuffer(Vcf->Stream, size);
}

bool OffsetSetInit(OffsetSet* s, uint32_t base, uint32_t size) {
  s->bits.reset(new (std::nothrow) uint8_t[size / 8 + 1]());
  s->base = base;
  s->size = s->bits ? size : 0;
  return s->bits != nullptr;
}

void OffsetSetFree(OffsetSet* s) {
  s->bits.reset();
  s->size = 0;
}

void OffsetSetMark(OffsetSet* s, uint32_t offset) {
  uint32_t i = offset - s->base;
  if (i < s->size) s->bits[i >> 3] |= uint8_t(1u << (i & 7));
}

bool OffsetSetHas(const OffsetSet* s, uint32_t offset) {
  uint32_t i = offset - s->base;
  return i < s->size && (s->bits[i >> 3] & (1u << (i & 7))) != 0;
}

bool IsTableStart(uint32_t offset) {
  return std::binary_search(TableStarts.begin(), TableStarts.end(), offset);
}

uint32_t Position() { return uint32_t(DosTell(Vcf->Stream)); }

// Stage 1: read the description, compare the recorded file size with the
// file's real length.
ErrorCode CheckHeader() {
  long length = DosFileLength(Vcf->Stream);
  SetWindow(STREAM_WINDOW);
  ErrorCode rc = SeekTo(Vcf, FILE_HDR_SIZE);
  if (rc) return rc;
  rc = ReadBlock(Vcf, BlockBuf, sizeof BlockBuf, Vcf->Hdr.DescLen);
  if (rc) return rc;
  if (length < 0 || uint64_t(length) != Vcf->Hdr.lFileSize) return 816;
  // The line area lies in the file (stage 5 checks it holds the records).
  if (!Options->Quick && Vcf->Hdr.lLinesStart <= Vcf->Hdr.lFileSize &&
      !OffsetSetInit(&LineStarts, Vcf->Hdr.lLinesStart,
                     Vcf->Hdr.lFileSize - Vcf->Hdr.lLinesStart)) {
    return 202;
  }
  return 0;
}

// Stage 2: the labels, right after the description.
ErrorCode CheckLabels() {
  for (uint16_t i = 0; i < Vcf->Hdr.LabelCount; i++) {
    LabelRec rec;
    ErrorCode rc = ReadLabelRec(Vcf, &rec);
    if (rc) return rc;
  }
  return 0;
}

// Stage 3: every version header and its comment.
ErrorCode CheckVersions() {
  for (uint16_t i = 0; i < Vcf->Hdr.VersionCount; i++) {
    ErrorCode rc = ReadVersionHdr(Vcf, &VerBuf);
    if (rc) return rc;
    rc = ReadBlock(Vcf, BlockBuf, sizeof BlockBuf, VerBuf.CommentLen);
    if (rc) return rc;
  }
  return 0;
}

// Stage 4: the address tables, one after the other, until their use counts
// cover every version.
ErrorCode CheckAddressTables() {
  uint32_t uses = 0;
  while (uses < Vcf->Hdr.VersionCount) {
    RecordAt = Position();
    if (!Options->Quick) TableStarts.push_back(RecordAt);
    ErrorCode rc = ReadAddrHdr(Vcf, &AddrBuf);
    if (rc) return rc;
    rc = ReadLineAddrs(Vcf, AddrBytes, AddrBuf.AddrCount);
    if (rc) return rc;
    uses += AddrBuf.UseCount;
  }
  TablesComplete = true;
  return 0;
}

// Stage 5: the line records in file order. They must fill the line area
// exactly: a record count or start that disagrees with the file size leaves
// records that a rewrite would not carry over. The gap must be what the
// header says lies between the last address table and the line area: the
// rewriting tools refuse a file whose gap field disagrees, so the checker
// must not pass it.
ErrorCode CheckLineRecords() {
  uint64_t tablesEnd = Position();
  uint64_t gapEnd = tablesEnd + Vcf->Hdr.lGapSize;
  ErrorCode rc = SeekTo(Vcf, Vcf->Hdr.lLinesStart);
  if (rc) return rc;
  for (uint32_t i = 0; i < Vcf->Hdr.lLineCount; i++) {
    RecordAt = Position();
    rc = ReadLine(Vcf, &LineBuf, LineData, sizeof LineData, nullptr);
    if (rc) return rc;
    OffsetSetMark(&LineStarts, RecordAt);
  }
  if (Position() != Vcf->Hdr.lFileSize) return 803;
  if (gapEnd != Vcf->Hdr.lLinesStart) return 803;
  LinesComplete = true;
  return 0;
}

// Follows one line address of a table. A record stage 5 read soundly would
// read the same again; anything else is read through the stream (bounded by
// the file: past its end the read comes up short), so the damage is named as
// the reader names it, and if those bytes pass as a line record they are
// still not one of the file's records. The stream is left anywhere.
ErrorCode CheckLineAddress(uint32_t lAddr) {
  if (OffsetSetHas(&LineStarts, lAddr)) return 0;
  ErrorCode rc = ReadLineAt(Vcf, &LineBuf, LineData, sizeof LineData, lAddr);
  return rc ? rc : 803;
}

// The index of the first of the count addresses at p that does not name a
// line record stage 5 read soundly; count when they all do. Each address
// is loaded as 4 bytes (the fourth, the next entry's first byte or the
// closing byte, masked off).
uint32_t FirstUnknownLine(const uint8_t* p, uint32_t count) {
  const uint8_t* bits = LineStarts.bits.get();
  const uint32_t base = LineStarts.base;
  const uint32_t size = LineStarts.size;
  for (uint32_t i = 0; i < count; i++, p += LINE_ADDR_SIZE) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    uint32_t at = (w & 0xFFFFFFu) - base;
    if (at >= size || !(bits[at >> 3] >> (at & 7) & 1)) return i;
  }
  return count;
}

// As FirstUnknownLine for the table in PassTable, taking runs of addresses
// that equal the same run of the table checked before as found.
uint32_t FirstUnknownInPass(uint32_t count) {
  const uint32_t kRun = 16;
  const uint32_t same = std::min(count, PassPreviousCount);
  for (uint32_t i = 0; i < count; i += kRun) {
    const uint32_t n = std::min(kRun, count - i);
    const size_t at = size_t(LINE_ADDR_SIZE) * i;
    if (i + n <= same && std::memcmp(PassTable + at, PassPrevious + at, LINE_ADDR_SIZE * n) == 0)
      continue;
    uint32_t first = FirstUnknownLine(PassTable + at, n);
    if (first < n) return i + first;
  }
  return count;
}

// A table offset that stage 4 did not walk: read and followed entry by
// entry, as the reader meets each address, and corrupt even if it passes.
ErrorCode CheckUnknownTable() {
  uint8_t running = 0;
  for (uint32_t i = 0; i < AddrBuf.AddrCount; i++) {
    uint32_t lAddr;
    ErrorCode rc = ReadLineAddr(Vcf, &lAddr, &running, i + 1 == AddrBuf.AddrCount);
    if (rc) return rc;
    uint32_t back = Position();
    rc = CheckLineAddress(lAddr);
    if (rc) return rc;
    rc = SeekTo(Vcf, back);
    if (rc) return rc;
  }
  return 803;
}

// Checks the address table at offset a, unless it is the one the version
// before used.
ErrorCode CheckAddressTableAt(uint32_t a) {
  // No table lies at offset 0 (the file header does), so the initial 0 of
  // LastAddrTable never lets a damaged offset pass unread.
  if (a == LastAddrTable && a != 0) return 0;
  LastAddrTable = a;
  ErrorCode rc = SeekTo(Vcf, a);
  if (rc) return rc;
  rc = ReadAddrHdr(Vcf, &AddrBuf);
  if (rc) return rc;
  if (!IsTableStart(a)) return CheckUnknownTable();
  // Stage 4 read these very bytes soundly; only the lines remain to follow.
  rc = ReadLineAddrs(Vcf, PassTable, AddrBuf.AddrCount);
  if (rc) return rc;
  const uint32_t first = FirstUnknownInPass(AddrBuf.AddrCount);
  if (first < AddrBuf.AddrCount) return CheckLineAddress(GetU24(PassTable + LINE_ADDR_SIZE * first));
  PassPrevious = PassTable;
  PassPreviousCount = AddrBuf.AddrCount;
  PassTable = PassTable == PassBytes[0] ? PassBytes[1] : PassBytes[0];
  return 0;
}

// Stage 6: every version's address table and the line records it names.
ErrorCode CheckConsistency() {
  ReportedRevision = 0;
  LastAddrTable = 0;
  PassPreviousCount = 0;
  SetWindow(JUMP_WINDOW);
  ErrorCode rc = SeekVersions(Vcf);
  if (rc) return rc;
  for (uint16_t i = 0; i < Vcf->Hdr.VersionCount; i++) {
    if (BreakFlag) {
      Progress("\n");
      FatalError(300);
    }
    rc = ReadVersionHdr(Vcf, &VerBuf);
    if (rc) return rc;
    ReportedRevision = VerBuf.Revision;
    uint32_t next = Position();
    if (VerBuf.CommentLen != 0) next += uint32_t(VerBuf.CommentLen) + 1;
    rc = CheckAddressTableAt(VerBuf.lAddrHdr);
    if (rc) return rc;
    rc = SeekTo(Vcf, next);
    if (rc) return rc;
    Progress(".");
  }
  return 0;
}

}  // namespace

ErrorCode CheckArchive(VcfHandle* h, const CheckOptions& options, CheckResult* result) {
  CheckRelease();
  Options = &options;
  Vcf = h;
  *result = CheckResult();
  typedef ErrorCode (*StageCheck)();
  static const StageCheck kStructural[] = {
      CheckHeader, CheckLabels, CheckVersions, CheckAddressTables, CheckLineRecords,
  };
  for (int s = CHECK_HEADER; s <= CHECK_LINES; s++) {
    result->Stage = CheckStage(s);
    RecordAt = 0;
    ErrorCode rc = kStructural[s]();
    result->Offset = RecordAt;
    if (rc) return rc;
    Progress(".");
  }
  if (!options.Quick) {
    Progress(" - ");
    result->Stage = CHECK_CONSISTENCY;
    ErrorCode rc = CheckConsistency();
    result->Revision = ReportedRevision;
    if (rc) return rc;
  }
  result->Stage = CHECK_PASSED;
  return 0;
}

bool CheckIsTableStart(uint32_t offset) { return IsTableStart(offset); }
bool CheckIsSoundLine(uint32_t offset) { return OffsetSetHas(&LineStarts, offset); }
bool CheckTablesComplete() { return TablesComplete; }
bool CheckLinesComplete() { return LinesComplete; }

void CheckRelease() {
  TableStarts.clear();
  TableStarts.shrink_to_fit();
  OffsetSetFree(&LineStarts);
  TablesComplete = false;
  LinesComplete = false;
}
