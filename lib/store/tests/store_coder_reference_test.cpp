// The text coder against a frozen, plainly written copy of it.
//
// The coded bytes are both the file format and the test of equality between
// a working line and a stored one, so a faster coder must give exactly the
// bytes of the plain one. ReferenceEncode below is the coder as first
// written: one item per step, the dictionary tried entry by entry, the run
// counted byte by byte. It is kept here unchanged; CompressLine must agree
// with it on every input: exhaustive short inputs, runs of every length,
// every dictionary word in every position, keyword forms, and millions of
// random and realistic lines. TextEncode takes processor-specific paths
// where it can (lines of up to 64 bytes in one vector, longer lines and
// lines with '$' or bytes of 128 or more in blocks of 64 positions);
// TextEncodePortable, the path of other processors, is held to the same
// bytes on every input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/store/compress.h"

namespace {

// ---- The reference coder -------------------------------------------------

struct RefSlot {
  uint8_t First;
  uint8_t Count;
};

struct RefIndex {
  RefSlot slot[128] = {};
  RefIndex() {
    for (uint16_t p = 0; p < WORD_COUNT;) {
      uint8_t c = (uint8_t)WordDictionary[p][0];
      uint16_t q = p;
      while (q < WORD_COUNT && (uint8_t)WordDictionary[q][0] == c) q++;
      slot[c].First = (uint8_t)p;
      slot[c].Count = (uint8_t)(q - p);
      p = q;
    }
  }
};
const RefIndex& Index() {
  static const RefIndex index;
  return index;
}

struct RefOut {
  uint8_t* p;
  uint8_t* end;
  void Put(uint8_t b) {
    if (p < end) *p++ = b;
  }
  void PutText(const char* s) {
    while (*s && p < end) *p++ = (uint8_t)*s++;
  }
};

uint8_t RefFold(uint8_t c) { return (c >= 'A' && c <= 'Z') ? (uint8_t)(c + 32) : c; }

// The keyword handler as the encoder uses it: source text, no values.
void RefKeyword(const uint8_t** in, uint16_t* remaining, RefOut* o) {
  static const char* const kTexts[5] = {"Revision:", "Version:", "Branch:", "Name:", "Date:"};
  const uint8_t* src = *in;
  uint16_t rem = *remaining;
  const char* kw = nullptr;
  size_t kwLen = 0;
  for (const char* t : kTexts) {
    size_t n = std::strlen(t);
    if (n > rem) continue;
    size_t i = 0;
    while (i < n && RefFold(src[i]) == RefFold((uint8_t)t[i])) i++;
    if (i == n) {
      kw = t;
      kwLen = n;
      break;
    }
  }
  if (!kw) return;
  const uint8_t* after = src + kwLen;
  uint16_t left = (uint16_t)(rem - kwLen);
  if (left == 0) return;
  uint16_t j = 0;
  while (j < left && after[j] != '$') j++;
  if (j == left) return;
  o->PutText(kw);
  o->Put(' ');
  *in = after + j;
  *remaining = (uint16_t)(left - j);
}

uint16_t ReferenceEncode(uint8_t* out, const uint8_t* in, uint16_t len) {
  if (len > LINE_MAX) len = LINE_MAX;
  RefOut o{out, out + CODED_LINE_MAX};
  const uint8_t* p = in;
  uint16_t rem = len;
  while (rem > 0) {
    uint8_t c = *p++;
    rem--;
    if (c >= 128) {
      o.Put(TC_HIGH);
      o.Put(c);
      continue;
    }
    const RefSlot& slot = Index().slot[c];
    bool matched = false;
    for (unsigned k = slot.First; k < (unsigned)slot.First + slot.Count; k++) {
      const char* w = WordDictionary[k];
      size_t rest = std::strlen(w) - 1;
      if (rest <= rem && std::memcmp(p, w + 1, rest) == 0) {
        o.Put((uint8_t)(TC_WORD_FIRST + k));
        p += rest;
        rem = (uint16_t)(rem - rest);
        matched = true;
        break;
      }
    }
    if (matched) continue;
    unsigned r = 1;
    while (rem > 0 && *p == c) {
      r++;
      p++;
      rem--;
    }
    if (r == 1) {
      o.Put(c);
      if (c == '$') RefKeyword(&p, &rem, &o);
    } else if (c == ' ') {
      for (; r > 0; r -= (r > 32 ? 32 : r)) o.Put((uint8_t)(TC_BLANKS + (r > 32 ? 32 : r)));
    } else if (c == '\t') {
      for (; r > 0; r -= (r > 8 ? 8 : r)) o.Put((uint8_t)(TC_TABS + (r > 8 ? 8 : r)));
    } else if (r == 2) {
      o.Put(c);
      o.Put(c);
    } else if (r == 3) {
      o.Put(TC_TRIPLE);
      o.Put(c);
    } else {
      o.Put(TC_RUN);
      o.Put(c);
      o.Put((uint8_t)r);
    }
  }
  return (uint16_t)(o.p - out);
}

// ---- Comparison ----------------------------------------------------------

class CoderReference : public ::testing::Test {
 protected:
  void SetUp() override {
    VcfHandle h{};
    BuildKeywordValues(&kv, &h, nullptr, 0, 0);
  }
  // True when both coders give the same bytes; the first difference is
  // reported with its input.
  bool Same(const std::string& s) {
    // The input sits at the very end of its own allocation, so a coder that
    // looks past the line is caught by the address sanitizer.
    std::vector<uint8_t> in(s.begin(), s.end());
    uint8_t want[CODED_LINE_MAX + 16], got[CODED_LINE_MAX + 16];
    uint16_t n = ReferenceEncode(want, in.data(), (uint16_t)in.size());
    bool same = true;
    for (int way = 0; way < 2; way++) {
      std::memset(got, 0xEE, sizeof got);
      uint16_t m = way == 0 ? CompressLine(&kv, got, in.data(), (uint16_t)in.size())
                            : TextEncodePortable(&kv, got, in.data(), (uint16_t)in.size());
      bool ok = n == m && std::memcmp(want, got, n) == 0;
      if (!ok && failures++ < 5) {
        ADD_FAILURE() << (way == 0 ? "CompressLine" : "TextEncodePortable") << ", input "
                      << ::testing::PrintToString(s) << "\n  want "
                      << ::testing::PrintToString(std::string((char*)want, n)) << "\n  got  "
                      << ::testing::PrintToString(std::string((char*)got, m));
      }
      // Nothing is written past the coded bytes.
      for (size_t k = m; k < sizeof got; k++) {
        if (got[k] != 0xEE) {
          ADD_FAILURE() << "byte " << k << " written past the coded line";
          ok = false;
          break;
        }
      }
      same = same && ok;
    }
    return same;
  }
  KeywordValues kv;
  int failures = 0;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kScale = 10;
#else
constexpr int kScale = 1;
#endif
#else
constexpr int kScale = 1;
#endif

// Pieces that exercise every branch of the coder.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = [] {
    std::vector<std::string> v;
    for (uint16_t k = 0; k < WORD_COUNT; k++) {
      std::string w = WordDictionary[k];
      v.push_back(w);
      for (size_t cut = 1; cut < w.size(); cut++) v.push_back(w.substr(0, cut));
    }
    const char* const extra[] = {"$",          "$$",         "$$$",       "Revision:", "revision:",
                                 "REVISION:",  "Version:",   "vErSiOn:",  "Branch:",   "Name:",
                                 "name:",      "Date:",      "DATE:",     "Revision",  "Nam",
                                 " ",          "  ",         "\t",        "\t\t",      "\r",
                                 "\n",         "\r\n",       ";",         "x",         "_",
                                 "0",          "9",          "{",         "}",         "\x80",
                                 "\xff",       "\xe9",       "\xab",      "\x00",      "\x7f",
                                 "$Revision: 12 $", "$Name:$", "$Date: x $", " = ", "(a, b)"};
    for (const char* e : extra) v.push_back(std::string(e, e[0] == 0 ? 1 : std::strlen(e)));
    return v;
  }();
  return pieces;
}

TEST_F(CoderReference, EveryInputOfUpToTwoBytes) {
  EXPECT_TRUE(Same(""));
  for (int a = 0; a < 256; a++) {
    ASSERT_TRUE(Same(std::string(1, (char)a)));
    for (int b = 0; b < 256; b++) ASSERT_TRUE(Same(std::string{(char)a, (char)b}));
  }
}

TEST_F(CoderReference, EveryThreeAndFourByteInputOverAnAlphabet) {
  // Bytes that start words, repeat, open keywords or need escaping.
  const std::string abc = std::string("$ \t\r\n;=!()*+-/|abcdefilnoprstuvwDNRTBVWM_ x9\x80\xfe") +
                          std::string(1, '\0');
  for (char a : abc)
    for (char b : abc)
      for (char c : abc) {
        ASSERT_TRUE(Same(std::string{a, b, c}));
        for (char d : std::string("$ \t\rnfea\x80")) ASSERT_TRUE(Same(std::string{a, b, c, d}));
      }
}

TEST_F(CoderReference, RunsOfEveryLengthInEveryPosition) {
  const std::string bytes = std::string(" \t$a(+-*/|=;\r\n\x80\xc8", 16) + std::string(1, '\0');
  for (char c : bytes) {
    for (int r = 1; r <= 300; r++) {
      std::string run(r, c);
      ASSERT_TRUE(Same(run));
      ASSERT_TRUE(Same("x" + run));
      ASSERT_TRUE(Same(run + "x"));
      ASSERT_TRUE(Same("do" + run + "\r\n"));
      if (r < 250) {
        ASSERT_TRUE(Same(std::string(255 - r - 1, 'q') + run + "("));
      }
    }
  }
}

TEST_F(CoderReference, DictionaryWordsAtEveryPositionAndAtLineEnds) {
  for (const std::string& p : Pieces()) {
    for (size_t pad = 0; pad <= 255; pad += (pad < 8 ? 1 : 31)) {
      std::string before(pad, 'q');
      ASSERT_TRUE(Same(before + p));
      ASSERT_TRUE(Same(before + p + p));
      ASSERT_TRUE(Same(p + before));
    }
    // Cut by the 255-byte limit at each of its bytes.
    for (size_t keep = 0; keep <= p.size(); keep++) {
      ASSERT_TRUE(Same(std::string(255 - keep, 'k') + p));
    }
  }
}

TEST_F(CoderReference, KeywordForms) {
  const char* const forms[] = {
      "$Revision: 12 $", "$Revision:$", "$revision: 7 $", "$Revision: 12", "$Name:$Date:$",
      "$$Revision: 1 $", "$Name: x $$$", "$VERSION: x $ $branch:b$", "$Name:", "$Date: $$",
      "$Date:\x80$", "$Name: \t\t\t $", "$Revision:    $Name:  $", "x$Branch:y$z", "$$$Name:$",
      "$Revision: $Revision: $", "$ Name:$", "$Name:$$Name:$", "$Na$me:$", "$Name:\r\n$",
  };
  for (const char* f : forms) {
    std::string s = f;
    ASSERT_TRUE(Same(s));
    ASSERT_TRUE(Same(s + "\r\n"));
    ASSERT_TRUE(Same("/* " + s + " */\r\n"));
    for (size_t cut = 0; cut <= s.size(); cut++) ASSERT_TRUE(Same(s.substr(0, cut)));
    ASSERT_TRUE(Same(std::string(255 - s.size(), ' ') + s));
  }
  // Many keywords in one line, some of them cut by the limit.
  std::string many;
  while (many.size() < 300) many += "$Name:$";
  for (size_t cut = 200; cut <= 300; cut++) ASSERT_TRUE(Same(many.substr(0, cut)));
}

// The coder decides most positions by one look-up of the pair of bytes
// there and the byte after them, and takes runs of two that code as
// themselves without leaving its plain stretch. Every pair of bytes at many
// offsets of a long line and at its end, followed by bytes that complete
// dictionary entries or not, and every dictionary piece at every offset of
// a long line, must code as the reference does.
TEST_F(CoderReference, EveryBytePairAtManyOffsetsOfALongLine) {
  const size_t offsets[] = {0, 1, 2, 15, 16, 29, 30, 31, 32, 33, 62, 63, 64, 200, 252};
  const std::string thirds[] = {"", "q", "n", "o"};
  for (size_t o = 0; o < sizeof offsets / sizeof offsets[0]; o += kScale == 1 ? 1 : 4) {
    const size_t at = offsets[o];
    for (int a = 0; a < 256; a++) {
      for (int b = 0; b < 256; b++) {
        for (const std::string& t : thirds) {
          std::string s(at, 'k');
          s += (char)a;
          s += (char)b;
          s += t;
          if (!t.empty()) s += std::string(at % 3 == 0 ? 40 : 5, 'z');
          if (!Same(s)) return;
        }
      }
    }
  }
  for (const std::string& p : Pieces()) {
    for (size_t at = 0; at < 70; at++) {
      if (!Same(std::string(at, 'k') + p + std::string(40, 'z')) || !Same(std::string(at, 'k') + p) ||
          !Same(std::string(at, ' ') + p + "k" + p)) {
        return;
      }
    }
  }
}

TEST_F(CoderReference, RandomLinesFromPieces) {
  std::mt19937 rng(20261223);
  const std::vector<std::string>& pieces = Pieces();
  const int rounds = 600000 / kScale;
  for (int round = 0; round < rounds; round++) {
    std::string s;
    size_t n = rng() % 270;
    while (s.size() < n) {
      uint32_t k = rng() % 10;
      if (k < 6) {
        s += pieces[rng() % pieces.size()];
      } else if (k < 8) {
        s.append(1 + rng() % (rng() % 4 == 0 ? 60 : 4), " \t$a(\x80"[rng() % 6]);
      } else {
        s += (char)(rng() % 256);
      }
    }
    if (!Same(s)) return;
  }
}

TEST_F(CoderReference, RandomBytesFromSmallAlphabets) {
  std::mt19937 rng(7);
  const std::string alphabets[] = {
      std::string("$ \tRevision:NameDt", 18), std::string("ab ", 3), std::string("di \t", 4),
      std::string("(*/)+-=!|;\r\n", 12), std::string("\x80\xff a$", 5),
  };
  const int rounds = 400000 / kScale;
  for (int round = 0; round < rounds; round++) {
    const std::string& abc = alphabets[round % 5];
    std::string s(rng() % 260, ' ');
    for (char& c : s) c = rng() % 16 == 0 ? (char)(rng() % 256) : abc[rng() % abc.size()];
    if (!Same(s)) return;
  }
}

TEST_F(CoderReference, RealisticSourceLines) {
  std::mt19937 rng(99);
  const char* const words[] = {"count",  "index", "buffer", "length", "result", "value",
                               "offset", "flags", "state",  "if",     "while",  "return",
                               "NULL",   "TRUE",  "char",   "int",    "hWnd",   "static"};
  const char* const ends[] = {"\r\n", "\n", ";\r\n", ";\n", "", " */\r\n", "{\r\n", ")\r\n"};
  const int rounds = 1000000 / kScale;
  for (int round = 0; round < rounds; round++) {
    std::string s;
    uint32_t kind = rng() % 8;
    s.append(rng() % 4 == 0 ? rng() % 40 : 4 * (rng() % 4), kind == 0 ? '\t' : ' ');
    int terms = 1 + rng() % 8;
    for (int t = 0; t < terms; t++) {
      s += words[rng() % 18];
      if (rng() % 3 == 0) s += "_" + std::to_string(rng() % 100000);
      s += " =(,+->*/!|&[]{}"[rng() % 16];
      if (rng() % 2) s += ' ';
      if (rng() % 40 == 0) s += "/* $Revision: " + std::to_string(rng() % 99) + " $ */";
      if (rng() % 60 == 0) s += "caf\xe9";
    }
    s += ends[rng() % 8];
    if (!Same(s)) return;
  }
}

// Source-like lines from every kind of piece the coder treats apart, each
// also cut at every length: the vector paths decide a line at once, so a
// line and each of its beginnings must code alike on every path.
TEST_F(CoderReference, SourceLikeLinesCutAtEveryLength) {
  std::mt19937 rng(424242);
  const char* const idents[] = {"count", "index", "state", "static_x", "door", "offset",
                                "buffer", "result", "inc", "int_", "procedures", "unsignedx",
                                "Windows", "WM_PAINT", "hWndMain", "LPSTRING", "NULLS", "deque"};
  const char* const puncts[] = {" = ", "(", ")", ", ", ";", "->", "++", "--", "==", "!=",
                                "((", "))", "/*", "*/", "//", "||", " | ", "{", "}", "[0]"};
  const char* const ends[] = {"\r\n", "\n", ";\r\n", "", "\r", " \r\n", ")\r\n"};
  const int lines = 12000 / kScale;
  for (int round = 0; round < lines; round++) {
    std::string s;
    const size_t target = rng() % (rng() % 4 == 0 ? 300 : 70);
    while (s.size() < target) {
      switch (rng() % 12) {
        case 0:  // indentation and alignment: runs of every length
          s.append(1 + rng() % (rng() % 3 == 0 ? 70 : 12), rng() % 5 == 0 ? '\t' : ' ');
          break;
        case 1:
        case 2:
          s += WordDictionary[rng() % WORD_COUNT];
          break;
        case 3:
        case 4:
          s += idents[rng() % 18];
          break;
        case 5:
          s += puncts[rng() % 20];
          break;
        case 6:  // runs of other bytes, of two and more
          s.append(2 + rng() % (rng() % 3 == 0 ? 300 : 4), "ofe1*=-(x"[rng() % 9]);
          break;
        case 7:
          s += std::to_string(rng() % 100000);
          break;
        case 8: {
          static const char* const kws[] = {"$Revision: 5 $", "$Name:$", "$Date: x $", "$",
                                            "$$", "$Version:", "$branch: b$"};
          s += kws[rng() % 7];
          break;
        }
        case 9:
          s += (char)(128 + rng() % 128);
          break;
        case 10:
          s += ends[rng() % 7];
          break;
        default:
          s += (char)(rng() % 128);
          break;
      }
    }
    for (size_t cut = 0; cut <= s.size(); cut++) {
      if (!Same(s.substr(0, cut))) return;
    }
  }
}

// Every dictionary entry and every beginning of one at every offset of a
// line, with fillers that end in each kind of item (a plain byte, a run of
// two that codes as itself, a run of blanks, a tab), followed by nothing, a
// byte that continues nothing, or more filler: items that cross the 64th
// position, or end a line of exactly 64 or 65 bytes, must code as anywhere
// else.
TEST_F(CoderReference, EveryEntryAtEveryOffset) {
  const std::string fillers[] = {"k", "ee", "  ", "\t", "q,"};
  const std::string afters[] = {"", "z", "oo", std::string(40, 'q')};
  for (uint16_t k = 0; k < WORD_COUNT; k++) {
    const std::string w = WordDictionary[k];
    for (size_t cut = 1; cut <= w.size(); cut++) {
      const std::string piece = w.substr(0, cut);
      for (const std::string& f : fillers) {
        std::string before;
        for (size_t at = 0; at + piece.size() <= 255; at += (kScale == 1 ? 1 : 7)) {
          while (before.size() < at) before += f;
          const std::string head = before.substr(0, at);
          for (const std::string& a : afters) {
            if (!Same(head + piece + a)) return;
          }
        }
      }
    }
  }
}

// Runs of two that code as themselves sit inside plain stretches, but only
// where the coder reaches their first byte: every string of five bytes over
// bytes that make runs, dictionary pairs and blanks ("door" is "do" then
// "or"; "oor" is "oo" then 'r'), at offsets on both sides of the 64th
// position.
TEST_F(CoderReference, RunsOfTwoNextToDictionaryPairs) {
  const std::string abc = "ordf \t(i";
  const size_t offsets[] = {0, 1, 2, 59, 60, 61, 62, 63, 64, 65, 124, 127};
  std::string s;
  for (size_t o = 0; o < sizeof offsets / sizeof offsets[0]; o += kScale == 1 ? 1 : 3) {
    for (uint32_t code = 0; code < 8 * 8 * 8 * 8 * 8; code++) {
      s.assign(offsets[o], 'k');
      for (uint32_t c = code, i = 0; i < 5; i++, c /= 8) s += abc[c % 8];
      if (!Same(s) || !Same(s + "ex") || !Same(s + std::string(70, 'n'))) return;
    }
  }
}

}  // namespace
