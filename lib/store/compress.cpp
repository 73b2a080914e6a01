// The text and binary codings of line data and the keyword handler.
//
// The decoders and the binary coder write through an Out cursor that knows
// the end of its area, so that malformed coded input (a damaged line that
// still passed its checksum, or data from a foreign tool) can never make a
// coder write past its buffer; every read checks the bytes left before
// taking an operand. The text coder, which runs over every line of a working
// copy, is table-driven and bounded by construction instead (see
// TextEncodePortable); where the processor has AVX-512 VBMI it decides 64
// positions at a time and gives the same bytes (textwide.cpp).
#include "lib/store/compress.h"

#include <cstdio>
#include <cstring>

#include "lib/dos/doscon.h"
#include "lib/frame/string.h"
#include "lib/store/textcode.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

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

// The text coder writes without a bounds test per byte: every item writes
// at most twice the bytes it consumes (a literal one for one, an escaped
// byte two for one, a word, a run or a keyword fewer than it takes, or one
// more than a keyword text of five or more bytes), so 255 input bytes never
// need more than the 510-byte area.
// Codes the line from p, an item's first byte, on; w is the output so far.
// Returns the coded length.
__attribute__((noinline)) uint16_t CodeFrom(const KeywordValues* kv, uint8_t* out, uint8_t* w,
                                           const uint8_t* p, const uint8_t* end) {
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
  return 0;
}
