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

// The working copy is held in coded form, with as little memory as it can:
// every page a comparison touches costs time. Lines with identical coded
// bytes form one group and get one address: the first stored record, in
// file order, that holds the same bytes. Each group is stored once, in an
// arena, as a GroupHdr followed by its coded bytes, at an offset that is a
// multiple of 4; a line is the offset of its group.
struct GroupHdr {
  uint32_t lAddr;  // 0 while no stored record is known
  uint16_t Len;
  uint16_t tag;    // the top half of the hash: most unequal lines differ here
};

// A line of the working copy that matches no stored line: its number and
// its group, for printing.
struct UnmatchedLine {
  uint32_t line;
  uint32_t group;
};

// The working copy of the current file: while it is read, the group of each
// line in file order (this array becomes list A, the groups replaced by
// their addresses); the arena; an open-addressing table of the groups by
// hash (the size a power of two, at most half full; a slot holds the top
// byte of the hash above offset / 4 + 1, 0 for an empty slot, so that most
// slots of other lines are passed over without touching the arena); and,
// once list A is built, the lines without a stored twin in line order.
struct WorkFileRec {
  uint32_t* lines;
  uint32_t count;
  uint32_t lineCap;
  uint8_t* arena;
  size_t arenaUsed;
  size_t arenaCap;
  uint32_t* slots;
  uint32_t slotMask;
  uint32_t groupCount;
  UnmatchedLine* unmatched;
  uint32_t unmatchedCount;
};
// Lines the stored version has: the first guess at the working copy's size.
uint32_t ExpectedLines = 0;
constexpr uint32_t kNoGroup = 0xFFFFFFFF;
constexpr uint32_t kSlotOffsetMask = 0xFFFFFF;  // the offset part of a slot

WorkFileRec WorkFile;
KeywordValues FileValues;
uint8_t CodedLine[CODED_LINE_MAX];
uint8_t DecodedLine[EXPAND_AREA_SIZE + 1];

GroupHdr* Group(uint32_t off) { return reinterpret_cast<GroupHdr*>(WorkFile.arena + off); }
const uint8_t* GroupBytes(uint32_t off) { return WorkFile.arena + off + sizeof(GroupHdr); }
size_t GroupSize(uint16_t len) { return (sizeof(GroupHdr) + len + 3) & ~size_t{3}; }

// An array of a comparison's working set: from 256 KB on it is a large
// area (fewer page faults on first touch), else the heap's. Cleared when
// asked; released with free either way.
void* AllocWork(size_t bytes, bool clear) {
  if (bytes < (size_t{256} << 10)) return clear ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
  void* p = DosAllocLarge(bytes);
  if (p && clear) memset(p, 0, bytes);
  return p;
}

void ReleaseLineList(LineAddrList* list) {
  free(list->addresses);
  list->addresses = nullptr;
  list->count = 0;
}

void ReleaseWorkFile(LineAddrList* listA) {
  free(WorkFile.lines);
  free(WorkFile.arena);
  free(WorkFile.slots);
  free(WorkFile.unmatched);
  WorkFile = WorkFileRec{};
  if (listA) ReleaseLineList(listA);
}

// A 32-bit hash of the coded bytes, eight at a time. Equal hashes are always
// confirmed byte by byte; the hash only has to spread lines well.
uint32_t HashBytes(const uint8_t* p, uint16_t n) {
  const uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = 0x243F6A8885A308D3ull ^ (n * kMul);
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    memcpy(&w, p + k, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  if (k < n) {
    // The last bytes: the final eight (overlapping the ones taken) when the
    // line has as many, else pieces of four, two and one.
    uint64_t w = 0;
    if (n >= 8) {
      memcpy(&w, p + n - 8, 8);
    } else {
      size_t left = n - k, at = k;
      if (left & 4) {
        uint32_t v;
        memcpy(&v, p + at, 4);
        w = v;
        at += 4;
      }
      if (left & 2) {
        uint16_t v;
        memcpy(&v, p + at, 2);
        w = (w << 16) | v;
        at += 2;
      }
      if (left & 1) w = (w << 8) | p[at];
    }
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// The offset of the group holding exactly these coded bytes, or kNoGroup.
uint32_t FindGroup(uint32_t hash, const uint8_t* coded, uint16_t len) {
  if (!WorkFile.slots) return kNoGroup;
  const uint32_t tag = hash >> 24;
  for (uint32_t s = hash & WorkFile.slotMask;; s = (s + 1) & WorkFile.slotMask) {
    uint32_t v = WorkFile.slots[s];
    if (v == 0) return kNoGroup;
    if (v >> 24 != tag) continue;
    uint32_t off = ((v & kSlotOffsetMask) - 1) * 4;
    const GroupHdr* g = Group(off);
    if (g->tag == (hash >> 16) && g->Len == len && memcmp(GroupBytes(off), coded, len) == 0) {
      return off;
    }
  }
}

void FileSlot(uint32_t* slots, uint32_t mask, uint32_t hash, uint32_t off) {
  uint32_t s = hash & mask;
  while (slots[s]) s = (s + 1) & mask;
  slots[s] = (hash >> 24) << 24 | (off / 4 + 1);
}

// Makes the slot table size slots large (a power of two), filing every
// group again. False when memory runs out.
bool ResizeSlots(uint32_t size) {
  uint32_t oldSize = WorkFile.slots ? WorkFile.slotMask + 1 : 0;
  uint32_t* slots = static_cast<uint32_t*>(AllocWork(size_t{size} * sizeof(uint32_t), true));
  if (!slots) return false;
  for (uint32_t s = 0; s < oldSize; ++s) {
    uint32_t v = WorkFile.slots[s];
    if (v == 0) continue;
    uint32_t off = ((v & kSlotOffsetMask) - 1) * 4;
    FileSlot(slots, size - 1, HashBytes(GroupBytes(off), Group(off)->Len), off);
  }
  free(WorkFile.slots);
  WorkFile.slots = slots;
  WorkFile.slotMask = size - 1;
  return true;
}

// The offset of the group of these coded bytes (whose hash is given), made
// when they are new; kNoGroup when memory runs out.
uint32_t AddToGroup(const uint8_t* coded, uint16_t len, uint32_t hash) {
  uint32_t off = FindGroup(hash, coded, len);
  if (off != kNoGroup) return off;
  uint32_t slotCount = WorkFile.slots ? WorkFile.slotMask + 1 : 0;
  if ((WorkFile.groupCount + 1) * 2 > slotCount) {
    if (!ResizeSlots(slotCount ? slotCount * 2 : 1024)) return kNoGroup;
  }
  size_t need = GroupSize(len);
  if (WorkFile.arenaCap - WorkFile.arenaUsed < need) {
    size_t cap = WorkFile.arenaCap ? WorkFile.arenaCap * 2 : 64 * 1024;
    void* more = realloc(WorkFile.arena, cap);
    if (!more) return kNoGroup;
    WorkFile.arena = static_cast<uint8_t*>(more);
    WorkFile.arenaCap = cap;
  }
  // Offsets fit a slot: 65535 groups of at most 520 bytes need 34 MB.
  if (WorkFile.arenaUsed / 4 + 1 > kSlotOffsetMask) return kNoGroup;
  off = static_cast<uint32_t>(WorkFile.arenaUsed);
  WorkFile.arenaUsed += need;
  GroupHdr* g = Group(off);
  g->lAddr = 0;
  g->Len = len;
  g->tag = static_cast<uint16_t>(hash >> 16);
  memcpy(WorkFile.arena + off + sizeof(GroupHdr), coded, len);
  FileSlot(WorkFile.slots, WorkFile.slotMask, hash, off);
  WorkFile.groupCount++;
  return off;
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
  list->addresses = static_cast<uint32_t*>(AllocWork(size_t{table.AddrCount} * 4, true));
  if (!list->addresses) return 202;
  list->count = table.AddrCount;
  if (table.AddrCount == 0) return 0;
  // In pieces through a small buffer; the running checksum is the checksum
  // of all the address bytes, and the closing byte brings it to 0.
  static uint8_t raw[LINE_ADDR_SIZE * 2048];
  uint8_t running = 0;
  for (uint32_t k = 0; k < table.AddrCount;) {
    uint32_t n = table.AddrCount - k < 2048 ? table.AddrCount - k : 2048;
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

// Short pieces that come again (blank lines, braces, "return 0;") are known
// by their own bytes: the same bytes always code the same way, so such a
// piece takes the group of its last appearance without being coded again.
constexpr uint16_t kShortPiece = 16;
struct ShortPiece {
  uint64_t raw[2];  // the bytes, zero-padded
  uint32_t len;     // 0 for an empty entry
  uint32_t group;
};

// The key of a piece of at most kShortPiece bytes, and its entry.
inline unsigned ShortKey(const uint8_t* piece, uint16_t len, uint64_t raw[2]) {
  uint8_t bytes[kShortPiece] = {};
  memcpy(bytes, piece, len);
  memcpy(raw, bytes, sizeof bytes);
  uint64_t h = (raw[0] ^ (raw[1] * 0x9E3779B97F4A7C15ull) ^ len) * 0xBF58476D1CE4E5B9ull;
  return static_cast<unsigned>(h >> 56);
}

// Codes every piece of the working copy and files it with the other lines
// of the same coded bytes. The slot of a line in the group table is fetched
// ahead while the next line is coded, and the line filed after that, so
// that the coder hides the wait for the table's memory.
ErrorCode ReadWorkingLines() {
  static uint8_t coded[2][CODED_LINE_MAX];
  static ShortPiece shortPieces[256];
  memset(shortPieces, 0, sizeof shortPieces);
  const uint8_t* piece = nullptr;
  uint32_t pieces = 0;
  bool pending = false;  // coded[1 - cur] holds a line still to be filed
  unsigned cur = 0;
  uint16_t pendingLen = 0;
  uint32_t pendingHash = 0;
  int pendingShort = -1;  // its entry in shortPieces, when it is short
  uint64_t pendingRaw[2] = {0, 0};
  uint16_t pendingPieceLen = 0;
  // Sized at once for a working copy as long as the stored version, so that
  // neither the table nor the lines have to grow and be copied.
  if (!WorkFile.slots) {
    uint32_t size = 1024;
    while (size < 131072 && size < 2 * (ExpectedLines + 64)) size *= 2;
    if (!ResizeSlots(size)) return 200;
  }
  if (!WorkFile.arena) {
    // Room for the coded lines at once (coding at most doubles a line, and
    // a group adds its header): a working copy of megabytes then fills its
    // arena without copying, in large pages where the host has them.
    long length = LbufFileLength();
    size_t bound = length > 0 ? static_cast<size_t>(length) : 0;
    bound = bound < (size_t{16} << 20) ? 2 * bound : size_t{32} << 20;
    bound += 12 * size_t{ExpectedLines + 64};
    if (bound >= (size_t{1} << 20)) {
      WorkFile.arena = static_cast<uint8_t*>(DosAllocLarge(bound));
      if (WorkFile.arena) WorkFile.arenaCap = bound;
    }
  }
  if (!WorkFile.lines) {
    uint32_t cap = ExpectedLines + 64 < 0xFFFF ? ExpectedLines + 64 : 0xFFFF;
    WorkFile.lines = static_cast<uint32_t*>(AllocWork(cap * sizeof(uint32_t), false));
    if (!WorkFile.lines) return 200;
    WorkFile.lineCap = cap;
  }
  for (;;) {
    uint16_t len = LbufGetLine(&piece);
    if (len > 0) {
      // Line counts are 16-bit: a longer file cannot be compared.
      if (pieces == 0xFFFF) return 200;
      pieces++;
      if (pieces > WorkFile.lineCap) {
        uint32_t cap = WorkFile.lineCap * 2;
        if (cap > 0xFFFF) cap = 0xFFFF;
        void* more = realloc(WorkFile.lines, cap * sizeof(uint32_t));
        if (!more) return 200;
        WorkFile.lines = static_cast<uint32_t*>(more);
        WorkFile.lineCap = cap;
      }
    }
    int shortIdx = -1;
    uint64_t raw[2] = {0, 0};
    uint32_t known = kNoGroup;
    if (len > 0 && len <= kShortPiece) {
      shortIdx = static_cast<int>(ShortKey(piece, len, raw));
      const ShortPiece& e = shortPieces[shortIdx];
      if (e.len == len && e.raw[0] == raw[0] && e.raw[1] == raw[1]) known = e.group;
    }
    uint16_t codedLen = 0;
    uint32_t hash = 0;
    if (len > 0 && known == kNoGroup) {
      codedLen = CompressLine(&FileValues, coded[cur], piece, len);
      hash = HashBytes(coded[cur], codedLen);
      __builtin_prefetch(&WorkFile.slots[hash & WorkFile.slotMask]);
    }
    if (pending) {
      uint32_t off = AddToGroup(coded[1 - cur], pendingLen, pendingHash);
      if (off == kNoGroup) return 200;
      WorkFile.lines[WorkFile.count++] = off;
      if (pendingShort >= 0) {
        ShortPiece& e = shortPieces[pendingShort];
        e.raw[0] = pendingRaw[0];
        e.raw[1] = pendingRaw[1];
        e.len = pendingPieceLen;
        e.group = off;
      }
      pending = false;
    }
    if (len == 0) return 0;
    if (known != kNoGroup) {
      WorkFile.lines[WorkFile.count++] = known;
      continue;
    }
    pending = true;
    pendingLen = codedLen;
    pendingHash = hash;
    pendingShort = shortIdx;
    pendingRaw[0] = raw[0];
    pendingRaw[1] = raw[1];
    pendingPieceLen = len;
    cur = 1 - cur;
  }
}

// Reads a version control file forward from its current position through a
// large window, for the passes that read a long run of records in order.
// The records are checked exactly as the store's readers check them.
struct ForwardReader {
  VcfHandle* h;
  uint8_t* buf;
  size_t cap;
  size_t pos;
  size_t fill;
  bool atEnd;
};
constexpr size_t kForwardWindow = 64 * 1024;

// Makes at least n bytes available at r->buf + r->pos; false when the file
// ends (or a read fails) first.
bool ForwardNeed(ForwardReader* r, size_t n) {
  while (r->fill - r->pos < n) {
    if (r->atEnd) return false;
    if (r->pos > 0) {
      memmove(r->buf, r->buf + r->pos, r->fill - r->pos);
      r->fill -= r->pos;
      r->pos = 0;
    }
    size_t got = DosRead(r->h->Stream, r->buf + r->fill, r->cap - r->fill);
    if (got < r->cap - r->fill) r->atEnd = true;
    r->fill += got;
  }
  return true;
}

// One forward pass over the line area gives every working line whose coded
// bytes equal a stored record that record's address; the first record in
// file order wins. Each record is checked as ReadLine checks it: a short
// header or data is 804, a header whose bytes do not add up to 0 prints
// "Line Header corrupt" (803), a length beyond the coded-line area is 803,
// and data that does not match its checksum prints "Line is corrupt" (803).
ErrorCode MatchStoredLines(VcfHandle* h) {
  if (SeekTo(h, h->Hdr.lLinesStart)) return 805;
  ForwardReader r{h, static_cast<uint8_t*>(malloc(kForwardWindow)), kForwardWindow, 0, 0, false};
  if (!r.buf) return 202;
  ErrorCode err = 0;
  uint32_t offset = h->Hdr.lLinesStart;
  uint32_t predicted = 0;
  for (uint32_t n = 0; n < h->Hdr.lLineCount; ++n) {
    if (!ForwardNeed(&r, LINE_HDR_SIZE)) {
      err = 804;
      break;
    }
    const uint8_t* hdr = r.buf + r.pos;
    // BlockCheckSum of the seven header bytes is 0 exactly when they add up
    // to a multiple of 256.
    static_assert(LINE_HDR_SIZE == 7, "a line header is seven bytes");
    unsigned hdrSum = hdr[0] + hdr[1] + hdr[2] + hdr[3] + hdr[4] + hdr[5] + hdr[6];
    if ((hdrSum & 0xFF) != 0) {
      fputs("Line Header corrupt\n", stdout);
      err = 803;
      break;
    }
    uint16_t len = GetU16(hdr + 4);
    if (len > CODED_LINE_MAX) {
      err = 803;
      break;
    }
    if (!ForwardNeed(&r, LINE_HDR_SIZE + len + 1u)) {
      err = 804;
      break;
    }
    const uint8_t* data = r.buf + r.pos + LINE_HDR_SIZE;
    if (BlockCheckSum(data, len + 1u, 0) != 0) {
      fputs("Line is corrupt\n", stdout);
      err = 803;
      break;
    }
    // Records mostly come in the order in which the working copy first
    // holds their lines: try the group after the last one found before
    // hashing.
    uint32_t g = kNoGroup;
    if (predicted < WorkFile.arenaUsed && Group(predicted)->Len == len &&
        memcmp(GroupBytes(predicted), data, len) == 0) {
      g = predicted;
    } else {
      g = FindGroup(HashBytes(data, len), data, len);
    }
    if (g != kNoGroup) {
      if (Group(g)->lAddr == 0) Group(g)->lAddr = offset;
      predicted = g + static_cast<uint32_t>(GroupSize(Group(g)->Len));
    }
    r.pos += LINE_HDR_SIZE + len + 1u;
    offset += LINE_HDR_SIZE + len + 1u;
  }
  free(r.buf);
  return err;
}

// List A is the array of the lines' groups with each group replaced by its
// address; the lines left at 0 are noted for printing.
ErrorCode BuildWorkingList(LineAddrList* list) {
  uint32_t zeros = 0;
  for (uint32_t k = 0; k < WorkFile.count; ++k) zeros += Group(WorkFile.lines[k])->lAddr == 0;
  if (zeros > 0) {
    WorkFile.unmatched = static_cast<UnmatchedLine*>(malloc(zeros * sizeof(UnmatchedLine)));
    if (!WorkFile.unmatched) return 202;
  }
  for (uint32_t k = 0; k < WorkFile.count; ++k) {
    uint32_t off = WorkFile.lines[k];
    uint32_t lAddr = Group(off)->lAddr;
    if (lAddr == 0) WorkFile.unmatched[WorkFile.unmatchedCount++] = UnmatchedLine{k, off};
    WorkFile.lines[k] = lAddr;
  }
  list->addresses = WorkFile.lines;
  list->count = static_cast<uint16_t>(WorkFile.count);
  WorkFile.lines = nullptr;
  return 0;
}

ErrorCode LoadWorkingFile(VcfHandle* h, const char* name, LineAddrList* list, bool binary) {
  ReleaseWorkFile(nullptr);
  if (LbufOpen(name, binary ? 1 : 0) < 0) return 100;
  ErrorCode err = ReadWorkingLines();
  if (!err) err = MatchStoredLines(h);
  if (!err) err = BuildWorkingList(list);
  LbufClose();
  if (err) ReleaseWorkFile(list);
  return err;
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
    coded = GroupBytes(WorkFile.unmatched[lo].group);
    codedLen = Group(WorkFile.unmatched[lo].group)->Len;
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

ErrorCode DiffWorking(VcfHandle* h, const char* name, bool binary) {
  LineAddrList a = {nullptr, 0}, b = {nullptr, 0};
  ErrorCode err = LoadVersionLines(h, &FirstSpec, &b);
  if (err == 101) {
    PrintMissing(name, &FirstSpec);
    return 0;
  }
  if (err) return err;
  ExpectedLines = b.count;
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
