// The checked index of the stored line records (see storedlines.h): reading
// the line area, checking its records and filing them in the record table.
#include "tools/diff/storedlines.h"

#include <cstdlib>
#include <cstring>

#include "lib/dos/dosfile.h"
#include "lib/store/compress.h"
#include "lib/store/vcfread.h"
#include "tools/diff/bytes.h"
#include "tools/diff/workarea.h"

StoredLinesRec Stored;

namespace {

constexpr size_t kAreaPiece = size_t{128} << 10;  // bytes read at a time

// The slot of the record table for a record of this hash whose place in
// Stored.firsts is ordinal.
inline uint32_t SlotValue(uint32_t hash, uint32_t ordinal) {
  return (hash >> Stored.tagShift << Stored.tagShift) | (ordinal + 1);
}

// Makes the record table room for records records, at most half full,
// filing the records kept so far again. False when memory runs out.
bool SizeRecordTable(uint64_t records) {
  if (records < 512) records = 512;
  if (records > 0x20000000u) return false;
  uint32_t size = 1024, shift = 24;
  while (size < 2 * records) size *= 2;
  while ((uint64_t{1} << shift) <= records) shift++;
  uint32_t* slots = static_cast<uint32_t*>(TakeWork(size_t{size} * sizeof(uint32_t), true));
  uint32_t* firsts = static_cast<uint32_t*>(TakeWork(static_cast<size_t>(records) * sizeof(uint32_t), false));
  if (!slots || !firsts) {
    ReleaseWork(slots);
    ReleaseWork(firsts);
    return false;
  }
  if (Stored.filed) memcpy(firsts, Stored.firsts, size_t{Stored.filed} * sizeof(uint32_t));
  ReleaseWork(Stored.slots);
  ReleaseWork(Stored.firsts);
  Stored.slots = slots;
  Stored.slotMask = size - 1;
  Stored.tagShift = shift;
  Stored.firsts = firsts;
  Stored.firstsCap = static_cast<uint32_t>(records);
  for (uint32_t k = 0; k < Stored.filed; ++k) {
    uint32_t off = firsts[k];
    uint32_t hash = LineHash(RecordBytes(off), RecordLen(off));
    uint32_t t = hash & Stored.slotMask;
    while (slots[t]) t = (t + 1) & Stored.slotMask;
    slots[t] = SlotValue(hash, k);
  }
  return true;
}

// Files the checked record at off (the hash of whose bytes is given) unless
// an earlier record holds the same bytes, in which case it is noted as a
// later twin. False when memory runs out.
bool FileRecord(uint32_t off, uint32_t hash) {
  // More records than the area seemed to hold: the file has grown.
  if (Stored.filed == Stored.firstsCap && !SizeRecordTable(uint64_t{Stored.firstsCap} * 2)) return false;
  const uint8_t* data = RecordBytes(off);
  const uint16_t len = RecordLen(off);
  const uint32_t ordinals = (uint32_t{1} << Stored.tagShift) - 1;
  for (uint32_t s = hash & Stored.slotMask;; s = (s + 1) & Stored.slotMask) {
    uint32_t v = Stored.slots[s];
    if (v == 0) {
      Stored.slots[s] = SlotValue(hash, Stored.filed);
      Stored.firsts[Stored.filed++] = off;
      return true;
    }
    if ((v ^ hash) >> Stored.tagShift) continue;
    uint32_t first = Stored.firsts[(v & ordinals) - 1];
    if (RecordLen(first) == len && SameBytes(RecordBytes(first), data, len)) break;
  }
  if (Stored.dupCount == Stored.dupCap) {
    uint32_t cap = Stored.dupCap ? Stored.dupCap * 2 : 64;
    void* more = realloc(Stored.dups, size_t{cap} * sizeof(uint32_t));
    if (!more) return false;
    Stored.dups = static_cast<uint32_t*>(more);
    Stored.dupCap = cap;
  }
  Stored.dups[Stored.dupCount++] = off;
  return true;
}

// Makes at least n bytes of the line area available from pos (at most
// Stored.areaLen), reading on as the file allows: 0, or 804 when the file
// ends (or a read fails) first, or 202 when memory runs out.
ErrorCode AreaMore(size_t pos, size_t n) {
  while (Stored.areaLen - pos < n) {
    if (Stored.atEnd) return 804;
    if (Stored.areaLen == Stored.areaCap) {
      // The file has grown since its size was taken.
      size_t cap = Stored.areaCap * 2 + (size_t{64} << 10);
      if (cap > 0xFFFF0000u) return 202;
      void* more = RegrowWork(Stored.area, Stored.areaLen, cap + kAreaPad);
      if (!more) return 202;
      Stored.area = static_cast<uint8_t*>(more);
      Stored.areaCap = cap;
      memset(Stored.area + cap, 0, kAreaPad);
    }
    size_t room = Stored.areaCap - Stored.areaLen;
    size_t ask = room < kAreaPiece ? room : kAreaPiece;
    size_t got = DosRead(Stored.h->Stream, Stored.area + Stored.areaLen, ask);
    if (got < ask) Stored.atEnd = true;
    Stored.areaLen += got;
  }
  return 0;
}
inline ErrorCode AreaNeed(size_t pos, size_t n) {
  return Stored.areaLen - pos >= n ? 0 : AreaMore(pos, n);
}

}  // namespace

// The first record holding exactly these coded bytes (whose hash is
// given), or kNoRecord.
uint32_t FindRecord(uint32_t hash, const uint8_t* coded, uint16_t len) {
  if (!Stored.slots) return kNoRecord;
  const uint32_t ordinals = (uint32_t{1} << Stored.tagShift) - 1;
  for (uint32_t s = hash & Stored.slotMask;; s = (s + 1) & Stored.slotMask) {
    uint32_t v = Stored.slots[s];
    if (v == 0) return kNoRecord;
    if ((v ^ hash) >> Stored.tagShift) continue;
    uint32_t off = Stored.firsts[(v & ordinals) - 1];
    if (RecordLen(off) == len && SameBytes(RecordBytes(off), coded, len)) return off;
  }
}

// Bytes of the line area to read: as much as the records can take, as far
// as the file goes.
size_t AreaWanted(VcfHandle* h) {
  uint64_t want = uint64_t{h->Hdr.lLineCount} * RecordSize(CODED_LINE_MAX);
  // The size the open found serves; the pass reads on if the file has grown.
  long length = h->FileId.Inode ? static_cast<long>(h->FileId.Size) : DosFileLength(h->Stream);
  const uint32_t base = h->Hdr.lLinesStart;
  if (length >= 0) {
    uint64_t avail = static_cast<uint64_t>(length) > base ? static_cast<uint64_t>(length) - base : 0;
    if (avail < want) want = avail;
  } else if (want > (uint64_t{64} << 10)) {
    want = uint64_t{64} << 10;
  }
  return static_cast<size_t>(want < 0xFFFF0000u ? want : 0xFFFF0000u);
}

// The most records the table is made for at first: as many as the header
// announces and the area can hold.
uint64_t RecordsBound(VcfHandle* h, size_t areaBytes) {
  uint64_t most = areaBytes / RecordSize(0) + 1;
  return most < h->Hdr.lLineCount ? most : h->Hdr.lLineCount;
}

// Starts the pass over the line area of h: the area and the table sized as
// above. A failure ends the pass at once.
void StartStoredLines(VcfHandle* h) {
  Stored.h = h;
  Stored.count = h->Hdr.lLineCount;
  if (SeekTo(h, h->Hdr.lLinesStart)) {
    Stored.err = 805;
    Stored.done = true;
    return;
  }
  Stored.areaCap = AreaWanted(h);
  Stored.area = static_cast<uint8_t*>(TakeWork(Stored.areaCap + kAreaPad, false));
  if (!Stored.area || !SizeRecordTable(RecordsBound(h, Stored.areaCap))) {
    Stored.err = 202;
    Stored.done = true;
    return;
  }
  memset(Stored.area + Stored.areaCap, 0, kAreaPad);
  Stored.done = Stored.count == 0;
}

void ReleaseStored() {
  ReleaseWork(Stored.area);
  ReleaseWork(Stored.slots);
  ReleaseWork(Stored.firsts);
  free(Stored.dups);
  Stored = StoredLinesRec{};
}

// Checks the next records (about kBatchBytes of them) as ReadLine checks
// them, then files them in file order: a short header or data is 804, a
// header whose bytes do not add up to 0 is "Line Header corrupt" (803), a
// length beyond the coded-line area is 803, and data that does not match its
// checksum is "Line is corrupt" (803). The line an error prints is left in
// Stored.note: it is reported once the working copy has been read, as that
// comes first. Hashing a whole batch before filing it lets the fetch of
// each one's slot start a few records ahead.
void CheckBatch() {
  constexpr size_t kBatchBytes = 8192;
  constexpr unsigned kBatchMax = 256;
  struct Pending {
    uint32_t off;
    uint32_t hash;
  } batch[kBatchMax];
  unsigned n = 0;
  const uint32_t base = Stored.h->Hdr.lLinesStart;
  size_t pos = Stored.filedEnd;
  const size_t stop = pos + kBatchBytes;
  ErrorCode err = 0;
  while (Stored.checked < Stored.count && pos < stop && n < kBatchMax) {
    err = AreaNeed(pos, LINE_HDR_SIZE);
    if (err) break;
    const uint8_t* hdr = Stored.area + pos;
    static_assert(LINE_HDR_SIZE == 7, "a line header is seven bytes");
    unsigned hdrSum = hdr[0] + hdr[1] + hdr[2] + hdr[3] + hdr[4] + hdr[5] + hdr[6];
    if ((hdrSum & 0xFF) != 0) {
      Stored.note = "Line Header corrupt\n";
      err = 803;
      break;
    }
    uint16_t len = GetU16(hdr + 4);
    if (len > CODED_LINE_MAX) {
      err = 803;
      break;
    }
    err = AreaNeed(pos, RecordSize(len));
    if (err) break;
    const uint8_t* data = Stored.area + pos + LINE_HDR_SIZE;
    if (ByteSum(data, len + 1u) != 0) {
      Stored.note = "Line is corrupt\n";
      err = 803;
      break;
    }
    // A record at address 0 would read as no address at all: a later twin
    // of it is the first that counts.
    if (static_cast<uint32_t>(base + pos) != 0) {
      batch[n++] = Pending{static_cast<uint32_t>(pos), LineHash(data, len)};
    }
    pos += RecordSize(len);
    Stored.checked++;
  }
  constexpr unsigned kAhead = 32;
  for (unsigned k = 0; k < n && k < kAhead; ++k) __builtin_prefetch(&Stored.slots[batch[k].hash & Stored.slotMask]);
  for (unsigned k = 0; k < n && !err; ++k) {
    if (k + kAhead < n) __builtin_prefetch(&Stored.slots[batch[k + kAhead].hash & Stored.slotMask]);
    if (!FileRecord(batch[k].off, batch[k].hash)) err = 202;
  }
  Stored.filedEnd = pos;
  if (err) {
    Stored.err = err;
    Stored.done = true;
  } else if (Stored.checked == Stored.count) {
    Stored.done = true;
  }
}

void CheckAll() {
  while (!Stored.done) CheckBatch();
}
