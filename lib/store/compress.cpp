// The text and binary codings of line data and the keyword handler.
//
// The decoders and the binary coder write through an Out cursor that knows
// the end of its area, so that malformed coded input (a damaged line that
// still passed its checksum, or data from a foreign tool) can never make a
// coder write past its buffer; every read checks the bytes left before
// taking an operand. The text coder, which runs over every line of a working
// copy, is table-driven and bounded by construction instead (see
// TextEncodePortable); where the processor has AVX-512 VBMI it decides 64
// positions at a time and gives the same bytes (see TextEncodeVector).
#include "lib/store/compress.h"

#include <cstdio>
#include <cstring>

#include "lib/dos/doscon.h"
#include "lib/frame/string.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VL_TEXT_WIDE 1
#endif

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

// constexpr, so that the coder's tables below are made by the compiler.
constexpr const char* WordDictionary[WORD_COUNT] = {
    "\r\n",    "!=",      "((",       "))",       "*/",        "++",     "--",       "->",
    "/*",      "//",      ";\r\n",    "==",       "BOOL",      "DWORD",  "FALSE",    "HWND",
    "LONG",    "LPSTR",   "NULL",     "TRUE",     "Window",    "WM_",    "WORD",     "add",
    "and",     "begin",   "break",    "case",     "char",      "class",  "const",    "continue",
    "dec",     "default", "define",   "delete",   "double",    "do",     "else",     "endif",
    "end",     "enum",    "extern",   "float",    "for",       "function", "goto",   "hWnd",
    "ifdef",   "if",      "include",  "inc",      "int",       "lds",    "les",      "long",
    "mov",     "new",     "not",      "or",       "pop",       "print",  "procedure", "psz",
    "push",    "record",  "register", "return",   "short",     "signed", "sizeof",   "static",
    "struct",  "switch",  "then",     "typedef",  "type",      "union",  "unsigned", "void",
    "while",   "||",
};

// First-byte index of the dictionary: position of the first entry that
// starts with the byte, and how many consecutive entries do.
struct DictSlot {
  uint8_t First;
  uint8_t Count;
};
static DictSlot DictionaryIndex[128];
static bool DictionaryIndexBuilt = false;
// What the text coder does at a byte c followed by a byte n, looked up as
// Kind[c | n << 8]. Most positions of a source line are PK_PLAIN and cost
// one look-up each.
enum : uint8_t {
  PK_PLAIN = 0,  // the literal c: below 128, not '$', no run, no entry
                 // begins with c and n
  PK_HIGH,       // c is 128 or more: escaped
  PK_RUN,        // n equals c, and no entry begins with c and n
  PK_DOLLAR,     // a lone '$': may open a keyword
  PK_WORD,       // PK_WORD + w: entries begin with c and n, the w-th such
                 // pair of the dictionary; try them first
};
enum : unsigned { WORD_PAIR_MAX = 72 };

// The coder's tables, made at compile time and kept read-only, so that a
// program pays nothing to build them and touches only the parts it uses.
//   Kind       the action for each byte pair, as above.
//   Stop       for a kind k and the byte t after the pair, nonzero when
//              the coder cannot write c as it is: always for PK_HIGH, PK_RUN
//              and PK_DOLLAR, never for PK_PLAIN, and for word pair w
//              (PK_WORD + w) when some entry of the pair may match: the pair
//              itself is an entry, or an entry has t third. Where a word
//              pair's row is 0 the pair codes as the literal c (no entry of
//              a pair has c twice unless it is the pair). One look-up, with
//              no branch on the kind, decides a position.
//   StopAtEnd  the same for a pair that ends the line.
//   PairWord   position of the first entry that begins with c and n (c below
//              128), or WORD_COUNT.
//   NextWord   for each entry, the next one with the same first two bytes,
//              or WORD_COUNT: the candidates of a pair in table order.
//   Rest       length of each entry less its first byte.
struct CoderTables {
  uint8_t Kind[65536];
  uint8_t Stop[PK_WORD + WORD_PAIR_MAX][256];
  uint8_t StopAtEnd[PK_WORD + WORD_PAIR_MAX];
  uint8_t PairWord[128][256];
  uint8_t NextWord[WORD_COUNT];
  uint8_t Rest[WORD_COUNT];
};

static constexpr CoderTables MakeCoderTables() {
  CoderTables t{};
  for (unsigned k = PK_HIGH; k < PK_WORD; k++) {
    for (unsigned x = 0; x < 256; x++) t.Stop[k][x] = 1;
    t.StopAtEnd[k] = 1;
  }
  for (unsigned n = 0; n < 256; n++) {
    for (unsigned c = 0; c < 256; c++) {
      t.Kind[c | n << 8] = c >= 128 ? PK_HIGH : n == c ? PK_RUN : c == '$' ? PK_DOLLAR : PK_PLAIN;
    }
  }
  for (unsigned c = 0; c < 128; c++) {
    for (unsigned n = 0; n < 256; n++) t.PairWord[c][n] = WORD_COUNT;
  }
  unsigned pairs = 0;
  for (unsigned k = 0; k < WORD_COUNT; k++) {
    const char* w = WordDictionary[k];
    unsigned c = (uint8_t)w[0], n = (uint8_t)w[1];
    unsigned len = 0;
    while (w[len]) len++;
    t.Rest[k] = (uint8_t)(len - 1);
    t.NextWord[k] = WORD_COUNT;
    if (t.PairWord[c][n] == WORD_COUNT) {
      t.PairWord[c][n] = (uint8_t)k;
      t.Kind[c | n << 8] = (uint8_t)(PK_WORD + pairs++);
    } else {
      unsigned q = t.PairWord[c][n];
      while (t.NextWord[q] != WORD_COUNT) q = t.NextWord[q];
      t.NextWord[q] = (uint8_t)k;
    }
    unsigned id = t.Kind[c | n << 8];
    if (len == 2) {
      for (unsigned x = 0; x < 256; x++) t.Stop[id][x] = 1;
      t.StopAtEnd[id] = 1;
    } else {
      t.Stop[id][(uint8_t)w[2]] = 1;
    }
  }
  return t;
}
static constexpr CoderTables Tables = MakeCoderTables();
static_assert(PK_WORD + WORD_PAIR_MAX <= 256, "word pairs fit in a kind byte");

static void BuildDictionaryIndex() {
  if (DictionaryIndexBuilt) return;
  std::memset(DictionaryIndex, 0, sizeof DictionaryIndex);
  for (uint16_t p = 0; p < WORD_COUNT;) {
    uint8_t c = (uint8_t)WordDictionary[p][0];
    uint16_t q = p;
    while (q < WORD_COUNT && (uint8_t)WordDictionary[q][0] == c) q++;
    DictionaryIndex[c].First = (uint8_t)p;
    DictionaryIndex[c].Count = (uint8_t)(q - p);
    p = q;
  }
  DictionaryIndexBuilt = true;
}

// Keywords in the order they are tried, with the value that fills each.
struct KeywordEntry {
  const char* Text;
  size_t Len;
  size_t Field;  // offset of the value in KeywordValues
};
static const KeywordEntry KeywordTable[5] = {
    {"Revision:", 9, offsetof(KeywordValues, RevisionText)},
    {"Version:", 8, offsetof(KeywordValues, LabelText)},
    {"Branch:", 7, offsetof(KeywordValues, BranchText)},
    {"Name:", 5, offsetof(KeywordValues, NameText)},
    {"Date:", 5, offsetof(KeywordValues, DateText)},
};

// A bounded output cursor; bytes past the end are dropped.
struct Out {
  uint8_t* p;
  uint8_t* end;
  void Put(uint8_t b) {
    if (p < end) *p++ = b;
  }
  void PutN(uint8_t b, unsigned n) {
    while (n-- && p < end) *p++ = b;
  }
  void PutText(const char* s) {
    while (*s && p < end) *p++ = (uint8_t)*s++;
  }
};

static uint8_t Fold(uint8_t c) { return (c >= 'A' && c <= 'Z') ? (uint8_t)(c + 32) : c; }

void ExpandKeyword(const KeywordValues* kv, const uint8_t** in, uint16_t* remaining,
                   uint8_t** out, uint8_t* outEnd, bool fill, bool coded) {
  const uint8_t* src = *in;
  uint16_t rem = *remaining;
  const KeywordEntry* kw = nullptr;
  for (const KeywordEntry& e : KeywordTable) {
    if (e.Len > rem) continue;
    size_t i = 0;
    while (i < e.Len && Fold(src[i]) == Fold((uint8_t)e.Text[i])) i++;
    if (i == e.Len) {
      kw = &e;
      break;
    }
  }
  if (!kw) return;
  const uint8_t* after = src + kw->Len;
  uint16_t left = (uint16_t)(rem - kw->Len);
  if (left == 0) return;

  // The closing '$': a '$' byte in source text; in coded text the first
  // item that writes a '$' (operand bytes are never taken for one).
  uint16_t j = 0;
  bool found = false;
  while (j < left) {
    uint8_t b = after[j];
    if (b == '$') {
      found = true;
      break;
    }
    if (!coded) {
      j++;
    } else if (b == TC_HIGH) {
      j += 2;
    } else if (b == TC_TRIPLE || b == TC_RUN) {
      if (j + 1 < left && after[j + 1] == '$') {
        found = true;
        break;
      }
      j += (b == TC_TRIPLE) ? 2 : 3;
    } else {
      j++;
    }
  }
  if (!found) return;

  Out o{*out, outEnd};
  o.PutText(kw->Text);
  const char* value = reinterpret_cast<const char*>(kv) + kw->Field;
  if (fill && value[0]) {
    o.Put(' ');
    o.PutText(value);
  }
  o.Put(' ');
  *out = o.p;
  *in = after + j;
  *remaining = (uint16_t)(left - j);
}

// The plain stretch of a line: positions where the coder writes the byte
// itself (PK_PLAIN, or a word pair whose third byte no entry of theirs has).
static inline bool IsPlainAt(const uint8_t* p, const uint8_t* end) {
  unsigned k = Tables.Kind[p[0] | p[1] << 8];
  return !(p + 2 < end ? Tables.Stop[k][p[2]] : Tables.StopAtEnd[k]);
}

// A run of exactly two bytes that the coder writes as they are: not blanks
// or tabs, below 128, and no entry begins with them.
static inline bool IsPlainPairAt(const uint8_t* p, const uint8_t* end) {
  return Tables.Kind[p[0] | p[1] << 8] == PK_RUN && p[0] != ' ' && p[0] != '\t' &&
         (p + 2 == end || p[2] != p[0]);
}

// Copies the plain bytes from p on to *w, and the runs of two that code as
// themselves; stops at the first position that needs more, at the last
// byte, or at the end of the line (when a run of two ends it).
// The line has at least two bytes.
static inline const uint8_t* CopyPlain(const uint8_t* p, const uint8_t* end, uint8_t** w) {
  const uint8_t* const last = end - 1;
  const uint8_t* const third = end - 2;  // positions before it have a third byte
  uint8_t* o = *w;
  for (;;) {
    while (p < third && !Tables.Stop[Tables.Kind[p[0] | p[1] << 8]][p[2]]) *o++ = *p++;
    if (p >= last) break;
    if (p == third && IsPlainAt(p, end)) {
      *o++ = *p++;
      break;
    }
    if (!IsPlainPairAt(p, end)) break;
    o[0] = o[1] = p[0];
    o += 2;
    p += 2;
  }
  *w = o;
  return p;
}

// The codes of a run of r (2..255) bytes c.
static inline uint8_t* PutRun(uint8_t* w, uint8_t c, unsigned r) {
  if (c == ' ') {
    for (; r > 32; r -= 32) *w++ = TC_BLANKS + 32;
    *w++ = (uint8_t)(TC_BLANKS + r);
  } else if (c == '\t') {
    for (; r > 8; r -= 8) *w++ = TC_TABS + 8;
    *w++ = (uint8_t)(TC_TABS + r);
  } else if (r == 2) {
    w[0] = c;
    w[1] = c;
    w += 2;
  } else if (r == 3) {
    w[0] = TC_TRIPLE;
    w[1] = c;
    w += 2;
  } else {
    w[0] = TC_RUN;
    w[1] = c;
    w[2] = (uint8_t)r;
    w += 3;
  }
  return w;
}

// Codes the item at p, which is not the line's last byte, into *wp and
// returns the input after it: an escaped byte, a '$' and the keyword it
// opens, a dictionary entry, a run, or the byte itself.
static inline const uint8_t* CodeItem(const KeywordValues* kv, const uint8_t* p,
                                      const uint8_t* end, uint8_t** wp, uint8_t* out) {
  uint8_t* w = *wp;
  uint8_t c = p[0];
  uint8_t kind = Tables.Kind[c | p[1] << 8];
  p++;
  if (kind == PK_HIGH) {
    w[0] = TC_HIGH;
    w[1] = c;
    *wp = w + 2;
    return p;
  }
  if (kind == PK_DOLLAR) {
    *w++ = c;
    uint16_t rem = (uint16_t)(end - p);
    ExpandKeyword(kv, &p, &rem, &w, out + CODED_LINE_MAX, false, false);
    *wp = w;
    return p;
  }
  if (kind >= PK_WORD) {
    // Candidates in table order; the first whose rest follows completely
    // wins.
    uint8_t n = p[0];
    size_t rem = (size_t)(end - p);
    for (unsigned k = Tables.PairWord[c][n]; k < WORD_COUNT; k = Tables.NextWord[k]) {
      const uint8_t* word = reinterpret_cast<const uint8_t*>(WordDictionary[k]);
      size_t rest = Tables.Rest[k];
      if (rest > rem) continue;
      size_t i = 1;
      while (i < rest && p[i] == word[i + 1]) i++;
      if (i == rest) {
        *w = (uint8_t)(TC_WORD_FIRST + k);
        *wp = w + 1;
        return p + rest;
      }
    }
    if (n != c) {
      *w = c;
      *wp = w + 1;
      return p;
    }
  }
  // A run of two or more.
  const uint8_t* from = p - 1;
  while (p < end && *p == c) p++;
  *wp = PutRun(w, c, (unsigned)(p - from));
  return p;
}

// The text coder writes without a bounds test per byte: every item writes
// at most twice the bytes it consumes (a literal one for one, an escaped
// byte two for one, a word, a run or a keyword fewer than it takes, or one
// more than a keyword text of five or more bytes), so 255 input bytes never
// need more than the 510-byte area.
// Codes the line from p, an item's first byte, on; w is the output so far.
// Returns the coded length.
__attribute__((noinline)) static uint16_t CodeFrom(const KeywordValues* kv, uint8_t* out,
                                                  uint8_t* w, const uint8_t* p,
                         const uint8_t* end) {
  const uint8_t* const last = end - 1;  // the last byte has no pair
  while (p < last) {
    // Plain pairs, and word pairs whose third byte no entry of theirs has,
    // code to themselves.
    p = CopyPlain(p, end, &w);
    if (p >= last) break;  // a plain pair may end the line
    p = CodeItem(kv, p, end, &w, out);
  }
  if (p == last) {
    // A single last byte is never a word or a run, and a '$' there opens no
    // keyword.
    uint8_t c = *p;
    if (c >= 128) *w++ = TC_HIGH;
    *w++ = c;
  }
  return (uint16_t)(w - out);
}

uint16_t TextEncodePortable(const KeywordValues* kv, uint8_t* out, const uint8_t* in,
                            uint16_t len) {
  if (len > LINE_MAX) len = LINE_MAX;
  if (len == 0) return 0;
  return CodeFrom(kv, out, out, in, in + len);
}

#if VL_TEXT_WIDE
// The wide coders find the positions that need more than a copy of their
// byte 64 at a time, with the byte lookups of AVX-512 VBMI: TextEncodeShort
// codes most lines of up to 64 bytes in one vector, TextEncodeWide any line
// from its first item on, copying the plain stretches between the positions
// whole. A position needs more (it "stops") when its byte is 128 or more,
// is '$', repeats in the next byte, or begins with the next byte a
// dictionary pair that the bytes after may continue: the test of Stop and
// Kind above, and the fourth byte's. The pairs are found through a hash of
// the two bytes with no collisions among them: First[c] ^ n (seven bits)
// names a slot, PairFirst[slot] holds the first byte of the pair there (so
// that c and the slot decide n), Third1..3 the third bytes its entries may
// have (Third1's bit 7: the pair is itself an entry, any third will do),
// and Fourth the fourth byte when all its entries have the same one (else
// 0x80): a pair whose entries cannot follow is coded as its first byte.
// First's bit 7 marks the bytes whose runs of two are not plain pairs:
// blanks, tabs, and the bytes c where cc is an entry.
struct WideTables {
  alignas(64) uint8_t First[128];
  alignas(64) uint8_t PairFirst[128];
  alignas(64) uint8_t Third1[128];
  alignas(64) uint8_t Third2[128];
  alignas(64) uint8_t Third3[128];
  alignas(64) uint8_t Fourth[128];
  alignas(64) uint8_t Dollars[64];
  alignas(64) uint8_t Blanks[64];
  alignas(64) uint8_t Tabs[64];
  alignas(64) uint8_t BlankCodes[64];  // the codes of runs less their length
  alignas(64) uint8_t TabCodes[64];
  alignas(64) uint8_t Lanes[64];       // 0, 1, ... 63
  alignas(64) uint8_t LanesLess1[64];  // -1, 0, ... 62
  // The entries of the pair in each slot, in dictionary order: their bytes
  // after the first as little-endian words with the masks of those bytes,
  // their codes and lengths.
  struct SlotEntries {
    uint64_t Bytes[4];
    uint64_t Mask[4];
    uint8_t Code[4];
    uint8_t Len[4];
    uint8_t Count;
  } Slots[128];
};

static constexpr WideTables MakeWideTables() {
  WideTables t{};
  // The pairs in dictionary order with their first bytes.
  uint8_t pairC[WORD_PAIR_MAX] = {}, pairN[WORD_PAIR_MAX] = {};
  unsigned pairs = 0;
  for (unsigned k = 0; k < WORD_COUNT; k++) {
    uint8_t c = (uint8_t)WordDictionary[k][0], n = (uint8_t)WordDictionary[k][1];
    bool seen = false;
    for (unsigned j = 0; j < pairs; j++) seen = seen || (pairC[j] == c && pairN[j] == n);
    if (!seen) {
      pairC[pairs] = c;
      pairN[pairs] = n;
      pairs++;
    }
  }
  // First values, greedily: the first bytes with most pairs first, each the
  // smallest value whose slots are all still free (for this dictionary a
  // value is always found; WideTablesAgree checks that every pair has a slot
  // of its own).
  bool used[128] = {};
  bool placed[128] = {};
  for (unsigned want = 8; want >= 1; want--) {
    for (unsigned j = 0; j < pairs; j++) {
      uint8_t c = pairC[j];
      if (placed[c]) continue;
      unsigned count = 0;
      for (unsigned i = 0; i < pairs; i++) count += pairC[i] == c;
      if (count != want) continue;
      for (unsigned a = 0; a < 128; a++) {
        bool free = true;
        for (unsigned i = 0; i < pairs; i++) {
          if (pairC[i] == c && used[(a ^ pairN[i]) & 127]) free = false;
        }
        if (free) {
          t.First[c] = (uint8_t)a;
          for (unsigned i = 0; i < pairs; i++) {
            if (pairC[i] == c) used[(a ^ pairN[i]) & 127] = true;
          }
          placed[c] = true;
          break;
        }
      }
    }
  }
  for (unsigned s = 0; s < 128; s++) t.PairFirst[s] = 0xFF;  // no byte below 128
  for (unsigned j = 0; j < pairs; j++) {
    uint8_t c = pairC[j], n = pairN[j];
    unsigned s = (t.First[c] ^ n) & 127;
    t.PairFirst[s] = c;
    uint8_t thirds[4] = {};
    unsigned count = 0;
    bool any = false;
    for (unsigned k = 0; k < WORD_COUNT; k++) {
      const char* w = WordDictionary[k];
      if ((uint8_t)w[0] != c || (uint8_t)w[1] != n) continue;
      if (w[2] == 0) {
        any = true;
        continue;
      }
      bool seen = false;
      for (unsigned i = 0; i < count; i++) seen = seen || thirds[i] == (uint8_t)w[2];
      if (!seen) thirds[count++] = (uint8_t)w[2];
    }
    if (any) {
      t.Third1[s] = 0x80;
    } else {
      t.Third1[s] = thirds[0];
      t.Third2[s] = count > 1 ? thirds[1] : thirds[0];
      t.Third3[s] = count > 2 ? thirds[2] : t.Third2[s];
    }
    // The fourth byte, where every entry of the pair has the same one;
    // else 0x80, any.
    uint8_t fourth = 0;
    for (unsigned k = 0; k < WORD_COUNT; k++) {
      const char* w = WordDictionary[k];
      if ((uint8_t)w[0] != c || (uint8_t)w[1] != n) continue;
      uint8_t f = w[2] ? (uint8_t)w[3] : 0;
      fourth = f == 0 || (fourth != 0 && fourth != f) ? 0x80 : f;
      if (fourth == 0x80) break;
    }
    t.Fourth[s] = fourth;
    if (c == n) t.First[c] |= 0x80;
    WideTables::SlotEntries& e = t.Slots[s];
    for (unsigned k = 0; k < WORD_COUNT; k++) {
      const char* w = WordDictionary[k];
      if ((uint8_t)w[0] != c || (uint8_t)w[1] != n) continue;
      unsigned i = e.Count++;  // four at most, or the table cannot be made
      for (unsigned b = 1; w[b]; b++) {
        e.Bytes[i] |= (uint64_t)(uint8_t)w[b] << (8 * (b - 1));
        e.Mask[i] |= (uint64_t)0xFF << (8 * (b - 1));
        e.Len[i] = (uint8_t)(b + 1);
      }
      e.Code[i] = (uint8_t)(TC_WORD_FIRST + k);
    }
  }
  t.First[(uint8_t)' '] |= 0x80;
  t.First[(uint8_t)'\t'] |= 0x80;
  for (unsigned i = 0; i < 64; i++) {
    t.Dollars[i] = '$';
    t.Blanks[i] = ' ';
    t.Tabs[i] = '\t';
    t.BlankCodes[i] = TC_BLANKS;
    t.TabCodes[i] = TC_TABS;
    t.Lanes[i] = (uint8_t)i;
    t.LanesLess1[i] = (uint8_t)(i - 1);
  }
  return t;
}
alignas(64) static constexpr WideTables Wide = MakeWideTables();

// Whether the wide coder's tables agree with the pair tables: every pair
// in its own slot, three thirds at most, no third byte 0 (a position whose
// third byte lies past the line reads 0 there, and must then stop only for
// a pair that is an entry itself).
static constexpr bool WideTablesAgree() {
  unsigned filled = 0;
  for (unsigned s = 0; s < 128; s++) filled += Wide.PairFirst[s] != 0xFF;
  unsigned pairs = 0;
  for (unsigned c = 0; c < 128; c++) {
    for (unsigned n = 0; n < 128; n++) {
      unsigned kind = Tables.Kind[c | n << 8];
      bool isPair = kind >= PK_WORD;
      unsigned s = (Wide.First[c] ^ n) & 127;
      if (isPair != (Wide.PairFirst[s] == c)) return false;
      if (!isPair) continue;
      pairs++;
      // A pair of two equal bytes is an entry itself (see WordAt).
      if (c == n && !Tables.StopAtEnd[kind]) return false;
      // The slot's entries are the pair's, in the order the coder tries
      // them.
      unsigned i = 0;
      for (unsigned k = Tables.PairWord[c][n]; k < WORD_COUNT; k = Tables.NextWord[k], i++) {
        if (i >= Wide.Slots[s].Count || Wide.Slots[s].Code[i] != TC_WORD_FIRST + k ||
            Wide.Slots[s].Len[i] != Tables.Rest[k] + 1) {
          return false;
        }
      }
      if (i != Wide.Slots[s].Count) return false;
      // A fourth byte that is not any is every entry's own.
      if (Wide.Fourth[s] != 0x80) {
        if (Wide.Fourth[s] == 0 || (Wide.Fourth[s] & 0x80)) return false;
        for (unsigned k = Tables.PairWord[c][n]; k < WORD_COUNT; k = Tables.NextWord[k]) {
          if (Tables.Rest[k] < 3 || (uint8_t)WordDictionary[k][3] != Wide.Fourth[s]) return false;
        }
      }
      for (unsigned x = 0; x < 256; x++) {
        bool stop = Tables.Stop[kind][x] != 0;
        bool wide = (Wide.Third1[s] & 0x80) || x == Wide.Third1[s] || x == Wide.Third2[s] ||
                    x == Wide.Third3[s];
        if (x == 0 && (stop || wide) && !(Wide.Third1[s] & 0x80)) return false;
        if (stop != wide) return false;
      }
    }
  }
  for (unsigned c = 0; c < 128; c++) {
    bool noTwice = c == ' ' || c == '\t' || Tables.Kind[c | c << 8] >= PK_WORD;
    if (((Wide.First[c] & 0x80) != 0) != noTwice) return false;
  }
  return pairs == filled;
}
static_assert(WideTablesAgree(), "the wide coder's tables decide pairs as Kind and Stop do");

#define VL_WIDE_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

// An entry of a pair matches when the eight bytes after its first byte
// (zero past the line) agree with its word under its mask (see WordAt).
static constexpr bool EntriesFitWords() {
  for (unsigned k = 0; k < WORD_COUNT; k++) {
    if (Tables.Rest[k] > 8) return false;
  }
  return true;
}
static_assert(EntriesFitWords(), "no entry is longer than nine bytes");

VL_WIDE_TARGET static inline uint64_t Low(size_t n) { return _bzhi_u64(~0ull, (unsigned)n); }

// What the wide coder knows about a block of up to 64 positions from q.
struct StopMasks {
  uint64_t Stop;  // positions that need more than a copy of their byte
  uint64_t Ends;  // the same, less runs of two that code as themselves
  uint64_t Run;   // runs (not of bytes of 128 or more, not entries)
  uint64_t High;  // bytes of 128 or more
  size_t Lim;     // positions in the block
};

VL_WIDE_TARGET static inline __attribute__((always_inline)) void FindStops(const uint8_t* q,
                                                                         size_t avail,
                                                                         StopMasks* m,
                                                                         __m512i* bytes) {
  const __m512i v0 = _mm512_maskz_loadu_epi8(Low(avail), q);
  const __m512i v1 = _mm512_maskz_loadu_epi8(Low(avail - 1), q + 1);
  const __m512i v2 = _mm512_maskz_loadu_epi8(Low(avail - 2), q + 2);
  const __m512i v3 = _mm512_maskz_loadu_epi8(Low(avail > 3 ? avail - 3 : 0), q + 3);
  const size_t lim = avail - 1 < 64 ? avail - 1 : 64;
  const uint64_t valid = Low(lim);
  const uint64_t high = _mm512_movepi8_mask(v0);
  const uint64_t run = _mm512_cmpeq_epi8_mask(v0, v1) & valid;
  const __m512i a = _mm512_permutex2var_epi8(_mm512_load_si512(Wide.First), v0,
                                             _mm512_load_si512(Wide.First + 64));
  const __m512i slot = _mm512_xor_si512(a, v1);
  const uint64_t pair =
      _mm512_cmpeq_epi8_mask(_mm512_permutex2var_epi8(_mm512_load_si512(Wide.PairFirst), slot,
                                                      _mm512_load_si512(Wide.PairFirst + 64)),
                             v0) &
      ~_mm512_movepi8_mask(v1);
  const __m512i t1 = _mm512_permutex2var_epi8(_mm512_load_si512(Wide.Third1), slot,
                                              _mm512_load_si512(Wide.Third1 + 64));
  const __m512i t2 = _mm512_permutex2var_epi8(_mm512_load_si512(Wide.Third2), slot,
                                              _mm512_load_si512(Wide.Third2 + 64));
  const __m512i t3 = _mm512_permutex2var_epi8(_mm512_load_si512(Wide.Third3), slot,
                                              _mm512_load_si512(Wide.Third3 + 64));
  const __m512i t4 = _mm512_permutex2var_epi8(_mm512_load_si512(Wide.Fourth), slot,
                                              _mm512_load_si512(Wide.Fourth + 64));
  const uint64_t third = (_mm512_movepi8_mask(t1) | _mm512_cmpeq_epi8_mask(t1, v2) |
                          _mm512_cmpeq_epi8_mask(t2, v2) | _mm512_cmpeq_epi8_mask(t3, v2)) &
                         (_mm512_movepi8_mask(t4) | _mm512_cmpeq_epi8_mask(t4, v3));
  const uint64_t stop =
      (high | run | _mm512_cmpeq_epi8_mask(v0, _mm512_load_si512(Wide.Dollars)) | (pair & third)) &
      valid;
  // Runs of exactly two that code as themselves: both positions go with
  // the plain stretch around them when the stretch reaches the first.
  const uint64_t twice = run & ~high & ~_mm512_movepi8_mask(a) &
                         ~_mm512_cmpeq_epi8_mask(v0, v2) & (valid >> 1);
  m->Stop = stop;
  m->Ends = stop & ~twice & ~(twice << 1);
  m->Run = run & ~pair & ~high;
  m->High = high;
  m->Lim = lim;
  *bytes = v0;  // zero past the line
}

// PutRun for the wide coder: the full codes of long runs of blanks and tabs
// in one masked store (a loop there would become a call to memset, and a
// call makes the coder save its vector registers).
VL_WIDE_TARGET static inline uint8_t* PutRunWide(uint8_t* w, uint8_t c, unsigned r) {
  if (c == ' ' || c == '\t') {
    const unsigned shift = c == ' ' ? 5 : 3;
    const uint8_t base = c == ' ' ? TC_BLANKS : TC_TABS;
    const unsigned full = (r - 1) >> shift;  // at most 31
    _mm256_mask_storeu_epi8(w, (__mmask32)Low(full),
                            _mm256_set1_epi8((char)(base + (1u << shift))));
    w += full;
    *w++ = (uint8_t)(base + r - (full << shift));
    return w;
  }
  return PutRun(w, c, r);
}

// A dictionary pair at at that may begin an entry: the length of the first
// entry of the pair whose bytes follow, with its code in *code, or 1 when
// none does (the first byte then codes as itself; no entry of a pair of two
// equal bytes is longer than the pair, so that pair always matches).
VL_WIDE_TARGET static inline size_t WordAt(const uint8_t* at, const uint8_t* end, uint8_t* code) {
  size_t rem = (size_t)(end - at) - 1;  // 1 or more
  uint64_t next =
      (uint64_t)_mm_cvtsi128_si64(_mm_maskz_loadu_epi8((__mmask16)Low(rem < 8 ? rem : 8), at + 1));
  const WideTables::SlotEntries& e = Wide.Slots[(Wide.First[at[0] & 127] ^ at[1]) & 127];
  for (unsigned i = 0; i < e.Count; i++) {
    if (((next ^ e.Bytes[i]) & e.Mask[i]) == 0) {
      *code = e.Code[i];
      return e.Len[i];
    }
  }
  return 1;
}

// The coder for lines of 2..64 bytes with no byte of 128 or more and no
// '$', where no run of blanks is longer than 32 and no run of tabs longer
// than 8: every item then codes to at most the bytes it takes, so the coded
// line is the line with some bytes replaced by codes and others dropped,
// made in a vector and written with one store. Runs of blanks and tabs are
// always coded where they begin (no other item takes a blank or a tab), so
// they are found apart from the rest; the other items are taken in order
// from the stop positions. Returns 0 when the line is not of this kind (a
// line of two or more bytes never codes to nothing).
VL_WIDE_TARGET static inline __attribute__((always_inline)) uint16_t TextEncodeShort(
    uint8_t* out, const uint8_t* in, size_t len) {
  StopMasks m;
  __m512i bytes;
  FindStops(in, len, &m, &bytes);
  const uint64_t all = Low(len);
  if ((m.High | _mm512_cmpeq_epi8_mask(bytes, _mm512_load_si512(Wide.Dollars))) & all) return 0;
  const uint64_t blanks = _mm512_cmpeq_epi8_mask(bytes, _mm512_load_si512(Wide.Blanks));
  const uint64_t tabs = _mm512_cmpeq_epi8_mask(bytes, _mm512_load_si512(Wide.Tabs));
  // A run longer than one code holds (33 blanks, 9 tabs) goes the block
  // coder's way; found by halving the line into runs of 2, 4, 8 ... bytes.
  const uint64_t blanks2 = blanks & (blanks >> 1), tabs2 = tabs & (tabs >> 1);
  const uint64_t blanks4 = blanks2 & (blanks2 >> 2), tabs4 = tabs2 & (tabs2 >> 2);
  const uint64_t blanks8 = blanks4 & (blanks4 >> 4), tabs8 = tabs4 & (tabs4 >> 4);
  const uint64_t blanks16 = blanks8 & (blanks8 >> 8);
  const uint64_t blanks32 = blanks16 & (blanks16 >> 16);
  if ((blanks32 & (blanks >> 32)) | (tabs8 & (tabs >> 8))) return 0;
  // Runs of two or more blanks or tabs, all at once: the k-th run begins
  // at the k-th start and ends at the k-th end, so squeezing the positions
  // of the starts and of the ends together gives the runs' lengths in order,
  // which go back to the starts' lanes.
  const uint64_t twice = blanks2 | tabs2;
  const uint64_t starts = twice & ~(twice << 1);
  const uint64_t inRuns = twice | (twice << 1);
  const uint64_t ends = inRuns & ~twice;
  const __m512i endAt = _mm512_maskz_compress_epi8(ends, _mm512_load_si512(Wide.Lanes));
  const __m512i startBefore =
      _mm512_maskz_compress_epi8(starts, _mm512_load_si512(Wide.LanesLess1));
  const __m512i lengths =
      _mm512_maskz_expand_epi8(starts, _mm512_sub_epi8(endAt, startBefore));
  const __m512i base = _mm512_mask_blend_epi8(tabs, _mm512_load_si512(Wide.BlankCodes),
                                              _mm512_load_si512(Wide.TabCodes));
  __m512i coded = _mm512_mask_add_epi8(bytes, starts, lengths, base);
  uint64_t drop = inRuns & ~starts;
  // The other items in order. After an item the next position is tested
  // as it stands (it may be the second byte of a run of two whose first
  // the item took); within a plain stretch the folded runs of two go by.
  const uint64_t others = ~(blanks | tabs);
  const uint64_t stop = m.Stop & others;
  const uint64_t stretchEnds = m.Ends & others;
  const uint8_t* const end = in + len;
  size_t pos = 0;
  while (pos < 63) {  // a line of at most 64 bytes stops before position 63
    const uint64_t cand = (stop & (1ull << pos)) | (stretchEnds & (~1ull << pos));
    if (!cand) break;
    const size_t at = (size_t)_tzcnt_u64(cand);
    const uint64_t bit = 1ull << at;
    size_t take;
    if (m.Run & bit) {
      take = 1 + (size_t)_tzcnt_u64(~(m.Run >> at));
      if (take == 3) {
        coded = _mm512_mask_set1_epi8(coded, bit, (char)TC_TRIPLE);
        drop |= bit << 2;
      } else if (take >= 4) {
        coded = _mm512_mask_set1_epi8(coded, bit, (char)TC_RUN);
        coded = _mm512_mask_set1_epi8(coded, bit << 2, (char)take);
        drop |= Low(at + take) & ~Low(at + 3);
      }
    } else {
      uint8_t code;
      take = WordAt(in + at, end, &code);
      if (take > 1) {
        coded = _mm512_mask_set1_epi8(coded, bit, (char)code);
        drop |= Low(at + take) & ~Low(at + 1);
      }
    }
    pos = at + take;
  }
  const uint64_t keep = all & ~drop;
  const uint64_t n = (uint64_t)_mm_popcnt_u64(keep);
  _mm512_mask_storeu_epi8(out, Low(n), _mm512_maskz_compress_epi8(keep, coded));
  return (uint16_t)n;
}

// The coder with AVX-512 BW and VBMI. len is 2..255. Every load and store is
// masked to the bytes of the line and of the coded output.
VL_WIDE_TARGET __attribute__((noinline)) static uint16_t TextEncodeWide(const KeywordValues* kv,
                                                                       uint8_t* out,
                                                                       const uint8_t* in,
                                                                       size_t len) {
  const uint8_t* const end = in + len;
  const uint8_t* const last = end - 1;
  const uint8_t* p = in;
  uint8_t* w = out;
  while (p < last) {
    // A block of up to 64 positions from p, none of them the last byte.
    const uint8_t* const q = p;
    StopMasks m;
    __m512i bytes;
    FindStops(q, (size_t)(end - q), &m, &bytes);
    size_t off = 0;
    for (;;) {
      if (!((m.Stop >> off) & 1)) {
        // The plain stretch from off to the next position that stops.
        const uint64_t ahead = m.Ends & (~1ull << off);
        const size_t to = ahead ? (size_t)_tzcnt_u64(ahead) : m.Lim;
        const uint64_t cm = Low(to - off);
        _mm512_mask_storeu_epi8(w, cm, _mm512_maskz_loadu_epi8(cm, q + off));
        w += to - off;
        off = to;
        if (!ahead) break;
      }
      const uint64_t bit = 1ull << off;
      const uint8_t* at = q + off;
      if (m.High & bit) {
        // Bytes of 128 or more are escaped one by one, even in runs.
        w[0] = TC_HIGH;
        w[1] = at[0];
        w += 2;
        at++;
      } else if (m.Run & bit) {
        // A run: its length from the mask, past the block byte by byte.
        size_t r = 1 + (size_t)_tzcnt_u64(~(m.Run >> off));
        if (off + r > 64) {
          while (at + r < end && at[r] == at[0]) r++;
        }
        w = PutRunWide(w, at[0], (unsigned)r);
        at += r;
      } else if (at[0] != '$') {
        at = CodeItem(kv, at, end, &w, out);
      } else {
        // A lone '$': the rest of the line, with the keyword it may open,
        // goes the portable way, so that no call is made from here and the
        // coder's registers need not be saved around one.
        return CodeFrom(kv, out, w, at, end);
      }
      off = (size_t)(at - q);
      if (off >= m.Lim) break;
    }
    p = q + off;
  }
  if (p == last) {
    uint8_t c = *p;
    if (c >= 128) *w++ = TC_HIGH;
    *w++ = c;
  }
  return (uint16_t)(w - out);
}

// The wide coders for a line of 2..255 bytes: the one-vector coder where
// it applies, else the block coder (a tail call, so that the short path
// saves no registers for it).
VL_WIDE_TARGET static uint16_t TextEncodeVector(const KeywordValues* kv, uint8_t* out,
                                                const uint8_t* in, size_t len) {
  if (len <= 64) {
    uint16_t n = TextEncodeShort(out, in, len);
    if (n) return n;
  }
  return TextEncodeWide(kv, out, in, len);
}

// Decided when the program starts. A line coded before that (from another
// static initializer) takes the portable path, which gives the same bytes.
static bool DetectWideCoder() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
}
static const bool HostHasWideCoder = DetectWideCoder();
#endif

uint16_t TextEncode(const KeywordValues* kv, uint8_t* out, const uint8_t* in, uint16_t len) {
  if (len == 1) {
    // A blank line's LF, most often: a lone byte is never a word or a run.
    if (in[0] < 128) {
      out[0] = in[0];
      return 1;
    }
    out[0] = TC_HIGH;
    out[1] = in[0];
    return 2;
  }
#if VL_TEXT_WIDE
  if (len >= 2 && HostHasWideCoder) {
    return TextEncodeVector(kv, out, in, len > LINE_MAX ? size_t{LINE_MAX} : len);
  }
#endif
  return TextEncodePortable(kv, out, in, len);
}

uint16_t TextDecode(const KeywordValues* kv, uint8_t* out, uint16_t outCap, const uint8_t* in,
                    uint16_t len) {
  BuildDictionaryIndex();
  Out o{out, out + outCap};
  const uint8_t* p = in;
  uint16_t rem = len;
  bool fill = kv->Expand != 0;
  while (rem > 0) {
    uint8_t b = *p++;
    rem--;
    if (b < 128) {
      o.Put(b);
      if (b == '$') ExpandKeyword(kv, &p, &rem, &o.p, o.end, fill, true);
    } else if (b == TC_HIGH || b == TC_TRIPLE) {
      if (rem < 1) break;  // operand cut off at the end of the line
      o.PutN(*p, b == TC_HIGH ? 1 : 3);
      p++;
      rem--;
    } else if (b == TC_RUN) {
      if (rem < 2) break;
      o.PutN(p[0], p[1]);
      p += 2;
      rem = (uint16_t)(rem - 2);
    } else if (b <= TC_TABS) {
      o.PutN(' ', b - TC_BLANKS);
    } else if (b < TC_WORD_FIRST) {
      o.PutN('\t', b - TC_TABS);
    } else if (b <= TC_WORD_LAST) {
      o.PutText(WordDictionary[b - TC_WORD_FIRST]);
    }
    // 253..255 are never produced; they decode to nothing.
  }
  return (uint16_t)(o.p - out);
}

static bool InEscapeSet(uint8_t c) {
  return c == BC_ESCAPE || c == BC_RUN || c == BC_TRIPLE || c == BC_ZERO2;
}

uint16_t BinaryEncode(uint8_t* out, const uint8_t* in, uint16_t len) {
  if (len > LINE_MAX) len = LINE_MAX;
  Out o{out, out + CODED_LINE_MAX};
  uint16_t i = 0;
  while (i < len) {
    uint8_t c = in[i];
    unsigned r = 1;
    while (i + r < len && in[i + r] == c) r++;
    i = (uint16_t)(i + r);
    if (r == 1) {
      if (InEscapeSet(c)) o.Put(BC_ESCAPE);
      o.Put(c);
    } else if (r == 2) {
      if (c == 0) {
        o.Put(BC_ZERO2);
      } else if (InEscapeSet(c)) {
        o.Put(BC_ESCAPE);
        o.Put(c);
        o.Put(BC_ESCAPE);
        o.Put(c);
      } else {
        o.Put(c);
        o.Put(c);
      }
    } else if (r == 3) {
      o.Put(BC_TRIPLE);
      o.Put(c);
    } else {
      o.Put(BC_RUN);
      o.Put(c);
      o.Put((uint8_t)r);
    }
  }
  return (uint16_t)(o.p - out);
}

uint16_t BinaryDecode(uint8_t* out, uint16_t outCap, const uint8_t* in, uint16_t len) {
  Out o{out, out + outCap};
  uint16_t i = 0;
  while (i < len) {
    uint8_t b = in[i++];
    if (b == BC_ESCAPE || b == BC_TRIPLE) {
      if (i >= len) break;
      o.PutN(in[i++], b == BC_ESCAPE ? 1 : 3);
    } else if (b == BC_ZERO2) {
      o.PutN(0, 2);
    } else if (b == BC_RUN) {
      if (i + 1 >= len) break;
      o.PutN(in[i], in[i + 1]);
      i = (uint16_t)(i + 2);
    } else {
      o.Put(b);
    }
  }
  return (uint16_t)(o.p - out);
}

uint16_t CompressLine(const KeywordValues* kv, uint8_t* out, const uint8_t* in, uint16_t len) {
  return kv->Binary ? BinaryEncode(out, in, len) : TextEncode(kv, out, in, len);
}

uint16_t ExpandLine(const KeywordValues* kv, uint8_t* out, uint16_t outCap, const uint8_t* in,
                    uint16_t len) {
  return kv->Binary ? BinaryDecode(out, outCap, in, len) : TextDecode(kv, out, outCap, in, len);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
static long DaysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = (unsigned)(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (long)doe - 719468;
}

void FormatKeywordDate(uint32_t seconds, char* out) {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  DosTime t;
  DosLocalTime(seconds, &t);
  int month = (t.month >= 1 && t.month <= 12) ? t.month : 1;
  long days = DaysFromCivil(t.year, (unsigned)month, (unsigned)t.day);
  int weekday = (int)(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[weekday],
                kMonths[month - 1], t.day % 100, t.hour % 100, t.minute % 100, t.second % 100,
                t.year % 10000);
  CopyBounded(out, text, 24);
}

ErrorCode BuildKeywordValues(KeywordValues* kv, const VcfHandle* h, const VersionSpec* version,
                             uint32_t date, uint16_t expand) {
  std::memset(kv, 0, sizeof *kv);
  if (version) {
    std::snprintf(kv->RevisionText, sizeof kv->RevisionText, "%u", (unsigned)version->Revision);
    CopyBounded(kv->LabelText, version->Label, 16);
    CopyBounded(kv->BranchText, version->Branch, 16);
  }
  CopyBounded(kv->NameText, h->Hdr.SourceName, 96);
  if (date != 0) FormatKeywordDate(date, kv->DateText);
  kv->Binary = (h->Hdr.Flags & VCF_FLAG_BINARY) ? 1 : 0;
  kv->Expand = expand;
  BuildDictionaryIndex();
  return 0;
}
