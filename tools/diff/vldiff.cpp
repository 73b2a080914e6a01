// VLDIFF: shows how the working copy of a source file differs from a stored
// version, or how two stored versions differ.
//
// Lines are compared by identity: every distinct line is stored once, so two
// lines are equal exactly when they have the same line address. A stored
// version is read as its address table; the working copy is coded line by
// line and each coded line is looked up among the stored line records. Equal
// address lists are settled by the quick identity test; otherwise the pairs
// of equal lines go to the difference engine and everything outside the
// chain it selects is printed, decoded again from its coded form.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/dos/dosfile.h"
#include "lib/dos/dosinfo.h"
#include "lib/frame/cln.h"
#include "lib/frame/except.h"
#include "lib/frame/list.h"
#include "lib/frame/misc.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/compress.h"
#include "lib/store/vcf.h"
#include "lib/store/vcfread.h"
#include "tools/diff/diffngin.h"
#include "tools/diff/lbuf.h"

static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

const char* const kHelpLines[] = {
    " /c            Only report changed files",
    " /s            Short listing",
    "",
    " /b<branch>    Use last version in branch",
    " /r<revision>  Use version with given revision number",
    " /v<version>   Use version with given version label",
    "",
    " /d<directory> Directory containing version control files",
    " /i            Ignore flags in configuration file",
    " /t            Version control has same extension as source",
    nullptr,
};

uint16_t OnlyChanged = 0;
uint16_t ShortListing = 0;

// One side of a comparison: a line address per line; 0 marks a working-copy
// line that matches no stored line.
struct LineAddrList {
  uint32_t* addresses;
  uint16_t count;
};

// The stored line records of the current file. The line area is read from
// lLinesStart as far as its records reach, in pieces as the records are
// wanted, and kept whole (with kAreaPad bytes of room after the bytes read,
// for the word-wide loops that may read past a record's end). Every record
// is checked in file order and filed in an open-addressing table by the hash
// of its coded bytes, in which only the first record of each distinct coded
// text is kept: a slot holds the top bits of the hash above the record's
// place + 1 in the list of records filed, 0 for an empty slot (the top bits
// spare most probes a look at other records; at 4 bytes a slot the table is
// small enough to stay in the cache). Records equal to an earlier one are
// noted, in file order, so that a guess at a record can tell that it is not
// the first. Records are checked and filed in batches, a little ahead of the
// working line that wants them, so that a record is still in the cache when
// the line is compared with it.
struct StoredLinesRec {
  uint8_t* area;
  size_t areaLen;   // bytes read
  size_t areaCap;   // room for bytes (kAreaPad more are allocated)
  bool atEnd;       // the file ended (or a read failed) after areaLen bytes
  VcfHandle* h;
  uint32_t count;   // the records the header announces
  uint32_t checked; // records checked so far
  size_t filedEnd;  // offset just past the last record filed
  bool done;        // every record filed, or the pass stopped at an error
  ErrorCode err;    // why it stopped: 804, 803, 805 or 202
  const char* note; // the line that error prints first, if any
  uint32_t* slots;
  uint32_t slotMask;
  uint32_t tagShift;  // a slot's bits below this number its record
  uint32_t* firsts;   // the records filed, in file order
  uint32_t firstsCap;
  uint32_t filed;
  uint32_t* dups;
  uint32_t dupCount;
  uint32_t dupCap;
};
constexpr size_t kAreaPad = 64;
constexpr uint32_t kNoRecord = 0xFFFFFFFF;

// A line of the working copy that matches no stored line: its number and
// where its coded bytes (a 16-bit length, then the bytes) are kept, for
// printing.
struct UnmatchedLine {
  uint32_t line;
  uint32_t coded;
};

// The working copy of the current file: the address of each line in file
// order (this array becomes list A), and the lines without a stored twin in
// line order with their coded bytes.
struct WorkFileRec {
  uint32_t* lines;
  uint32_t count;
  uint8_t* coded;
  size_t codedUsed;
  size_t codedCap;
  UnmatchedLine* unmatched;
  uint32_t unmatchedCount;
  uint32_t unmatchedCap;
};

StoredLinesRec Stored;
WorkFileRec WorkFile;
KeywordValues FileValues;
uint8_t CodedLine[CODED_LINE_MAX];
uint8_t DecodedLine[EXPAND_AREA_SIZE + 1];

// An array of a comparison's working set: from 256 KB on it is a large
// area (fewer page faults on first touch), else the heap's. Cleared when
// asked; released with free either way.
void* AllocWork(size_t bytes, bool clear) {
  if (bytes < (size_t{256} << 10)) return clear ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
  void* p = DosAllocLarge(bytes);
  if (p && clear) memset(p, 0, bytes);
  return p;
}

// The working memory of one comparison of a working copy, taken in one
// large area sized for everything the comparison may need: only the pages
// it uses are ever touched, and its large pages cost a fault or two where
// separate arrays would take one per small page. Arrays that do not fit
// come from AllocWork; TakeWork, RegrowWork and ReleaseWork serve both.
struct WorkArenaRec {
  uint8_t* base;
  size_t cap;
  size_t used;
};
WorkArenaRec WorkArena;

bool InWorkArena(const void* p) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  return WorkArena.base && q >= WorkArena.base && q < WorkArena.base + WorkArena.cap;
}

// Clears n bytes at p (16-byte aligned) with plain stores, which leave them
// in the cache: a large memset may write around it, and the table it clears
// is wanted there next.
void ClearCached(uint8_t* p, size_t n) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p + k), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + k + 16), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + k + 32), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + k + 48), zero);
    // Kept a loop of stores: not turned into a call of memset.
    __asm__ __volatile__("" : : "r"(p + k) : "memory");
  }
  memset(p + k, 0, n - k);
#else
  memset(p, 0, n);
#endif
}

void* TakeWork(size_t bytes, bool clear) {
  size_t at = (WorkArena.used + 63) & ~size_t{63};
  if (WorkArena.base && at <= WorkArena.cap && WorkArena.cap - at >= bytes) {
    WorkArena.used = at + bytes;
    if (clear) ClearCached(WorkArena.base + at, bytes);
    return WorkArena.base + at;
  }
  return AllocWork(bytes, clear);
}

void ReleaseWork(void* p) {
  if (!InWorkArena(p)) free(p);
}

// p (holding oldBytes) made newBytes large, as realloc does.
void* RegrowWork(void* p, size_t oldBytes, size_t newBytes) {
  if (!InWorkArena(p)) return realloc(p, newBytes);
  void* q = malloc(newBytes);
  if (q) memcpy(q, p, oldBytes < newBytes ? oldBytes : newBytes);
  return q;
}

void ReleaseLineList(LineAddrList* list) {
  ReleaseWork(list->addresses);
  list->addresses = nullptr;
  list->count = 0;
}

void ReleaseStored() {
  ReleaseWork(Stored.area);
  ReleaseWork(Stored.slots);
  ReleaseWork(Stored.firsts);
  free(Stored.dups);
  Stored = StoredLinesRec{};
}

void ReleaseWorkFile(LineAddrList* listA) {
  ReleaseWork(WorkFile.lines);
  free(WorkFile.coded);
  free(WorkFile.unmatched);
  WorkFile = WorkFileRec{};
  if (listA) ReleaseLineList(listA);
}

// The first n bytes at p as the low bytes of a word (n below 8), the rest
// zero: memory order, whatever the host's byte order. p + 8 may be read.
inline uint64_t LowBytes(const uint8_t* p, size_t n) {
  uint64_t w;
  memcpy(&w, p, 8);
  if (n >= 8) return w;
  if (n == 0) return 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return w & ~(~uint64_t{0} >> (8 * n));
#else
  return w & ((uint64_t{1} << (8 * n)) - 1);
#endif
}

#if defined(__SSE2__)
// Sixteen 0xFF bytes, then sixteen zero bytes: from kByteMask + 16 - n, a
// mask of the first n bytes of sixteen (n at most 16).
alignas(16) const uint8_t kByteMask[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline __m128i FirstBytes(const uint8_t* p, size_t n) {
  return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(kByteMask + 16 - n)));
}
#endif

// The first n bytes at p (n at most 16) as two words, LowBytes of each
// half, without a branch on n where SSE2 serves. p + 16 may be read.
inline void FirstWords(const uint8_t* p, size_t n, uint64_t* lo, uint64_t* hi) {
#if defined(__SSE2__) && defined(__x86_64__)
  __m128i v = FirstBytes(p, n);
  *lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  *hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
#else
  *lo = LowBytes(p, n < 8 ? n : 8);
  *hi = LowBytes(p + 8, n > 8 ? n - 8 : 0);
#endif
}

// Both halves of the full product of a and b, folded into one word.
inline uint64_t Mix(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __uint128_t m = static_cast<__uint128_t>(a) * b;
  return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
#else
  uint64_t m = (a ^ (b >> 29)) * (b | 1);
  return m ^ (m >> 32);
#endif
}

// A 32-bit hash of n coded bytes, sixteen at a time; it may read up to 15
// bytes past p + n (never using them). Equal hashes are always confirmed
// byte by byte; the hash only has to spread lines well.
inline uint32_t LineHash(const uint8_t* p, uint16_t n) {
  const uint64_t k0 = 0xA0761D6478BD642Full, k1 = 0xE7037ED1A0B428DBull;
  uint64_t h = 0x243F6A8885A308D3ull ^ n;
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    uint64_t a, b;
    memcpy(&a, p + k, 8);
    memcpy(&b, p + k + 8, 8);
    h = Mix(a ^ k0, b ^ h);
  }
  uint64_t a, b;
  FirstWords(p + k, n - k, &a, &b);
  h = Mix(a ^ k1, b ^ h ^ k0);
  h = Mix(h ^ k1, k0);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// The sum of the n bytes at p, modulo 256; it may read up to 15 bytes past
// p + n (never using them). A record's data and checksum byte are sound when
// this is 0, which is what BlockCheckSum from 0 tells.
inline uint8_t ByteSum(const uint8_t* p, size_t n) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
  }
  acc = _mm_add_epi64(acc, _mm_sad_epu8(FirstBytes(p + k, n - k), zero));
  acc = _mm_add_epi64(acc, _mm_unpackhi_epi64(acc, acc));
  return static_cast<uint8_t>(_mm_cvtsi128_si32(acc));
#else
  unsigned s = 0;
  for (size_t k = 0; k < n; ++k) s += p[k];
  return static_cast<uint8_t>(s);
#endif
}

// Whether the n bytes at a and at b are the same; it may read up to 15
// bytes past either (never using them).
inline bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
#if defined(__SSE2__)
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF) return false;
  }
  if (k == n) return true;
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
  unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
  return ((same | (0xFFFFu << (n - k))) & 0xFFFF) == 0xFFFF;
#else
  return memcmp(a, b, n) == 0;
#endif
}

// The record at off of the line area: its length and its coded bytes.
inline uint16_t RecordLen(uint32_t off) { return GetU16(Stored.area + off + 4); }
inline const uint8_t* RecordBytes(uint32_t off) { return Stored.area + off + LINE_HDR_SIZE; }
inline uint32_t RecordSize(uint16_t len) { return LINE_HDR_SIZE + len + 1u; }

// The slot of the record table for a record of this hash whose place in
// Stored.firsts is ordinal.
inline uint32_t SlotValue(uint32_t hash, uint32_t ordinal) {
  return (hash >> Stored.tagShift << Stored.tagShift) | (ordinal + 1);
}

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

// Whether the record at off repeats an earlier record's bytes.
bool IsLaterTwin(uint32_t off) {
  uint32_t lo = 0, hi = Stored.dupCount;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (Stored.dups[mid] < off) lo = mid + 1; else hi = mid;
  }
  return lo < Stored.dupCount && Stored.dups[lo] == off;
}

bool IsNotFound(ErrorCode code) { return code == 101 || code == 108 || code == 109; }

void PrintFileNote(const char* name, const char* note) {
  printf("=== %s%s%s ===\n", name, *note ? " " : "", note);
}

void PrintSpecName(const VersionSpec* spec) {
  if (spec->Flags == 0) {
    fputs("last", stdout);
  } else if (spec->Flags & VS_BY_LABEL) {
    printf("/V%s", spec->Label);
  } else if (spec->Flags & VS_BY_REVISION) {
    printf("/R%u", static_cast<unsigned>(spec->Revision));
  } else if (spec->Flags & VS_BY_BRANCH) {
    printf("/B%s", spec->Branch);
  }
}

void PrintHeader(const char* name) {
  printf("=== %s < ", name);
  if (SecondSpec.Flags == 0) {
    fputs("current > ", stdout);
    PrintSpecName(&FirstSpec);
  } else {
    PrintSpecName(&FirstSpec);
    fputs(" > ", stdout);
    PrintSpecName(&SecondSpec);
  }
  fputs(" ===\n", stdout);
}

void PrintMissing(const char* name, const VersionSpec* spec) {
  char note[80];
  if (spec->Flags == 0) {
    snprintf(note, sizeof note, "does not exist in last version");
  } else if (spec->Flags & VS_BY_LABEL) {
    snprintf(note, sizeof note, "does not exist in version %s", spec->Label);
  } else if (spec->Flags & VS_BY_REVISION) {
    snprintf(note, sizeof note, "does not exist in revision %u",
             static_cast<unsigned>(spec->Revision));
  } else {
    snprintf(note, sizeof note, "does not exist at end of branch %s", spec->Branch);
  }
  PrintFileNote(name, note);
}

// The address table of the version spec selects. The addresses are read in
// large pieces and checked as ReadLineAddr checks them one by one: a short
// table is 804, and a table whose bytes and closing checksum do not add up
// to 0 prints "Line addresses are corrupt" (803).
ErrorCode LoadVersionLines(VcfHandle* h, VersionSpec* spec, LineAddrList* list) {
  VersionHdr version;
  uint32_t offset = 0;
  ErrorCode err = SelectVersion(h, spec, &version, &offset);
  if (err) return err;
  if (SeekTo(h, version.lAddrHdr)) return 805;
  AddrHdr table;
  err = ReadAddrHdr(h, &table);
  if (err) return err;
  // Every entry is written before the list is used.
  list->addresses = static_cast<uint32_t*>(TakeWork(size_t{table.AddrCount} * 4, false));
  if (!list->addresses) return 202;
  list->count = table.AddrCount;
  if (table.AddrCount == 0) return 0;
  // In pieces through a small buffer; the running checksum is the checksum
  // of all the address bytes, and the closing byte brings it to 0.
  constexpr uint32_t kPiece = 8192;
  static uint8_t raw[LINE_ADDR_SIZE * kPiece];
  uint8_t running = 0;
  for (uint32_t k = 0; k < table.AddrCount;) {
    uint32_t n = table.AddrCount - k < kPiece ? table.AddrCount - k : kPiece;
    size_t bytes = static_cast<size_t>(n) * LINE_ADDR_SIZE;
    if (DosRead(h->Stream, raw, bytes) != bytes) {
      ReleaseLineList(list);
      return 804;
    }
    running = BlockCheckSum(raw, bytes, running);
    for (uint32_t i = 0; i < n; ++i) list->addresses[k + i] = GetU24(raw + i * LINE_ADDR_SIZE);
    k += n;
  }
  uint8_t closing;
  if (DosRead(h->Stream, &closing, 1) != 1) {
    ReleaseLineList(list);
    return 804;
  }
  if (BlockCheckSum(&closing, 1, running) != 0) {
    fputs("Line addresses are corrupt\n", stdout);
    ReleaseLineList(list);
    return 803;
  }
  return 0;
}

constexpr size_t kAreaPiece = size_t{128} << 10;  // bytes read at a time
constexpr uint32_t kLbufBlock = (uint32_t{128} << 10) + LBUF_ROOM;  // the working copy's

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

// Opens the work arena for comparing the working copy with a version of h,
// when the comparison is large enough for large pages to pay: room for both
// address lists at their longest, the record table and the line area.
void OpenWorkArena(VcfHandle* h) {
  size_t area = AreaWanted(h);
  uint64_t records = RecordsBound(h, area);
  size_t table = static_cast<size_t>(records < 512 ? 512 : records) * 3 * sizeof(uint32_t);
  if (area + table < (size_t{256} << 10)) return;
  size_t lists = 2 * (size_t{0xFFFF} * sizeof(uint32_t) + 64) + kLbufBlock + 64;
  size_t cap = lists + 2 * table + 128 + area + kAreaPad + 64;
  WorkArena.base = static_cast<uint8_t*>(DosAllocLarge(cap));
  WorkArena.cap = WorkArena.base ? cap : 0;
  WorkArena.used = 0;
}

void CloseWorkArena() {
  free(WorkArena.base);
  WorkArena = WorkArenaRec{};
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

// Checks and files records until the record at off is filed, or the pass
// ends; false when it stopped at an error.
inline bool CheckThrough(size_t off) {
  while (Stored.filedEnd <= off && !Stored.done) CheckBatch();
  return Stored.err == 0;
}

void CheckAll() {
  while (!Stored.done) CheckBatch();
}

// Short pieces that come again (blank lines, braces, "return 0;") are known
// by their own bytes: the same bytes always code the same way, so such a
// piece takes the address of its last appearance without being coded again.
constexpr uint16_t kShortPiece = 16;
struct ShortPiece {
  uint64_t raw[2];  // the bytes, zero-padded
  uint32_t len;     // 0 for an empty entry
  uint32_t addr;    // 0: no stored twin,
  uint32_t coded;   // and then where its coded bytes are kept
};

// The key of a piece of at most kShortPiece bytes, and its entry; the line
// buffer lets sixteen bytes be read from any piece.
inline unsigned ShortKey(const uint8_t* piece, uint16_t len, uint64_t raw[2]) {
  static_assert(kShortPiece == 16 && LBUF_READ_ROOM >= 16, "two words cover a short piece");
  FirstWords(piece, len, &raw[0], &raw[1]);
  uint64_t h = (raw[0] ^ (raw[1] * 0x9E3779B97F4A7C15ull) ^ len) * 0xBF58476D1CE4E5B9ull;
  return static_cast<unsigned>(h >> 56);
}

// Keeps the coded bytes of a line without a stored twin (a 16-bit length,
// then the bytes); where they are, or kNoRecord when memory runs out.
uint32_t KeepCoded(const uint8_t* coded, uint16_t len) {
  size_t need = sizeof(uint16_t) + len;
  if (WorkFile.codedCap - WorkFile.codedUsed < need) {
    size_t cap = WorkFile.codedCap ? WorkFile.codedCap * 2 : 16 * 1024;
    if (cap > 0xFFFFFFFFu) return kNoRecord;
    void* more = realloc(WorkFile.coded, cap);
    if (!more) return kNoRecord;
    WorkFile.coded = static_cast<uint8_t*>(more);
    WorkFile.codedCap = cap;
  }
  uint32_t at = static_cast<uint32_t>(WorkFile.codedUsed);
  memcpy(WorkFile.coded + at, &len, sizeof len);
  memcpy(WorkFile.coded + at + sizeof len, coded, len);
  WorkFile.codedUsed += need;
  return at;
}

bool NoteUnmatched(uint32_t line, uint32_t coded) {
  if (WorkFile.unmatchedCount == WorkFile.unmatchedCap) {
    uint32_t cap = WorkFile.unmatchedCap ? WorkFile.unmatchedCap * 2 : 256;
    void* more = realloc(WorkFile.unmatched, size_t{cap} * sizeof(UnmatchedLine));
    if (!more) return false;
    WorkFile.unmatched = static_cast<UnmatchedLine*>(more);
    WorkFile.unmatchedCap = cap;
  }
  WorkFile.unmatched[WorkFile.unmatchedCount++] = UnmatchedLine{line, coded};
  return true;
}

// Codes every piece of the working copy and gives it the address of the
// first stored record with the same coded bytes, or 0. Records mostly come
// in the order in which the working copy first holds their lines, so the
// record after the last one found (further on than any before) is tried
// before the table. The records are checked and filed as far as the lines
// need: a record found among those filed is the first of its bytes, as the
// rest come later in the file; a line that none of them holds has all of
// them checked. Once the pass over the records stops at an error the pieces
// are only counted, for the limit on their number.
ErrorCode ReadWorkingLines(uint32_t linesStart) {
  static uint8_t coded[CODED_LINE_MAX + 16];
  static ShortPiece shortPieces[256];
  memset(shortPieces, 0, sizeof shortPieces);
  bool match = Stored.err == 0;
  uint32_t next = 0;  // the record the next new line is guessed to match
  for (;;) {
    const uint8_t* piece;
    uint16_t len = LbufGetLine(&piece);
    if (len == 0) return 0;
    // Line counts are 16-bit: a longer file cannot be compared.
    if (WorkFile.count == 0xFFFF) return 200;
    if (!match) {
      WorkFile.count++;
      continue;
    }
    ShortPiece* e = nullptr;
    uint64_t raw[2] = {0, 0};
    if (len <= kShortPiece) {
      e = &shortPieces[ShortKey(piece, len, raw)];
      if (e->len == len && e->raw[0] == raw[0] && e->raw[1] == raw[1]) {
        if (e->addr == 0 && !NoteUnmatched(WorkFile.count, e->coded)) return 200;
        WorkFile.lines[WorkFile.count++] = e->addr;
        continue;
      }
    }
    uint16_t codedLen = CompressLine(&FileValues, coded, piece, len);
    if (!CheckThrough(next)) {
      match = false;
      WorkFile.count++;
      continue;
    }
    bool guessed = next < Stored.filedEnd && RecordLen(next) == codedLen &&
                   SameBytes(RecordBytes(next), coded, codedLen) &&
                   static_cast<uint32_t>(linesStart + next) != 0 &&
                   (Stored.dupCount == 0 || !IsLaterTwin(next));
    uint32_t rec = next;
    if (!guessed) {
      uint32_t hash = LineHash(coded, codedLen);
      rec = FindRecord(hash, coded, codedLen);
      if (rec == kNoRecord && !Stored.done) {
        CheckAll();
        if (Stored.err) {
          match = false;
          WorkFile.count++;
          continue;
        }
        rec = FindRecord(hash, coded, codedLen);
      }
    }
    uint32_t addr = 0, keep = 0;
    if (rec != kNoRecord) {
      addr = linesStart + rec;
      if (rec >= next) next = rec + RecordSize(RecordLen(rec));
    } else {
      keep = KeepCoded(coded, codedLen);
      if (keep == kNoRecord || !NoteUnmatched(WorkFile.count, keep)) return 200;
    }
    if (e) *e = ShortPiece{{raw[0], raw[1]}, len, addr, keep};
    WorkFile.lines[WorkFile.count++] = addr;
  }
}

ErrorCode LoadWorkingFile(VcfHandle* h, const char* name, LineAddrList* list, bool binary) {
  ReleaseWorkFile(nullptr);
  // In the work area, the working copy is read in larger blocks, on pages
  // that are there already.
  uint8_t* block = WorkArena.base ? static_cast<uint8_t*>(TakeWork(kLbufBlock, false)) : nullptr;
  if (block && !InWorkArena(block)) {
    ReleaseWork(block);
    block = nullptr;
  }
  if (LbufOpen(name, binary ? 1 : 0, block, block ? kLbufBlock : 0) < 0) return 100;
  // Room for the longest working copy at once, so that the list never grows.
  WorkFile.lines = static_cast<uint32_t*>(TakeWork(size_t{0xFFFF} * sizeof(uint32_t), false));
  if (!WorkFile.lines) {
    LbufClose();
    return 200;
  }
  StartStoredLines(h);
  ErrorCode err = ReadWorkingLines(h->Hdr.lLinesStart);
  LbufClose();
  // Every record is checked, whatever the working copy needed.
  if (!err) CheckAll();
  if (!err && Stored.err) {
    if (Stored.note) fputs(Stored.note, stdout);
    err = Stored.err;
  }
  ReleaseStored();
  if (err) {
    ReleaseWorkFile(nullptr);
    return err;
  }
  list->addresses = WorkFile.lines;
  list->count = static_cast<uint16_t>(WorkFile.count);
  WorkFile.lines = nullptr;
  return 0;
}

// The positions of B in order of their addresses, positions with the same
// address in increasing order: two stable passes of twelve bits each over
// the 24-bit addresses. Returns the sorted positions, followed by room for
// as many more that the caller may use (the passes' spare half, which is
// already in memory), or nullptr when memory runs out.
uint16_t* SortByAddress(const LineAddrList* b) {
  uint32_t n = b->count;
  uint16_t* order = static_cast<uint16_t*>(malloc((n ? n : 1) * 2 * sizeof(uint16_t)));
  if (!order) return nullptr;
  uint16_t* spare = order + (n ? n : 1);
  // Both counts in one pass: how many addresses have each low digit does
  // not depend on the order they come in, nor does it for the high digit.
  static uint32_t start[2][4097];
  memset(start, 0, sizeof start);
  for (uint32_t j = 0; j < n; ++j) {
    start[0][(b->addresses[j] & 0xFFF) + 1]++;
    start[1][((b->addresses[j] >> 12) & 0xFFF) + 1]++;
  }
  for (unsigned d = 0; d < 4096; ++d) {
    start[0][d + 1] += start[0][d];
    start[1][d + 1] += start[1][d];
  }
  for (uint32_t j = 0; j < n; ++j) {
    spare[start[0][b->addresses[j] & 0xFFF]++] = static_cast<uint16_t>(j);
  }
  for (uint32_t k = 0; k < n; ++k) {
    order[start[1][(b->addresses[spare[k]] >> 12) & 0xFFF]++] = spare[k];
  }
  return order;
}

// Whether a line address lies in one of the 256 chains: the same test as
// VcfChainIdx (...) < CHAIN_COUNT, without a division per line.
bool InChains(uint32_t lAddr, uint32_t lLinesStart, uint32_t range) {
  return static_cast<uint64_t>(static_cast<uint32_t>(lAddr - lLinesStart)) <
         static_cast<uint64_t>(range) * CHAIN_COUNT;
}

// Feeds the engine every pair of equal lines, in increasing order of i and,
// for one i, of j. The positions of B sorted by address put the positions
// holding one address in one ascending run: the same pairs, in the same
// order, as a walk of the address chains gives; the run's start names the
// line for the engine. Similar texts mostly go on along the diagonal of the
// run the engine lengthened last, so a line of A is first compared with the
// line of B there: a stretch of lines that match there goes to the engine
// at once. Other lines find their run by a search that starts where the
// previous search ended, since similar files meet the addresses in nearly
// the same order.
ErrorCode FindMatches(VcfHandle* h, const LineAddrList* a, const LineAddrList* b) {
  uint32_t range = VcfRangePerChain(&h->Hdr);
  for (uint16_t j = 0; j < b->count; ++j) {
    if (!InChains(b->addresses[j], h->Hdr.lLinesStart, range)) return 600;
  }
  uint16_t* order = SortByAddress(b);
  if (!order) return 202;
  const uint32_t n = b->count;
  const uint32_t* addrB = b->addresses;
  const uint32_t* addrA = a->addresses;
  auto addrAt = [&](uint32_t k) { return addrB[order[k]]; };
  // One bit per position of B, in the sort's spare half: set where B holds
  // that line only there.
  uint16_t* once = order + (n ? n : 1);
  memset(once, 0, (n + 15) / 16 * sizeof(uint16_t));
  for (uint32_t k = 0; k < n;) {
    uint32_t addr = addrAt(k), e = k + 1;
    while (e < n && addrAt(e) == addr) ++e;
    if (e == k + 1) once[order[k] >> 4] |= static_cast<uint16_t>(1u << (order[k] & 15));
    k = e;
  }
  auto heldOnce = [once](uint32_t j) { return (once[j >> 4] >> (j & 15)) & 1; };
  // First sorted index whose address is not below x, searched outward from
  // the hint.
  auto lowerBound = [&](uint32_t x, uint32_t hint) {
    uint32_t lo, hi;  // addrAt(lo - 1) < x <= addrAt(hi), with 0 and n as limits
    if (hint >= n || addrAt(hint) >= x) {
      hi = hint < n ? hint : n;
      uint32_t step = 1;
      lo = hi;
      while (lo > 0 && addrAt(lo - 1) >= x) {
        hi = lo - 1;
        lo = hi > step ? hi - step : 0;
        step *= 2;
      }
    } else {
      lo = hint + 1;
      uint32_t step = 1;
      hi = lo;
      while (hi < n && addrAt(hi) < x) {
        lo = hi + 1;
        hi = lo + step < n ? lo + step : n;
        step *= 2;
      }
    }
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (addrAt(mid) < x) lo = mid + 1; else hi = mid;
    }
    return lo;
  };
  // Runs found lately by search, by address: lines that A holds many times
  // (blank lines, braces) find theirs again at once.
  struct RunRec {
    uint32_t addr;
    uint32_t from;
    uint32_t to;
  };
  static RunRec recent[256];
  memset(recent, 0, sizeof recent);
  uint32_t hint = 0;  // where the run of the next line searched should start
  // The run of the positions of B holding addr: [*from, *to).
  auto runOf = [&](uint32_t addr, uint32_t* from, uint32_t* to) {
    RunRec& r = recent[addr & 255];
    if (r.addr != addr) {
      uint32_t lo = lowerBound(addr, hint);
      uint32_t hi = lo < n && addrAt(lo) == addr ? lowerBound(addr + 1, lo) : lo;
      r = RunRec{addr, lo, hi};
    }
    *from = r.from;
    *to = r.to;
    if (*from >= hint) hint = *to;
  };
  ErrorCode err = 0;
  const uint32_t count = a->count;
  // The runs of a stretch of lines along a diagonal, as the engine takes
  // them: 0 for a line that B holds once.
  static uint32_t runs[256];
  // The position in B to try next: one on from the last line that matched
  // there, else where the engine's newest run would go on.
  uint32_t j = 0xFFFFFFFF;
  for (uint32_t i = 0; i < count;) {
    uint32_t addr = addrA[i];
    if (addr == 0) {
      ++i;
      continue;
    }
    if (j >= n || addrB[j] != addr) j = DiffNextOnRun();
    uint32_t from, to;
    if (j < n && addrB[j] == addr) {
      uint32_t k = 0;
      while (k < 256 && i + k < count && j + k < n && addrA[i + k] == addrB[j + k]) {
        if (heldOnce(j + k)) {
          runs[k] = 0;
        } else {
          runOf(addrA[i + k], &from, &to);
          runs[k] = from | (to - from) << 16;
        }
        ++k;
      }
      if (!DiffAddRows(static_cast<uint16_t>(i), static_cast<uint16_t>(j), k, runs, order)) {
        err = 202;
        break;
      }
      i += k;
      j += k;
      continue;
    }
    if (!InChains(addr, h->Hdr.lLinesStart, range)) {
      err = 600;
      break;
    }
    runOf(addr, &from, &to);
    if (from < to && !DiffAddLine(static_cast<uint16_t>(i), from, &order[from], to - from)) {
      err = 202;
      break;
    }
    ++i;
    j = 0xFFFFFFFF;
  }
  free(order);
  return err;
}

ErrorCode PrintLine(VcfHandle* h, const char* prefix, uint32_t lAddr, uint16_t lineNo) {
  const uint8_t* coded;
  uint16_t codedLen;
  if (lAddr != 0) {
    LineHdr line;
    ErrorCode err = ReadLineAt(h, &line, CodedLine, sizeof CodedLine, lAddr);
    if (err) return err;
    coded = CodedLine;
    codedLen = line.Len;
  } else {
    // The working copy's line with that number, among those without a
    // stored twin.
    uint32_t lo = 0, hi = WorkFile.unmatchedCount;
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (WorkFile.unmatched[mid].line < lineNo) lo = mid + 1; else hi = mid;
    }
    if (lo == WorkFile.unmatchedCount || WorkFile.unmatched[lo].line != lineNo) {
      printf("Cannot find line for idx %d\n", lineNo);
      return 0;
    }
    const uint8_t* kept = WorkFile.coded + WorkFile.unmatched[lo].coded;
    memcpy(&codedLen, kept, sizeof codedLen);
    coded = kept + sizeof codedLen;
  }
  uint16_t n = ExpandLine(&FileValues, DecodedLine, EXPAND_AREA_SIZE, coded, codedLen);
  DecodedLine[n] = 0;
  fputs(prefix, stdout);
  fwrite(DecodedLine, 1, n, stdout);
  return 0;
}

ErrorCode PrintDifferences(VcfHandle* h, const LineAddrList* a, const LineAddrList* b) {
  uint32_t nextA = 0, nextB = 0;
  for (;;) {
    if (BreakFlag) FatalError(300);
    uint16_t runA, runB, runLen;
    bool last = !DiffNextRun(&runA, &runB, &runLen);
    if (last) {
      runA = a->count;
      runB = b->count;
      runLen = 0;
    }
    if (runA != nextA || runB != nextB) {
      printf("--- < %u --- > %u ---\n", static_cast<unsigned>(nextA + 1),
             static_cast<unsigned>(nextB + 1));
      for (uint32_t k = nextA; k < runA; ++k) {
        ErrorCode err = PrintLine(h, "< ", a->addresses[k], static_cast<uint16_t>(k));
        if (err) return err;
      }
      if (runA > nextA && runB > nextB) fputs("--\n", stdout);
      for (uint32_t k = nextB; k < runB; ++k) {
        ErrorCode err = PrintLine(h, "> ", b->addresses[k], static_cast<uint16_t>(k));
        if (err) return err;
      }
    }
    nextA = static_cast<uint32_t>(runA) + runLen;
    nextB = static_cast<uint32_t>(runB) + runLen;
    if (last) return 0;
  }
}

ErrorCode CompareLists(VcfHandle* h, const char* name, const LineAddrList* a,
                       const LineAddrList* b, bool binary) {
  bool identical = a->count == b->count &&
                   memcmp(a->addresses, b->addresses, sizeof(uint32_t) * a->count) == 0;
  if (identical) {
    if (!OnlyChanged) PrintFileNote(name, "versions identical");
    return 0;
  }
  if (binary || ShortListing) {
    PrintFileNote(name, "versions different");
    return 0;
  }
  PrintHeader(name);
  DiffInit();
  ErrorCode err = FindMatches(h, a, b);
  if (!err) {
    DiffSelect();
    err = PrintDifferences(h, a, b);
  }
  DiffFree();
  return err;
}

ErrorCode DiffWorkingIn(VcfHandle* h, const char* name, bool binary) {
  LineAddrList a = {nullptr, 0}, b = {nullptr, 0};
  ErrorCode err = LoadVersionLines(h, &FirstSpec, &b);
  if (err == 101) {
    PrintMissing(name, &FirstSpec);
    return 0;
  }
  if (err) return err;
  err = LoadWorkingFile(h, name, &a, binary);
  if (err) {
    ReleaseLineList(&b);
    return err;
  }
  err = CompareLists(h, name, &a, &b, binary);
  ReleaseWorkFile(&a);
  ReleaseLineList(&b);
  return err;
}

ErrorCode DiffWorking(VcfHandle* h, const char* name, bool binary) {
  OpenWorkArena(h);
  ErrorCode err = DiffWorkingIn(h, name, binary);
  CloseWorkArena();
  return err;
}

ErrorCode DiffVersions(VcfHandle* h, const char* name, bool binary) {
  LineAddrList a = {nullptr, 0}, b = {nullptr, 0};
  ErrorCode err = LoadVersionLines(h, &FirstSpec, &a);
  if (err) {
    if (!IsNotFound(err)) return err;
    PrintMissing(name, &FirstSpec);
    return 0;
  }
  err = LoadVersionLines(h, &SecondSpec, &b);
  if (err) {
    ReleaseLineList(&a);
    if (!IsNotFound(err)) return err;
    PrintMissing(name, &SecondSpec);
    return 0;
  }
  err = CompareLists(h, name, &a, &b, binary);
  ReleaseLineList(&b);
  ReleaseLineList(&a);
  return err;
}

ErrorCode DiffFile() {
  const char* path = VcfPathFor(AppState.VcsDir, AppState.CurrentFile);
  CopyBounded(MessageArgs.VcfPath, path, 96);
  VcfHandle h;
  ErrorCode err = VcfOpen(MessageArgs.VcfPath, VCF_READ, &h);
  if (err) return err;
  bool binary = (h.Hdr.Flags & VCF_FLAG_BINARY) != 0;
  BuildKeywordValues(&FileValues, &h, nullptr, 0, 0);
  if (SecondSpec.Flags == 0) {
    err = DiffWorking(&h, AppState.CurrentFile, binary);
  } else {
    err = DiffVersions(&h, AppState.CurrentFile, binary);
  }
  ErrorCode closeErr = VcfClose(&h);
  return err ? err : closeErr;
}

}  // namespace

int main(int argc, char** argv) {
  (void)kIdent;
  AppInit("VLDIFF", "Find version differences", "?cb;d;ir;stv;", argc, argv, 1, kHelpLines, 2);
  char letter;
  const char* value;
  while (NextSwitch(&letter, &value)) {
    if (letter == 'c') OnlyChanged = 1;
    if (letter == 's') ShortListing = 1;
  }
  while (NextFile(nullptr)) {
    fflush(stdout);
    ErrorCode err = DiffFile();
    fflush(stdout);
    if (err) ReportError(err);
  }
  fflush(stdout);
  return 0;
}
