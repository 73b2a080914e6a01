// The text and binary codings: every documented example, keyword handling
// in both directions, and the decoder's bounds on malformed input.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lib/store/compress.h"
#include "lib/store/tests/store_support.h"

namespace {

// The spec is null and the date zero, so the value texts start empty; a test that needs values
// writes them into the returned struct. Whether the decoder then puts them into a line depends on
// Expand.
KeywordValues Values(bool binary, uint16_t expand = 0) {
  VcfHandle h{};
  h.Hdr.Flags = binary ? VCF_FLAG_BINARY : 0;
  KeywordValues kv;
  BuildKeywordValues(&kv, &h, nullptr, 0, expand);
  return kv;
}

// The size is passed as 16 bits, so inputs must stay below 65536 bytes. The result is built from
// the returned length, not from a terminator, because coded lines may hold zero bytes.
std::string Encode(const KeywordValues& kv, const std::string& in) {
  uint8_t out[CODED_LINE_MAX];
  uint16_t n = CompressLine(&kv, out, reinterpret_cast<const uint8_t*>(in.data()),
                            (uint16_t)in.size());
  return std::string(reinterpret_cast<char*>(out), n);
}

// The static area is reused by each call; copying it into a string before returning is what lets
// two results be compared in one expression.
std::string Decode(const KeywordValues& kv, const std::string& in) {
  static uint8_t out[EXPAND_AREA_SIZE];
  uint16_t n = ExpandLine(&kv, out, sizeof out, reinterpret_cast<const uint8_t*>(in.data()),
                          (uint16_t)in.size());
  return std::string(reinterpret_cast<char*>(out), n);
}

// The codes are ints so that values above 127 can be listed without casts; Str turns them into the
// byte string that Encode is compared with.
struct CodeCase {
  std::string in;
  std::vector<int> coded;
};

}  // namespace

// A word's code is its index plus 171: code 181 is entry 10 and code 191 is entry 20. Stored lines
// hold these numbers, so moving or inserting an entry would change the meaning of lines already
// written.
TEST(StoreCompress, DictionaryHas82EntriesInCodeOrder) {
  EXPECT_STREQ(WordDictionary[0], "\r\n");
  EXPECT_STREQ(WordDictionary[181 - 171], ";\r\n");
  EXPECT_STREQ(WordDictionary[191 - 171], "Window");
  EXPECT_STREQ(WordDictionary[192 - 171], "WM_");
  EXPECT_STREQ(WordDictionary[233 - 171], "procedure");
  EXPECT_STREQ(WordDictionary[WORD_COUNT - 1], "||");
}

// Blank runs code as 130 plus the length, up to 32 at a time: 4 blanks give 134, and 33 give 162
// then 131. Tab runs code as 162 plus the length, up to 8: 9 tabs give 170 then 163. A lone blank
// or tab stays itself. Three equal bytes become 129 and the byte, four or more 130, the byte and
// the count. Dictionary words come before runs, so "((((" is 173 twice, and they match inside
// longer words, as "do" in "done". Bytes from 128 up are escaped with 128.
TEST(StoreCompress, TextCodingExamples) {
  const CodeCase cases[] = {
      {"    if (x == NULL) return;\r\n", {134, 220, 32, 40, 120, 32, 182, 32, 189, 41, 32, 238, 181}},
      {std::string(33, ' ') + "x\r\n", {162, 131, 120, 171}},
      {std::string(9, '\t'), {170, 163}},
      {"aaaa", {130, 97, 4}},
      {"aaa", {129, 97}},
      {"aa", {97, 97}},
      {"((((", {173, 173}},
      {"+++", {176, 43}},
      {"done", {208, 110, 101}},
      {"double do", {207, 32, 208}},
      {"caf\xe9\r\n", {99, 97, 102, 128, 233, 171}},
      {"/* $Revision: 12 $ */\r\n",
       {179, 32, '$', 'R', 'e', 'v', 'i', 's', 'i', 'o', 'n', ':', ' ', '$', 32, 175, 171}},
      {"$Name: x $$$", {'$', 'N', 'a', 'm', 'e', ':', ' ', 129, 36}},
      {" ", {32}},
      {"\t", {9}},
      {"", {}},
  };
  KeywordValues kv = Values(false);
  for (const CodeCase& c : cases) EXPECT_EQ(Encode(kv, c.in), Str(c.coded)) << c.in;
}

// The coder drops the value, corrects the keyword's case and leaves one blank after the colon. A
// closing '$' may also open the next keyword, as in "$Name:$Date:$". The table shows lines after
// coding and decoding with Expand 0, so a change may come from either side; the direct checks
// below the loop show which side made it.
TEST(StoreCompress, KeywordsAreStoredWithoutValues) {
  struct Case {
    const char* in;
    const char* stored;
  } cases[] = {
      {"$revision: 7 $", "$Revision: $"},
      {"$Revision:$", "$Revision: $"},
      {"$Revision: 12", "$Revision: 12"},
      {"$Name:$Date:$", "$Name: $Date: $"},
      {"$$Revision: 1 $", "$$Revision: $"},
      {"$VERSION: x $ $branch:b$", "$Version: $ $Branch: $"},
      {"$Name:", "$Name:"},
  };
  KeywordValues kv = Values(false);
  for (const Case& c : cases) EXPECT_EQ(Decode(kv, Encode(kv, c.in)), c.stored) << c.in;
  // Without a closing '$' the bytes are stored unchanged.
  EXPECT_EQ(Encode(kv, "$Revision: 12"), Str({'$', 'R', 'e', 'v', 'i', 's', 'i', 'o', 'n', ':', ' ', '1', '2'}));
  // A stored pair '$$' is two literals: the source line is stored as it is.
  EXPECT_EQ(Encode(kv, "$$Revision: 1 $"), std::string("$$Revision: 1 $"));
}

TEST(StoreCompress, DecodingFillsValuesWhenAsked) {
  KeywordValues kv = Values(false);
  // One coded line serves both decodings: the stored bytes carry no value, so changing kv alone
  // changes the text that comes out.
  std::string coded = Encode(kv, "/* $Revision: 12 $ */\r\n");
  EXPECT_EQ(Decode(kv, coded), "/* $Revision: $ */\r\n");
  std::strcpy(kv.RevisionText, "12");
  kv.Expand = 1;
  EXPECT_EQ(Decode(kv, coded), "/* $Revision: 12 $ */\r\n");

  std::strcpy(kv.NameText, "FOO.C");
  std::strcpy(kv.DateText, "Wed Jan 02 02:03:55 1980");
  EXPECT_EQ(Decode(kv, Encode(kv, "$Name:$Date:$")),
            "$Name: FOO.C $Date: Wed Jan 02 02:03:55 1980 $");
  // Here the coder kept the old "1" as a literal, and the decoder itself replaces it with the
  // current value.
  EXPECT_EQ(Decode(kv, Encode(kv, "$$Revision: 1 $")), "$$Revision: 12 $");
  kv.Expand = 0;
  // NameText still holds "FOO.C", but with Expand 0 it is not used. The first of the three '$'
  // closes the keyword and the other two follow as plain text.
  EXPECT_EQ(Decode(kv, Encode(kv, "$Name: x $$$")), "$Name: $$$");
  // An empty value gives just the blank.
  kv.Expand = 1;
  EXPECT_EQ(Decode(kv, Encode(kv, "$Branch: x $")), "$Branch: $");
}

// The decoder looks for the closing '$' item by item in the coded bytes:
// a count or operand byte 36 is no '$', a stored triple or run of '$' is,
// and a lowercase keyword stored as literals (after a '$$') still matches.
TEST(StoreCompress, DecoderFindsTheClosingDollarItemByItem) {
  struct Case {
    std::string source;
    std::vector<int> coded;
    // Expected text with Expand 1, and in the next field with Expand 0. A null pointer means that
    // the source must come back unchanged.
    const char* filled;
    const char* empty;
  } cases[] = {
      {"$Revision: " + std::string(36, 'a'),
       {'$', 'R', 'e', 'v', 'i', 's', 'i', 'o', 'n', ':', ' ', 130, 'a', 36},
       nullptr, nullptr},
      {"$Name:$$$$$", {'$', 'N', 'a', 'm', 'e', ':', ' ', 130, '$', 5}, "$Name: FOO.C $$$$$",
       "$Name: $$$$$"},
      {"$Name: x $$$", {'$', 'N', 'a', 'm', 'e', ':', ' ', 129, '$'}, "$Name: FOO.C $$$",
       "$Name: $$$"},
      {"$$revision: 1 $",
       {'$', '$', 'r', 'e', 'v', 'i', 's', 'i', 'o', 'n', ':', ' ', '1', ' ', '$'},
       "$$Revision: 12 $", "$$Revision: $"},
      {"$Revision: 1 $$", {'$', 'R', 'e', 'v', 'i', 's', 'i', 'o', 'n', ':', ' ', '$', '$'},
       "$Revision: 12 $$", "$Revision: $$"},
      {"$$Revision:    $", {'$', '$', 'R', 'e', 'v', 'i', 's', 'i', 'o', 'n', ':', 134, '$'},
       "$$Revision: 12 $", "$$Revision: $"},
      {"$$Name: \xe9 $", {'$', '$', 'N', 'a', 'm', 'e', ':', ' ', 128, 233, ' ', '$'},
       "$$Name: FOO.C $", "$$Name: $"},
      {"$$Date:\t\tdo$", {'$', '$', 'D', 'a', 't', 'e', ':', 164, 208, '$'}, "$$Date: $",
       "$$Date: $"},
  };
  // DateText is left empty, which is why the "$$Date:" case expects the same text with and without
  // filling.
  KeywordValues kv = Values(false);
  std::strcpy(kv.RevisionText, "12");
  std::strcpy(kv.NameText, "FOO.C");
  for (const Case& c : cases) {
    std::string coded = Str(c.coded);
    EXPECT_EQ(Encode(kv, c.source), coded) << c.source;
    kv.Expand = 1;
    EXPECT_EQ(Decode(kv, coded), c.filled ? c.filled : c.source) << c.source;
    kv.Expand = 0;
    EXPECT_EQ(Decode(kv, coded), c.empty ? c.empty : c.source) << c.source;
  }
}

TEST(StoreCompress, BuildKeywordValuesTakesVersionFileAndDate) {
  // The expected date texts are in UTC, so the zone is set before anything is formatted; tzset
  // makes the C library take up the new TZ.
  setenv("TZ", "UTC", 1);
  tzset();
  VcfHandle h{};
  std::strcpy(h.Hdr.SourceName, "FOO.C");
  // A second flag is set beside the binary one to show that Binary comes out as exactly 1, not as
  // the raw flag word.
  h.Hdr.Flags = VCF_FLAG_BINARY | VCF_FLAG_LOCKING;
  VersionSpec spec{};
  // The largest 16-bit revision gives the longest text, five digits.
  spec.Revision = 65535;
  std::strcpy(spec.Label, "REL1");
  std::strcpy(spec.Branch, "br");
  KeywordValues kv;
  EXPECT_EQ(BuildKeywordValues(&kv, &h, &spec, 315626635, 1), 0);
  EXPECT_EQ(kv.Binary, 1);
  EXPECT_EQ(kv.Expand, 1);
  EXPECT_STREQ(kv.RevisionText, "65535");
  EXPECT_STREQ(kv.LabelText, "REL1");
  EXPECT_STREQ(kv.BranchText, "br");
  EXPECT_STREQ(kv.NameText, "FOO.C");
  EXPECT_STREQ(kv.DateText, "Wed Jan 02 02:03:55 1980");
  // Rebuilding into a used struct must clear what the first call left there, or old values would
  // show up in expanded lines.
  BuildKeywordValues(&kv, &h, nullptr, 0, 0);
  EXPECT_STREQ(kv.RevisionText, "");
  EXPECT_STREQ(kv.DateText, "");
  // The date text has a fixed width of 24 characters, plus the terminator.
  char date[25];
  FormatKeywordDate(0, date);
  EXPECT_STREQ(date, "Thu Jan 01 00:00:00 1970");
  FormatKeywordDate(951782400, date);  // a leap day
  EXPECT_STREQ(date, "Tue Feb 29 00:00:00 2000");
}

// Binary lines have their own codes: 213 stands for two zero bytes, 181 and a byte for three of
// that byte, 175 with a byte and a count for longer runs. Input bytes equal to one of these codes,
// or to 149 itself, are escaped with 149. Each case is also decoded, as no keyword handling gets
// in the way.
TEST(StoreCompress, BinaryCodingExamples) {
  const CodeCase cases[] = {
      {std::string(2, '\0'), {213}},
      {"\x95", {149, 149}},
      {"\x95\x95", {149, 149, 149, 149}},
      {"AAA", {181, 65}},
      {"AAAAA", {175, 65, 5}},
      {std::string(3, '\0'), {181, 0}},
      {"\xaf\xb5\xd5", {149, 175, 149, 181, 149, 213}},
      {std::string(1, '\0'), {0}},
      {"AB", {65, 66}},
  };
  KeywordValues kv = Values(true);
  for (const CodeCase& c : cases) {
    EXPECT_EQ(Encode(kv, c.in), Str(c.coded));
    EXPECT_EQ(Decode(kv, Str(c.coded)), c.in);
  }
}

TEST(StoreCompress, LongestInputsFitTheirAreas) {
  KeywordValues text = Values(false);
  // Equal high bytes do not fall under the run codes in text: each costs an escape and itself, so
  // 255 bytes give 510, the worst case.
  std::string high(255, (char)200);
  std::string coded = Encode(text, high);
  EXPECT_EQ(coded.size(), 510u);
  EXPECT_EQ(Decode(text, coded), high);
  KeywordValues bin = Values(true);
  std::string esc;
  // Alternating two bytes that both need the escape keeps runs from forming, so binary reaches 510
  // as well.
  for (int i = 0; i < 255; i++) esc += (char)(i % 2 ? 0x95 : 0xD5);
  EXPECT_EQ(Encode(bin, esc).size(), 510u);
  // Input beyond 255 bytes is not coded.
  EXPECT_EQ(Encode(text, std::string(300, (char)200)).size(), 510u);

  // The longest expansion: 42 name keywords with a 96-character name.
  std::string line = "$";
  // Each closing '$' opens the next keyword, which packs the most keywords into a line: 1 + 42 * 6
  // + 2 = 255 bytes.
  for (int i = 0; i < 42; i++) line += "Name:$";
  line += "\r\n";
  ASSERT_LE(line.size(), 255u);
  KeywordValues kv = Values(false, 1);
  // Only the 96 characters are written here; the terminator must already stand behind them.
  std::memset(kv.NameText, 'N', 96);
  std::string out = Decode(kv, Encode(kv, line));
  // Per keyword: "Name:", a blank, the name, a blank and the '$', 104 characters. With the first
  // '$' and the line end this makes 4371.
  EXPECT_EQ(out.size(), 1 + 42 * (5 + 1 + 96 + 1 + 1) + 2u);
  EXPECT_LT(out.size(), (size_t)EXPAND_AREA_SIZE);
}

TEST(StoreCompress, RoundTripOfEveryByteAndRun) {
  KeywordValues text = Values(false), bin = Values(true);
  std::srand(7);
  for (int round = 0; round < 2000; round++) {
    std::string s;
    size_t n = (size_t)(std::rand() % 256);
    while (s.size() < n) {
      char c = (char)(std::rand() % 4 == 0 ? std::rand() % 256 : " \t(a$\r\n"[std::rand() % 7]);
      // About two times in three the run is a single byte, otherwise 1 to 40; the minimum keeps
      // the line at its chosen length of at most 255.
      s.append(std::min<size_t>(n - s.size(), 1 + std::rand() % 40 * (std::rand() % 3 == 0)), c);
    }
    std::string b = Encode(bin, s);
    EXPECT_LE(b.size(), 510u);
    EXPECT_EQ(Decode(bin, b), s);
    std::string t = Encode(text, s);
    EXPECT_LE(t.size(), 510u);
    // With a '$' the line could hold a keyword, whose value is not kept, so an exact match is
    // asked only of lines without one.
    if (s.find('$') == std::string::npos) {
      EXPECT_EQ(Decode(text, t), s);
    }
    // Coding is deterministic and stable over a second pass.
    EXPECT_EQ(Encode(text, Decode(text, t)), t);
  }
}

TEST(StoreCompress, MalformedCodedInputStaysInBounds) {
  KeywordValues text = Values(false, 1), bin = Values(true);
  const std::string cut[] = {Str({128}), Str({129}), Str({130, 'x'}), Str({253, 254, 255}),
                             Str({'$', 'N', 'a', 'm', 'e', ':', 129}), Str({'$', 'N', 'a', 'm', 'e', ':', 130, '$'})};
  // These end inside an escape, a run or a keyword, or use codes behind the last dictionary word.
  // Only the length is checked: the longest has 8 coded bytes, and a cut item must not expand from
  // bytes behind the input.
  for (const std::string& c : cut) EXPECT_LE(Decode(text, c).size(), 8u);
  EXPECT_EQ(Decode(bin, Str({149})), "");
  EXPECT_EQ(Decode(bin, Str({175, 'x'})), "");
  EXPECT_EQ(Decode(bin, Str({181})), "");
  // A coded line far longer than any the coder writes is cut at the area.
  std::string huge;
  for (int i = 0; i < 1000; i++) huge += Str({130, 'z', 255});
  // ExpandLine is called directly because Decode always offers the full area. The first three
  // coded bytes alone ask for 255 characters, so the limit has to hold within a run too.
  uint8_t small[100];
  uint16_t n = ExpandLine(&text, small, sizeof small,
                          reinterpret_cast<const uint8_t*>(huge.data()), (uint16_t)huge.size());
  EXPECT_EQ(n, 100);
  n = ExpandLine(&bin, small, sizeof small, reinterpret_cast<const uint8_t*>(huge.data()),
                 (uint16_t)huge.size());
  EXPECT_EQ(n, 100);
}
