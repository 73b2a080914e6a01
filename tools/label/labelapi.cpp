// The label editor's rewrite of one version control file (see labelapi.h).
//
// Layout of the new file against the old one, with Shift the change in
// label bytes (20 per label record more or less) and Gap the old lGapSize:
//   header, description          same place
//   label records                same place, kept ones in file order, then
//                                the new or renamed label last
//   version entries, tables      moved by Shift
//   line records                 moved by Shift - Gap, bytes unchanged
// Line addresses and lAddrHdr are corrected on the way; nothing else in the
// records changes. A label names a revision only, so the selected version's
// own records stay as they are.
#include "tools/label/labelapi.h"

#include <algorithm>
#include <cstdint>

#include "lib/dos/dosfile.h"
#include "lib/frame/misc.h"
#include "lib/frame/string.h"
#include "lib/store/vcfmisc.h"
#include "lib/store/vcfread.h"
#include "lib/store/vcfwrite.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// Records in hand while one file is copied. The line buffer holds the
// longest coded line the format allows.
struct LabelWork {
  VersionHdr Ver;
  LabelRec Label;
  AddrHdr Addr;
  LineHdr Line;
  uint8_t LineData[CODED_LINE_MAX];
};
LabelWork Work;

bool SameLabel(const char* a, const char* b) { return CompareNoCase(a, b) == 0; }

// Whether an old label record stays in the new file. Records named like the
// new label make way for it (only reachable with force, otherwise the first
// pass refused the file); a change or delete drops the label it names.
bool KeepLabel(const LabelRec& rec, const VersionSpec* spec, const char* newLabel,
               uint16_t op) {
  if (op != LABEL_OP_DELETE && SameLabel(rec.Label, newLabel)) return false;
  if (op != LABEL_OP_ADD && (spec->Flags & VS_BY_LABEL) && SameLabel(rec.Label, spec->Label))
    return false;
  return true;
}

// Offset of the stream, or -1 when it cannot be told.
long Position(VcfHandle* h) { return DosTell(h->Stream); }

// Stream buffers: the reading side small, so that an address table of more
// than a few thousand entries is read straight into TableBytes; the writing
// side large, so the new file goes out in few writes.
const size_t kReadBuffer = 16u * 1024;
const size_t kWriteBuffer = 256u * 1024;

// The addresses of one table and its closing byte (AddrCount is 16-bit), as
// read and as moved.
// Both have the room past the closing byte that VcfAddrsWithin reads.
const size_t kTableRoom = LINE_ADDR_SIZE * 65535u + 1 + VCF_ADDRS_ROOM;
uint8_t TableBytes[kTableRoom];
uint8_t MovedBytes[kTableRoom];

// The code for the first address of a table of count entries that may not
// be moved by lineShift: 803 when it lies outside the old line area
// [start, end), 901 when the moved one would not fit 24 bits; 0 when all
// may.
ErrorCode FirstBadAddress(const uint8_t* p, uint16_t count, uint32_t start, uint32_t end,
                          int64_t lineShift) {
  for (uint32_t i = 0; i < count; i++) {
    uint32_t lAddr = GetU24(p + LINE_ADDR_SIZE * i);
    if (lAddr < start || lAddr >= end) return 803;
    if (int64_t(lAddr) + lineShift >= int64_t(LINE_ADDR_LIMIT)) return 901;
  }
  return 0;
}

// Checks that the count addresses at in lie in [start, end) and that moved
// by lineShift they fit 24 bits; otherwise gives the code of the first that
// does not (FirstBadAddress). Then, unless lineShift is 0, writes the moved
// addresses and their closing byte to out and points *table at them;
// otherwise *table stays at in, whose bytes are the new table as they stand.
ErrorCode MoveAddresses(const uint8_t* in, uint8_t* out, uint16_t count, uint32_t start,
                        uint32_t end, int64_t lineShift, const uint8_t** table) {
  *table = in;
  if (count == 0) return 0;
  // Addresses that may move: [start, top), within 24 bits.
  int64_t top = std::min<int64_t>({int64_t(end), int64_t(LINE_ADDR_LIMIT),
                                   int64_t(LINE_ADDR_LIMIT) - lineShift});
  if (top <= int64_t(start) || !VcfAddrsWithin(in, count, start, uint32_t(top)))
    return FirstBadAddress(in, count, start, end, lineShift);
  if (lineShift == 0) return 0;
  VcfAddrsMove(in, out, count, uint32_t(lineShift < 0 ? -lineShift : lineShift), lineShift < 0);
  const size_t n = size_t(LINE_ADDR_SIZE) * count;
  out[n] = BlockCheckSum(out, n, 0);
  *table = out;
  return 0;
}

// Copies the address tables, each in one read and one write, moving every
// line address by lineShift. The old addresses must lie in the old line
// area, so the moved ones land on the same records in the new file. A
// table's checksum is checked before its addresses, so a damaged table is
// named as the record reader names it.
ErrorCode CopyTables(VcfHandle* src, VcfHandle* dst, int64_t lineShift) {
  const FileHdr& old = src->Hdr;
  uint32_t used = 0;
  while (used < old.VersionCount) {
    ErrorCode rc = ReadAddrHdr(src, &Work.Addr);
    if (rc) return rc;
    used += Work.Addr.UseCount;
    const uint16_t count = Work.Addr.AddrCount;
    rc = ReadLineAddrs(src, TableBytes, count);
    if (rc) return rc;
    const uint8_t* table;
    rc = MoveAddresses(TableBytes, MovedBytes, count, old.lLinesStart, old.lFileSize, lineShift,
                       &table);
    if (rc) return rc;
    rc = WriteAddrHdr(dst, &Work.Addr);
    if (rc) return rc;
    size_t n = count ? size_t(LINE_ADDR_SIZE) * count + 1 : 0;
    if (n && DosWrite(dst->Stream, table, n) != n) return 901;
  }
  // The tables must end where the gap begins, or the line area would not
  // be where the new header says.
  if (Position(src) != long(old.lLinesStart) - long(old.lGapSize)) return 803;
  return 0;
}

}  // namespace

ErrorCode LabelRewrite(VcfHandle* src, VcfHandle* dst, VersionSpec* spec,
                       const char* newLabel, uint16_t op, uint16_t force) {
  const FileHdr& old = src->Hdr;
  if (old.VersionCount == 0) return 807;

  uint32_t selectedAt = 0;
  ErrorCode rc = SelectVersion(src, spec, &Work.Ver, &selectedAt);
  if (rc) return rc;
  spec->Revision = Work.Ver.Revision;
  spec->Flags |= VS_BY_REVISION;

  // First pass: refuse a clash, and count the records the new file keeps.
  rc = SeekLabels(src);
  if (rc) return rc;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < old.LabelCount; i++) {
    rc = ReadLabelRec(src, &Work.Label);
    if (rc) return rc;
    if (op != LABEL_OP_DELETE && SameLabel(Work.Label.Label, newLabel) && !force) {
      CopyBounded(MessageArgs.Label, newLabel, 16);
      return 104;
    }
    if (KeepLabel(Work.Label, spec, newLabel, op)) kept++;
  }
  uint32_t newCount = kept + (op == LABEL_OP_DELETE ? 0 : 1);
  if (newCount > 0xFFFF) return 901;
  int32_t labelDelta = int32_t(newCount) - int32_t(old.LabelCount);
  int64_t shiftBytes = int64_t(labelDelta) * LABEL_REC_SIZE;

  // A header whose line area does not fit its own numbers cannot be moved.
  if (old.lGapSize > old.lLinesStart || old.lLinesStart > old.lFileSize) return 803;
  int64_t lineShift = shiftBytes - int64_t(old.lGapSize);
  int64_t newLinesStart = int64_t(old.lLinesStart) + lineShift;
  int64_t newFileSize = int64_t(old.lFileSize) + lineShift;
  if (newLinesStart < 0 || newFileSize > int64_t(UINT32_MAX)) return 803;

  dst->Hdr = old;
  dst->Hdr.LabelCount = uint16_t(newCount);
  dst->Hdr.lLinesStart = uint32_t(newLinesStart);
  dst->Hdr.lFileSize = uint32_t(newFileSize);
  dst->Hdr.lGapSize = 0;
  rc = WriteFileHdr(dst);
  if (rc) return rc;

  rc = SeekTo(src, FILE_HDR_SIZE);
  if (rc) return rc;
  rc = CopyBlock(src, dst, old.DescLen);
  if (rc) return rc;

  // Second pass, in file order; the stream is at the first label record.
  for (uint32_t i = 0; i < old.LabelCount; i++) {
    rc = ReadLabelRec(src, &Work.Label);
    if (rc) return rc;
    if (!KeepLabel(Work.Label, spec, newLabel, op)) continue;
    rc = WriteLabelRec(dst, &Work.Label);
    if (rc) return rc;
  }
  if (op != LABEL_OP_DELETE) {
    LabelRec added{};
    added.Revision = spec->Revision;
    CopyBounded(added.Label, newLabel, 16);
    rc = WriteLabelRec(dst, &added);
    if (rc) return rc;
  }

  for (uint32_t i = 0; i < old.VersionCount; i++) {
    rc = ReadVersionHdr(src, &Work.Ver);
    if (rc) return rc;
    int64_t table = int64_t(Work.Ver.lAddrHdr) + shiftBytes;
    if (table < 0 || table > int64_t(UINT32_MAX)) return 803;
    Work.Ver.lAddrHdr = uint32_t(table);
    rc = WriteVersionHdr(dst, &Work.Ver);
    if (rc) return rc;
    rc = CopyBlock(src, dst, Work.Ver.CommentLen);
    if (rc) return rc;
  }

  rc = CopyTables(src, dst, lineShift);
  if (rc) return rc;

  rc = SeekTo(src, old.lLinesStart);
  if (rc) return rc;
  for (uint32_t i = 0; i < old.lLineCount; i++) {
    rc = ReadLine(src, &Work.Line, Work.LineData, sizeof Work.LineData, nullptr);
    if (rc) return rc;
    rc = WriteLine(dst, &Work.Line, Work.LineData);
    if (rc) return rc;
  }
  // The records must fill the line area exactly, or lFileSize would lie.
  if (Position(src) != long(old.lFileSize)) return 803;
  return 0;
}

ErrorCode LabelUpdate(const char* vcfPath, VersionSpec* spec, const char* newLabel,
                      uint16_t op, uint16_t force) {
  char path[97];
  char workPath[97];
  CopyBounded(path, vcfPath, 96);

  VcfHandle src{};
  ErrorCode rc = VcfOpen(path, VCF_READ, &src);
  if (rc) return rc;

  CopyBounded(workPath, SiblingPath(path, VCF_WORK_NAME), 96);
  CopyBounded(MessageArgs.WorkPath, workPath, 96);
  VcfHandle dst{};
  rc = VcfOpen(workPath, VCF_CREATE, &dst);
  if (rc) {
    VcfClose(&src);
    return rc;
  }
  DosSetBuffer(src.Stream, kReadBuffer);
  DosSetBuffer(dst.Stream, kWriteBuffer);

  rc = LabelRewrite(&src, &dst, spec, newLabel, op, force);
  // Everything written must have reached the work file before the reading
  // side counts as done; then the reader lets go so the file can be renamed.
  if (rc == 0 && DosFlush(dst.Stream) != 0) rc = 901;
  ErrorCode closed = VcfClose(&src);
  if (rc == 0) rc = closed;
  if (rc) {
    DiscardWork(&dst);
    return rc;
  }

  CopyBounded(MessageArgs.TempPath, SiblingPath(path, VCF_TEMP_NAME), 96);
  char tempPath[97];
  CopyBounded(tempPath, MessageArgs.TempPath, 96);
  return ReplaceVcf(&dst, path, tempPath, &src);
}
