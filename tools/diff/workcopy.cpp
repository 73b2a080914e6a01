// Reading and coding the working copy, and finding its lines among the
// stored line records (see workcopy.h).
#include "tools/diff/workcopy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/diff/bytes.h"
#include "tools/diff/storedlines.h"
#include "tools/diff/workarea.h"

namespace {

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

WorkFileRec WorkFile;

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
ErrorCode ReadWorkingLines(uint32_t linesStart, const KeywordValues* values) {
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
    uint16_t codedLen = CompressLine(values, coded, piece, len);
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

}  // namespace

ErrorCode LoadWorkingFile(VcfHandle* h, const char* name, const KeywordValues* values,
                          LineAddrList* list, bool binary) {
  ReleaseWorkFile(nullptr);
  // In the work area, the working copy is read in larger blocks, on pages
  // that are there already.
  uint8_t* block = WorkArenaOpen() ? static_cast<uint8_t*>(TakeWork(kLbufBlock, false)) : nullptr;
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
  ErrorCode err = ReadWorkingLines(h->Hdr.lLinesStart, values);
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

bool WorkingLineCoded(uint16_t lineNo, const uint8_t** coded, uint16_t* codedLen) {
  // Among the lines without a stored twin, which are in line order.
  uint32_t lo = 0, hi = WorkFile.unmatchedCount;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (WorkFile.unmatched[mid].line < lineNo) lo = mid + 1; else hi = mid;
  }
  if (lo == WorkFile.unmatchedCount || WorkFile.unmatched[lo].line != lineNo) return false;
  const uint8_t* kept = WorkFile.coded + WorkFile.unmatched[lo].coded;
  memcpy(codedLen, kept, sizeof *codedLen);
  *coded = kept + sizeof *codedLen;
  return true;
}

void ReleaseWorkFile(LineAddrList* listA) {
  ReleaseWork(WorkFile.lines);
  free(WorkFile.coded);
  free(WorkFile.unmatched);
  WorkFile = WorkFileRec{};
  if (listA) ReleaseLineList(listA);
}
