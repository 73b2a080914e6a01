// The deletion engine: marking what a removal frees, and copying the file
// without it.
//
// Relocation rules, which hold because the removed bytes of each kind lie in
// front of what they move:
//   1. a kept version header's lAddrHdr moves down by the removed label and
//      version bytes and by the removed tables in front of its table;
//   2. a line address moves down by the front bytes (old gap, removed
//      labels, versions and tables) and by the dropped line records in front
//      of it;
//   3. the new file has no gap.
//
// Performance: marking reads only the removed tables and, in ascending
// order, the headers of their lines; copying reads the old file once from
// start to end and writes the new one, both through large buffers. Address
// tables move in bulk: one read per table, relocated straight into the
// output buffer, each closing byte derived from the one read. Relocating an
// address looks only at the dropped records, and usually only compares it
// with the stretch between the two dropped records around the address
// before it.
#include "tools/del/delapi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/dos/dosfile.h"
#include "lib/frame/misc.h"
#include "lib/frame/string.h"
#include "lib/store/vcfmisc.h"
#include "lib/store/vcfread.h"
#include "lib/store/vcfwrite.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// Stream buffers: big enough that a table moves in one piece and that the
// marking pass's ascending reads of line headers mostly stay inside the
// window, small enough to stay in the processor's cache.
const size_t kReadWindow = 256u * 1024;
const size_t kWriteBuffer = 256u * 1024;
// The marking pass skips the tables of kept versions through a window of a
// few records, so that a skip never reads much of what it skips; its reads
// of line headers take the large window. The copying pass reads straight
// on through a small window, so that any table of more than a few thousand
// addresses, and every piece of the line area, is read straight into the
// engine's buffer without a second copy.
const size_t kSkipWindow = 512;
const size_t kCopyWindow = 16u * 1024;

// Largest address block of one table: 65535 addresses and the closing byte.
// The buffers that hold one have the room VcfAddrsWithin reads past it.
const size_t kAddrBlockMax = 65535u * LINE_ADDR_SIZE + 1;
const size_t kAddrBuffer = kAddrBlockMax + VCF_ADDRS_ROOM;

uint32_t TableSize(uint16_t addrCount) {
  return ADDR_HDR_SIZE + LINE_ADDR_SIZE * (uint32_t)addrCount + (addrCount ? 1 : 0);
}

bool IsRemovedRevision(const DelContext* ctx, uint16_t revision) {
  for (const DelVersion* v = ctx->Versions; v; v = v->Next)
    if (v->Revision == revision) return true;
  return false;
}

DelAddr* FindTable(const DelContext* ctx, uint32_t lAddrHdr) {
  for (DelAddr* a = ctx->Tables; a; a = a->Next)
    if (a->lAddrHdr == lAddrHdr) return a;
  return nullptr;
}

// The diagnostic line and 600 for an address outside the line area.
ErrorCode BadChain(const DelContext* ctx, uint32_t lAddr) {
  std::printf("ChainIdx = %d lAddr = %ld LinesStart = %ld RangePerChain = %ld\n",
              (int)DelChainIdx(ctx, lAddr), (long)lAddr, (long)ctx->Vcf.Hdr.lLinesStart,
              (long)ctx->lRangePerChain);
  return 600;
}

// True when lAddr lies in one of the 256 chains of the line area.
bool InLineArea(const DelContext* ctx, uint32_t lAddr) {
  uint64_t end = (uint64_t)ctx->Vcf.Hdr.lLinesStart + (uint64_t)ctx->lRangePerChain * CHAIN_COUNT;
  return lAddr >= ctx->Vcf.Hdr.lLinesStart && lAddr < end;
}

// Reads the address block of a table with count addresses into ctx->pAddrIn
// and tells whether its closing byte holds: the running checksum through
// every 3-byte entry is the checksum of the whole block from 0. As with
// ReadLineAddr entry by entry, a bad closing byte only counts once the last
// entry is reached (BadAddrSum), so a fault in an earlier entry is found
// first.
ErrorCode ReadAddrBlock(DelContext* ctx, uint16_t count, bool* sumOk) {
  *sumOk = true;
  if (count == 0) return 0;
  size_t n = (size_t)count * LINE_ADDR_SIZE;
  if (DosRead(ctx->Vcf.Stream, ctx->pAddrIn, n + 1) != n + 1) return 804;
  *sumOk = BlockCheckSum(ctx->pAddrIn, n, 0) == ctx->pAddrIn[n];
  return 0;
}

ErrorCode BadAddrSum() {
  std::fputs("Line addresses are corrupt\n", stdout);
  return 803;
}

ErrorCode Skip(VcfHandle* h, uint32_t bytes) {
  long pos = DosTell(h->Stream);
  if (pos < 0) return 805;
  return SeekTo(h, (uint32_t)pos + bytes);
}

// Adds the entries of one removed table to the line list, each worth
// `uses` removed uses (the number of removed versions pointing at it).
ErrorCode DelCountLines(DelContext* ctx, uint16_t count, uint16_t uses) {
  bool sumOk;
  ErrorCode rc = ReadAddrBlock(ctx, count, &sumOk);
  if (rc) return rc;
  if (ctx->LineCount + count > ctx->LineCap) {
    uint32_t cap = std::max<uint32_t>(ctx->LineCount + count, ctx->LineCap * 2);
    void* p = std::realloc(ctx->Lines, (size_t)cap * sizeof(DelLine));
    if (!p) return 202;
    ctx->Lines = static_cast<DelLine*>(p);
    ctx->LineCap = cap;
  }
  for (uint16_t i = 0; i < count; i++) {
    if (i + 1 == count && !sumOk) return BadAddrSum();
    uint32_t lAddr = GetU24(ctx->pAddrIn + (size_t)i * LINE_ADDR_SIZE);
    if (!InLineArea(ctx, lAddr)) return BadChain(ctx, lAddr);
    DelLine& l = ctx->Lines[ctx->LineCount++];
    l.lAddr = lAddr;
    l.lDelCount = uses;
    l.Remaining = 0;
    l.lRecordSize = 0;
  }
  return 0;
}

// Sorts the entries by their 24-bit address, a byte at a time from the
// lowest (three stable counting passes through a second array); false when
// that array cannot be had.
bool SortLinesByAddr(DelLine* lines, uint32_t count) {
  DelLine* tmp = static_cast<DelLine*>(std::malloc((size_t)count * sizeof(DelLine)));
  if (!tmp) return false;
  DelLine* from = lines;
  DelLine* to = tmp;
  for (unsigned shift = 0; shift < 24; shift += 8) {
    uint32_t start[257] = {};
    for (uint32_t i = 0; i < count; i++) start[((from[i].lAddr >> shift) & 0xFF) + 1]++;
    for (unsigned b = 0; b < 256; b++) start[b + 1] += start[b];
    for (uint32_t i = 0; i < count; i++) to[start[(from[i].lAddr >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  // Three passes leave the result in tmp.
  std::memcpy(lines, from, (size_t)count * sizeof(DelLine));
  std::free(tmp);
  return true;
}

// Sorts the collected entries by address and merges equal ones, adding up
// their removed uses: a line listed twice loses two uses.
void MergeLines(DelContext* ctx) {
  if (ctx->LineCount == 0) return;
  auto byAddr = [](const DelLine& a, const DelLine& b) { return a.lAddr < b.lAddr; };
  // Tables usually list their lines in file order; addresses are 24 bits
  // (GetU24), so a counting sort orders the others in linear time.
  if (!std::is_sorted(ctx->Lines, ctx->Lines + ctx->LineCount, byAddr) &&
      !SortLinesByAddr(ctx->Lines, ctx->LineCount))
    std::sort(ctx->Lines, ctx->Lines + ctx->LineCount, byAddr);
  uint32_t out = 0;
  for (uint32_t i = 1; i < ctx->LineCount; i++) {
    if (ctx->Lines[i].lAddr == ctx->Lines[out].lAddr) {
      ctx->Lines[out].lDelCount += ctx->Lines[i].lDelCount;
    } else {
      ctx->Lines[++out] = ctx->Lines[i];
    }
  }
  ctx->LineCount = out + 1;
}

// Marking, step 1: labels of removed revisions.
ErrorCode MarkLabels(DelContext* ctx) {
  ErrorCode rc = SeekLabels(&ctx->Vcf);
  if (rc) return rc;
  for (uint16_t i = 0; i < ctx->Vcf.Hdr.LabelCount; i++) {
    LabelRec rec;
    rc = ReadLabelRec(&ctx->Vcf, &rec);
    if (rc) return rc;
    if (IsRemovedRevision(ctx, rec.Revision)) {
      ctx->RemovedLabels++;
      ctx->lRemovedLabelBytes += LABEL_REC_SIZE;
    }
  }
  return 0;
}

// Marking, step 2: removed version entries and the tables they point at.
ErrorCode MarkVersions(DelContext* ctx) {
  ErrorCode rc = SeekVersions(&ctx->Vcf);
  if (rc) return rc;
  for (uint16_t i = 0; i < ctx->Vcf.Hdr.VersionCount; i++) {
    VersionHdr v;
    rc = ReadVersionHdr(&ctx->Vcf, &v);
    if (rc) return rc;
    DelVersion* d = ctx->Versions;
    while (d && d->Revision != v.Revision) d = d->Next;
    if (d) {
      ctx->RemovedVersions++;
      d->ParentRevision = v.ParentRevision;
      d->lEntrySize = VERSION_HDR_SIZE + (v.CommentLen ? (uint32_t)v.CommentLen + 1 : 0);
      ctx->lRemovedVersionBytes += d->lEntrySize;
      DelAddr* a = FindTable(ctx, v.lAddrHdr);
      if (a) {
        a->DelCount++;
      } else {
        a = static_cast<DelAddr*>(std::calloc(1, sizeof(DelAddr)));
        if (!a) return 202;
        a->DelCount = 1;
        a->lAddrHdr = v.lAddrHdr;
        a->Next = ctx->Tables;
        ctx->Tables = a;
      }
    }
    if (v.CommentLen) {
      rc = Skip(&ctx->Vcf, (uint32_t)v.CommentLen + 1);
      if (rc) return rc;
    }
  }
  return 0;
}

// Marking, step 3: the address tables; decodes only those of removed
// versions.
ErrorCode MarkTables(DelContext* ctx) {
  const FileHdr& hdr = ctx->Vcf.Hdr;
  long here = DosTell(ctx->Vcf.Stream);
  if (here < 0) return 805;
  uint32_t pos = (uint32_t)here;
  uint32_t total = 0;
  while (total < hdr.VersionCount) {
    // The tables end in front of the line area; a walk that runs into it
    // means the use counts do not add up.
    if (pos + ADDR_HDR_SIZE > hdr.lLinesStart) return 803;
    AddrHdr a;
    ErrorCode rc = ReadAddrHdr(&ctx->Vcf, &a);
    if (rc) return rc;
    total += a.UseCount;
    uint32_t size = TableSize(a.AddrCount);
    DelAddr* d = FindTable(ctx, pos);
    if (d && !d->Found) {
      d->Found = true;
      d->lTableSize = size;
      if (d->DelCount > a.UseCount) return 803;
      d->Remaining = a.UseCount - d->DelCount;
      rc = DelCountLines(ctx, a.AddrCount, d->DelCount);
      if (rc) return rc;
      if (d->Remaining == 0) ctx->lRemovedTableBytes += size;
    } else {
      rc = Skip(&ctx->Vcf, size - ADDR_HDR_SIZE);
      if (rc) return rc;
    }
    pos += size;
  }
  // Every removed version must point at the start of a table.
  for (DelAddr* d = ctx->Tables; d; d = d->Next)
    if (!d->Found) return 803;
  // The new line area is placed by the old gap: a header whose gap does not
  // reach from the last table to the line area would put every record and
  // every address in the wrong place. The label editor refuses these too.
  if ((uint64_t)pos + hdr.lGapSize != hdr.lLinesStart) return 803;
  ctx->lTablesEnd = pos;
  return 0;
}

// Marking, step 4: the line records the removed tables refer to, in
// ascending order; builds the list of dropped records with the bytes of
// those in front of each.
ErrorCode MarkLines(DelContext* ctx) {
  MergeLines(ctx);
  uint32_t drops = 0;
  for (uint32_t i = 0; i < ctx->LineCount; i++) {
    DelLine& l = ctx->Lines[i];
    ErrorCode rc = SeekTo(&ctx->Vcf, l.lAddr);
    if (rc) return rc;
    LineHdr h;
    rc = ReadLineHdr(&ctx->Vcf, &h);
    if (rc) return rc;
    if (l.lDelCount > h.lUseCount) return 803;
    l.Remaining = h.lUseCount - l.lDelCount;
    l.lRecordSize = (uint32_t)h.Len + LINE_HDR_SIZE + 1;
    if (l.Remaining == 0) drops++;
  }
  if (drops) {
    ctx->Drops = static_cast<DelDrop*>(std::malloc((size_t)drops * sizeof(DelDrop)));
    if (!ctx->Drops) return 202;
  }
  uint32_t sum = 0;
  for (uint32_t i = 0; i < ctx->LineCount; i++) {
    const DelLine& l = ctx->Lines[i];
    if (l.Remaining != 0) continue;
    DelDrop& d = ctx->Drops[ctx->DropCount++];
    d.lAddr = l.lAddr;
    d.lRecordSize = l.lRecordSize;
    d.lShiftBelow = sum;
    sum += l.lRecordSize;
    ctx->lRemovedLines++;
  }
  ctx->lRemovedLineBytes = sum;
  return 0;
}

// Little-endian 4-byte access at any alignment.
inline uint32_t LoadU32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// Relocates the addresses of one kept table. The shift of an address is
// constant between two dropped records, so the piece that held the previous
// address is tried first (addresses of a table mostly ascend), a run of
// kRun addresses at a time: a run wholly inside it moves at once. Otherwise
// the run's addresses are taken one by one, and a binary search over the
// dropped records finds the piece of each that lies outside the current
// one. 803 when an address is a dropped record (a use count was too low),
// 600 when it lies outside the line area, 803 at the last entry when sumOk
// is false. Writes the addresses and their closing byte to `to`, which has
// room for both.
ErrorCode RelocateBlock(const DelContext* ctx, uint16_t count, bool sumOk, uint32_t front,
                        uint8_t* to) {
  const uint32_t kRun = 512;
  const uint8_t* in = ctx->pAddrIn;
  uint8_t* out = to;
  const DelDrop* drops = ctx->Drops;
  const uint32_t dropCount = ctx->DropCount;
  const uint32_t start = ctx->Vcf.Hdr.lLinesStart;
  const uint64_t end64 = (uint64_t)start + (uint64_t)ctx->lRangePerChain * CHAIN_COUNT;
  const uint32_t end = end64 > LINE_ADDR_LIMIT ? LINE_ADDR_LIMIT : (uint32_t)end64;
  // The current piece: addresses from pieceLo for pieceLen bytes lie inside
  // the line area, between two dropped records, and move down by delta.
  // An empty piece makes the first address search.
  uint32_t pieceLo = 0, pieceLen = 0, delta = 0;
  if (count == 0) return 0;
  const size_t n = (size_t)count * LINE_ADDR_SIZE;
  const uint32_t last = count - 1u;
  uint32_t i = 0;
  // The closing byte of the output follows from the one read, which holds
  // whenever a table gets to its end: each run takes off the change of the
  // byte sum it makes.
  uint8_t sum = in[n];
  while (i < count) {
    const uint32_t run = std::min(kRun, count - i);
    // A damaged closing byte must come up at the last entry, after any
    // fault of the entries before it: such a table goes one by one.
    if (sumOk && pieceLen && VcfAddrsWithin(in, run, pieceLo, pieceLo + pieceLen)) {
      sum = (uint8_t)(sum - VcfAddrsMoveDownSum(in, out, run, delta));
    } else {
      // Each address is loaded and stored as 4 bytes; the fourth is the
      // next address's first byte or the closing byte, which both buffers
      // hold.
      for (uint32_t k = 0; k < run; k++) {
        if (i + k == last && !sumOk) return BadAddrSum();
        const uint8_t* at = in + (size_t)k * LINE_ADDR_SIZE;
        uint32_t lAddr = LoadU32(at) & 0xFFFFFFu;
        if (lAddr - pieceLo >= pieceLen) {
          if (lAddr < start || lAddr >= end) return BadChain(ctx, lAddr);
          // First dropped record at or above the address.
          uint32_t a = 0, b = dropCount;
          while (a < b) {
            uint32_t m = a + (b - a) / 2;
            if (drops[m].lAddr < lAddr) a = m + 1;
            else b = m;
          }
          if (a < dropCount && drops[a].lAddr == lAddr) return 803;
          uint32_t lo = a > 0 ? std::max(drops[a - 1].lAddr + 1, start) : start;
          uint32_t hi = a < dropCount ? drops[a].lAddr : end;
          pieceLo = lo;
          pieceLen = hi - lo;
          delta = front + (a < dropCount ? drops[a].lShiftBelow : ctx->lRemovedLineBytes);
        }
        StoreU32(out + (size_t)k * LINE_ADDR_SIZE, lAddr - delta);
      }
      // The run's bytes are final now: a later store only reaches into the
      // next run.
      const size_t bytes = (size_t)run * LINE_ADDR_SIZE;
      sum = (uint8_t)(sum - BlockCheckSum(in, bytes, 0) + BlockCheckSum(out, bytes, 0));
    }
    i += run;
    in += (size_t)run * LINE_ADDR_SIZE;
    out += (size_t)run * LINE_ADDR_SIZE;
  }
  to[n] = sum;
  return 0;
}

// Copying, step 5: version entries.
ErrorCode CopyVersions(DelContext* ctx, VcfHandle* work) {
  for (uint16_t i = 0; i < ctx->Vcf.Hdr.VersionCount; i++) {
    VersionHdr v;
    ErrorCode rc = ReadVersionHdr(&ctx->Vcf, &v);
    if (rc) return rc;
    bool removed = false;
    for (const DelVersion* d = ctx->Versions; d; d = d->Next) {
      if (d->Revision == v.Revision) {
        removed = true;
        break;
      }
      if (d->Revision == v.ParentRevision) v.ParentRevision = d->ParentRevision;
    }
    if (removed) {
      if (v.CommentLen) {
        rc = Skip(&ctx->Vcf, (uint32_t)v.CommentLen + 1);
        if (rc) return rc;
      }
      continue;
    }
    uint32_t lower = ctx->lRemovedLabelBytes + ctx->lRemovedVersionBytes;
    for (const DelAddr* a = ctx->Tables; a; a = a->Next) {
      if (a->Remaining != 0) continue;
      // A kept version on a table that goes: its UseCount was too low.
      if (a->lAddrHdr == v.lAddrHdr) return 803;
      if (a->lAddrHdr < v.lAddrHdr) lower += a->lTableSize;
    }
    v.lAddrHdr -= lower;
    rc = WriteVersionHdr(work, &v);
    if (rc) return rc;
    rc = CopyBlock(&ctx->Vcf, work, v.CommentLen);
    if (rc) return rc;
  }
  return 0;
}

// Copying, step 6: address tables, each moved in one read and relocated
// into the output buffer.
ErrorCode CopyTables(DelContext* ctx, VcfHandle* work, uint32_t front) {
  long here = DosTell(ctx->Vcf.Stream);
  if (here < 0) return 805;
  uint32_t pos = (uint32_t)here;
  uint32_t total = 0;
  while (total < ctx->Vcf.Hdr.VersionCount) {
    if (pos + ADDR_HDR_SIZE > ctx->Vcf.Hdr.lLinesStart) return 803;
    AddrHdr a;
    ErrorCode rc = ReadAddrHdr(&ctx->Vcf, &a);
    if (rc) return rc;
    total += a.UseCount;
    uint32_t size = TableSize(a.AddrCount);
    const DelAddr* d = FindTable(ctx, pos);
    pos += size;
    if (d) {
      a.UseCount -= d->DelCount;
      if (a.UseCount == 0) {
        rc = Skip(&ctx->Vcf, size - ADDR_HDR_SIZE);
        if (rc) return rc;
        continue;
      }
    }
    bool sumOk;
    rc = ReadAddrBlock(ctx, a.AddrCount, &sumOk);
    if (rc) return rc;
    size_t n = (size_t)a.AddrCount * LINE_ADDR_SIZE + (a.AddrCount ? 1 : 0);
    rc = WriteAddrHdr(work, &a);
    if (rc) return rc;
    if (n == 0) continue;
    // The addresses are relocated straight into the output buffer when it
    // has room for the block, else through pAddrOut.
    uint8_t* room;
    if (DosWriteRoom(work->Stream, n, &room) != 0) return 901;
    rc = RelocateBlock(ctx, a.AddrCount, sumOk, front, room ? room : ctx->pAddrOut);
    if (rc) return rc;
    if (room) {
      DosWriteCommit(work->Stream, n);
    } else if (DosWrite(work->Stream, ctx->pAddrOut, n) != n) {
      return 901;
    }
  }
  if (pos != ctx->lTablesEnd) return 803;  // changed since marking
  return 0;
}

// Copying, step 7: the line area without the dropped records. The records
// are read in large pieces into ctx->pAddrIn and checked there as
// ReadLine checks them (header checksum, data length, data checksum). A
// record whose use count stays is written back byte for byte, since a
// sound record is exactly what WriteLine would write, so runs of them go
// out in one write; a record that loses uses is written with its new
// count.
ErrorCode CopyLines(DelContext* ctx, VcfHandle* work) {
  const FileHdr& hdr = ctx->Vcf.Hdr;
  ErrorCode rc = SeekTo(&ctx->Vcf, hdr.lLinesStart);
  if (rc) return rc;
  uint8_t* buf = ctx->pAddrIn;
  const size_t cap = kAddrBlockMax;  // far more than one record of 7 + 510 + 1
  size_t have = 0;                   // bytes in buf
  size_t at = 0;                     // start of the next record in buf
  size_t run = 0;                    // start of the records not yet written
  bool atEnd = false;
  auto flush = [&](size_t upTo) -> ErrorCode {
    if (upTo > run && DosWrite(work->Stream, buf + run, upTo - run) != upTo - run) return 901;
    run = upTo;
    return 0;
  };
  // Makes at least need bytes from at available; 804 at the end of the file.
  auto ensure = [&](size_t need) -> ErrorCode {
    if (have - at >= need) return 0;
    ErrorCode e = flush(at);
    if (e) return e;
    std::memmove(buf, buf + at, have - at);
    have -= at;
    run = at = 0;
    while (!atEnd && have < need) {
      size_t got = DosRead(ctx->Vcf.Stream, buf + have, cap - have);
      if (got == 0) atEnd = true;
      have += got;
    }
    return have >= need ? 0 : 804;
  };

  uint32_t pos = hdr.lLinesStart;
  uint32_t next = 0;  // next entry of the line list still to be met
  for (uint32_t i = 0; i < hdr.lLineCount; i++) {
    rc = ensure(LINE_HDR_SIZE);
    if (rc) return rc;
    LineHdr h;
    LineHdrDecode(buf + at, &h);
    if (BlockCheckSum(buf + at, LINE_HDR_SIZE, 0) != 0) {
      std::fputs("Line Header corrupt\n", stdout);
      return 803;
    }
    if (h.Len > CODED_LINE_MAX) return 803;
    const size_t size = (size_t)LINE_HDR_SIZE + h.Len + 1;
    rc = ensure(size);
    if (rc) return rc;
    const uint8_t* data = buf + at + LINE_HDR_SIZE;
    if (BlockCheckSum(data, h.Len, 0) != data[h.Len]) {
      std::fputs("Line is corrupt\n", stdout);
      return 803;
    }
    const uint32_t recordAt = pos;
    pos += (uint32_t)size;
    // A removed table entry that no record starts at was counted and
    // shifted for nothing: the file is inconsistent.
    if (next < ctx->LineCount && ctx->Lines[next].lAddr < recordAt) return 803;
    if (next < ctx->LineCount && ctx->Lines[next].lAddr == recordAt) {
      const DelLine& l = ctx->Lines[next++];
      if (l.lDelCount > h.lUseCount) return 803;  // changed since marking
      h.lUseCount -= l.lDelCount;
      if ((h.lUseCount == 0) != (l.Remaining == 0)) return 803;
      rc = flush(at);
      if (rc) return rc;
      if (h.lUseCount != 0) {
        rc = WriteLine(work, &h, data);
        if (rc) return rc;
      }
      at += size;
      run = at;
      continue;
    }
    at += size;
  }
  rc = flush(at);
  if (rc) return rc;
  if (next < ctx->LineCount) return 803;
  // The records must fill the line area exactly, or the new lFileSize, made
  // from the old one, would not be the new file's length.
  if (pos != hdr.lFileSize) return 803;
  return 0;
}

}  // namespace

uint32_t DelChainIdx(const DelContext* ctx, uint32_t lAddr) {
  return VcfChainIdx(lAddr, ctx->Vcf.Hdr.lLinesStart, ctx->lRangePerChain);
}

ErrorCode DelOpen(DelContext** out, const char* path) {
  *out = nullptr;
  DelContext* ctx = static_cast<DelContext*>(std::calloc(1, sizeof(DelContext)));
  if (!ctx) return 202;
  ErrorCode rc = VcfOpen(path, VCF_READ, &ctx->Vcf);
  if (rc) {
    std::free(ctx);
    return rc;
  }
  CopyBounded(ctx->Path, path, 96);
  ctx->lRangePerChain = VcfRangePerChain(&ctx->Vcf.Hdr);
  *out = ctx;
  return 0;
}

ErrorCode DelAddVersion(DelContext* ctx, VersionSpec* spec) {
  VersionHdr v;
  uint32_t offset;
  ErrorCode rc = SelectVersion(&ctx->Vcf, spec, &v, &offset);
  if (rc) return rc;
  DelVersion* d = static_cast<DelVersion*>(std::calloc(1, sizeof(DelVersion)));
  if (!d) return 202;
  d->Revision = v.Revision;
  d->Next = ctx->Versions;
  ctx->Versions = d;
  return 0;
}

ErrorCode DelMark(DelContext* ctx) {
  DosSetBuffer(ctx->Vcf.Stream, kSkipWindow);

  if (!ctx->pAddrIn) {
    ctx->pAddrIn = static_cast<uint8_t*>(std::malloc(kAddrBuffer));
    ctx->pAddrOut = static_cast<uint8_t*>(std::malloc(kAddrBuffer));
    if (!ctx->pAddrIn || !ctx->pAddrOut) return 202;
  }
  // Bytes beyond lFileSize would be dropped unseen; a file shorter than
  // lFileSize fails when the copying pass reads its line area (804, or 803
  // when the records end before lFileSize).
  long length = DosFileLength(ctx->Vcf.Stream);
  if (length < 0) return 804;
  if ((uint64_t)length > ctx->Vcf.Hdr.lFileSize) return 803;
  ErrorCode rc = MarkLabels(ctx);
  if (!rc) rc = MarkVersions(ctx);
  if (!rc) rc = MarkTables(ctx);
  if (!rc) {
    DosSetBuffer(ctx->Vcf.Stream, kReadWindow);
    rc = MarkLines(ctx);
  }
  return rc;
}

ErrorCode DelCopy(DelContext* ctx, VcfHandle* work) {
  const FileHdr& old = ctx->Vcf.Hdr;
  uint32_t front = old.lGapSize + ctx->lRemovedLabelBytes + ctx->lRemovedVersionBytes +
                   ctx->lRemovedTableBytes;
  // Counts that cannot hold in a sound file.
  if (front > old.lLinesStart || old.lFileSize < old.lLinesStart ||
      ctx->lRemovedLineBytes > old.lFileSize - old.lLinesStart ||
      ctx->lRemovedLines > old.lLineCount)
    return 803;

  DosSetBuffer(ctx->Vcf.Stream, kCopyWindow);
  ErrorCode rc = SeekTo(&ctx->Vcf, 0);
  if (rc) return rc;
  work->Hdr = old;
  work->Hdr.LabelCount = (uint16_t)(old.LabelCount - ctx->RemovedLabels);
  work->Hdr.VersionCount = (uint16_t)(old.VersionCount - ctx->RemovedVersions);
  work->Hdr.lLineCount = old.lLineCount - ctx->lRemovedLines;
  work->Hdr.lGapSize = 0;
  work->Hdr.lLinesStart = old.lLinesStart - front;
  work->Hdr.lFileSize = old.lFileSize - front - ctx->lRemovedLineBytes;
  rc = WriteFileHdr(work);
  if (rc) return rc;

  rc = SeekTo(&ctx->Vcf, FILE_HDR_SIZE);
  if (rc) return rc;
  rc = CopyBlock(&ctx->Vcf, work, old.DescLen);
  if (rc) return rc;

  for (uint16_t i = 0; i < old.LabelCount; i++) {
    LabelRec rec;
    rc = ReadLabelRec(&ctx->Vcf, &rec);
    if (rc) return rc;
    if (IsRemovedRevision(ctx, rec.Revision)) continue;
    rc = WriteLabelRec(work, &rec);
    if (rc) return rc;
  }
  rc = CopyVersions(ctx, work);
  if (!rc) rc = CopyTables(ctx, work, front);
  if (!rc) rc = CopyLines(ctx, work);
  return rc;
}

ErrorCode DelRebuild(DelContext* ctx) {
  ErrorCode rc = DelMark(ctx);
  if (rc) {
    VcfClose(&ctx->Vcf);
    return rc;
  }
  CopyBounded(MessageArgs.WorkPath, SiblingPath(ctx->Path, VCF_WORK_NAME), 96);
  CopyBounded(MessageArgs.TempPath, SiblingPath(ctx->Path, VCF_TEMP_NAME), 96);
  char workPath[97];
  char tempPath[97];
  CopyBounded(workPath, MessageArgs.WorkPath, 96);
  CopyBounded(tempPath, MessageArgs.TempPath, 96);

  VcfHandle work;
  rc = VcfOpen(workPath, VCF_CREATE, &work);
  if (rc) {
    VcfClose(&ctx->Vcf);
    return rc;
  }
  DosSetBuffer(work.Stream, kWriteBuffer);
  rc = DelCopy(ctx, &work);
  ErrorCode closeRc = VcfClose(&ctx->Vcf);
  if (!rc) rc = closeRc;
  if (rc) {
    DiscardWork(&work);
    return rc;
  }
  return ReplaceVcf(&work, ctx->Path, tempPath, &ctx->Vcf);
}

ErrorCode DelFree(DelContext* ctx) {
  if (!ctx) return 0;
  ErrorCode rc = VcfClose(&ctx->Vcf);
  while (ctx->Versions) {
    DelVersion* next = ctx->Versions->Next;
    std::free(ctx->Versions);
    ctx->Versions = next;
  }
  while (ctx->Tables) {
    DelAddr* next = ctx->Tables->Next;
    std::free(ctx->Tables);
    ctx->Tables = next;
  }
  std::free(ctx->Lines);
  std::free(ctx->Drops);
  std::free(ctx->pAddrIn);
  std::free(ctx->pAddrOut);
  std::free(ctx);
  return rc;
}
