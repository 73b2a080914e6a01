// What the two text coders share (compress.cpp, the portable table-driven
// coder; textwide.cpp, the AVX-512 VBMI coder): the dictionary and the
// tables made from it at compile time, the coding of one item, and the
// portable coder's entry for the rest of a line. Private to lib/store.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lib/store/compress.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define VL_TEXT_WIDE 1
#define VL_WIDE_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#endif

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

constexpr CoderTables MakeCoderTables() {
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
// inline: one copy, shared by both coders; on a cache line's start, so that
// each 256-byte row of Kind and Stop fills whole lines.
alignas(64) inline constexpr CoderTables Tables = MakeCoderTables();
static_assert(PK_WORD + WORD_PAIR_MAX <= 256, "word pairs fit in a kind byte");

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

// The portable coder (compress.cpp): codes the line from p, an item's first
// byte, to end; out is the start of the coded line, w the output so far.
// Returns the coded length.
__attribute__((noinline)) uint16_t CodeFrom(const KeywordValues* kv, uint8_t* out, uint8_t* w,
                                           const uint8_t* p, const uint8_t* end);

#if VL_TEXT_WIDE
// The wide coders for a line of 2..255 bytes (textwide.cpp), and whether
// this processor runs them, decided once when the program starts.
VL_WIDE_TARGET uint16_t TextEncodeVector(const KeywordValues* kv, uint8_t* out,
                                         const uint8_t* in, size_t len);
extern const bool HostHasWideCoder;
#endif
