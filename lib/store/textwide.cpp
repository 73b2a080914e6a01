// The text coder for processors with AVX-512 VBMI: decides 64 positions at a
// time which need more than a copy of their byte, and gives the same bytes
// as the portable coder in compress.cpp, whose tables it is checked against
// at compile time. TextEncode picks it when the processor has it.
#include "lib/frame/misc.h"
#include "lib/store/textcode.h"

#if VL_TEXT_WIDE
#include <immintrin.h>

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
VL_WIDE_TARGET uint16_t TextEncodeVector(const KeywordValues* kv, uint8_t* out,
                                         const uint8_t* in, size_t len) {
  // TextEncode's guarantee, told to the compiler, which cannot see that
  // caller from this file: the line has 2..255 bytes.
  if (len < 2 || len > LINE_MAX) __builtin_unreachable();
  if (len <= 64) {
    uint16_t n = TextEncodeShort(out, in, len);
    if (n) return n;
  }
  return TextEncodeWide(kv, out, in, len);
}

// Decided when the program starts, from what the C library found out about
// the processor (asking it again costs a trip to the host's supervisor on a
// virtual machine). A line coded before that (from another static
// initializer) takes the portable path, which gives the same bytes.
const bool HostHasWideCoder = HostHasAvx512Vbmi2();
#endif
