// Unit tests of the framework's helpers: message expansion, the error table,
// bounded copies, sibling paths, the block checksum, /r number reading and
// text in code page 437 turned into UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/frame/cp437.h"
#include "lib/frame/except.h"
#include "lib/frame/misc.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"

namespace {

// MessageArgs and AppState are globals that outlive a test, so a test that expands messages calls
// this first; a value left by an earlier test would otherwise show up in its text.
void ClearArgs() {
  std::memset(&MessageArgs, 0, sizeof MessageArgs);
  AppState.CurrentFile[0] = '\0';
}

TEST(FrameExpand, PlaceholdersTakeTheirValues) {
  ClearArgs();
  CopyBounded(MessageArgs.Label, "REL1", 16);
  CopyBounded(MessageArgs.Branch, "MAIN", 16);
  CopyBounded(MessageArgs.User, "ANNA", 16);
  // The largest 16-bit value shows that $r prints unsigned; as a signed number it would read -1.
  MessageArgs.Revision = 65535;
  CopyBounded(MessageArgs.VcfPath, "VLVCS\\FOO.C_V", 96);
  CopyBounded(MessageArgs.TempPath, "VLVCS\\$VLVCS.TMP", 96);
  CopyBounded(MessageArgs.WorkPath, "VLVCS\\$VLVCS.WK", 96);
  CopyBounded(AppState.CurrentFile, "FOO.C", 96);
  EXPECT_STREQ(ExpandMessage("$v|$b|$n|$r|$s|$t|$d|$f"),
               "REL1|MAIN|ANNA|65535|VLVCS\\FOO.C_V|VLVCS\\$VLVCS.TMP|VLVCS\\$VLVCS.WK|FOO.C");
}

TEST(FrameExpand, Examples) {
  ClearArgs();
  MessageArgs.Revision = 12;
  EXPECT_STREQ(ExpandMessage("Cannot find revision $r"), "Cannot find revision 12");
  MessageArgs.Revision = 0;
  EXPECT_STREQ(ExpandMessage("Cannot find revision $r"), "Cannot find revision 0");
  // $q names no value, so both of its characters vanish. An empty value, as for $s in the next
  // check, leaves the text around it alone, leading blank included, and % has no special meaning.
  EXPECT_STREQ(ExpandMessage("a$qb"), "ab");
  EXPECT_STREQ(ExpandMessage("$s is corrupt"), " is corrupt");
  EXPECT_STREQ(ExpandMessage("Switch '%c' invalid"), "Switch '%c' invalid");
}

TEST(FrameExpand, ValuesAreNotExpandedAgain) {
  ClearArgs();
  CopyBounded(AppState.CurrentFile, "A$sB%d.C", 96);
  // The file name contains $s, so $s needs a value here: a second pass over the result would turn
  // "A$sB" into "AXB" and fail the comparison.
  CopyBounded(MessageArgs.VcfPath, "X", 96);
  EXPECT_STREQ(ExpandMessage("Cannot open file $f"), "Cannot open file A$sB%d.C");
}

TEST(FrameExpand, LongestExpansionFitsAndLongerIsCut) {
  ClearArgs();
  std::string p96(96, 'p'), t96(96, 't');
  CopyBounded(MessageArgs.VcfPath, p96.c_str(), 96);
  CopyBounded(MessageArgs.TempPath, t96.c_str(), 96);
  std::string want = "Cannot rename " + p96 + " to " + t96;
  // "Cannot rename " has 14 characters and " to " has 4, so 14 + 96 + 4 + 96 = 210, which stays
  // below the limit of 255.
  EXPECT_EQ(want.size(), 210u);
  EXPECT_EQ(std::string(ErrorText(700)), want);
  // Three full paths overflow the buffer: the text is cut at 255 characters.
  std::string cut = ExpandMessage("$s $s $s");
  // Uncut, the text would be 96 + 1 + 96 + 1 + 96 = 290 characters long.
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut.substr(0, 97), p96 + " ");
}

TEST(FrameErrorTable, HasAllCodesInOrder) {
  // Codes are compared position by position, so a message added to the table, removed or moved
  // needs the same change here.
  const ErrorCode codes[] = {100, 101, 102, 104, 105, 106, 107, 108, 109, 110, 111,
                             112, 113, 114, 115, 116, 117, 118, 200, 201, 202, 300,
                             600, 700, 701, 702, 703, 800, 801, 802, 803, 804, 805,
                             807, 811, 812, 813, 814, 815, 816, 900, 901, 902};
  ASSERT_EQ(sizeof codes / sizeof codes[0], static_cast<size_t>(ERROR_TABLE_SIZE));
  for (int i = 0; i < ERROR_TABLE_SIZE; ++i) EXPECT_EQ(ErrorTable[i].Code, codes[i]);
  // 103 falls in a gap between two codes and 999 lies past the last one; both must give null and
  // not a neighbour's text.
  EXPECT_EQ(ErrorText(103), nullptr);
  EXPECT_EQ(ErrorText(999), nullptr);
}

TEST(FrameErrorTable, SampleTexts) {
  ClearArgs();
  struct Row {
    ErrorCode code;
    const char* text;
  } rows[] = {
      {111, "Only one of /l, /m, /s & /u can be specified"},
      {113, "Only one of /a, /c, & /x can be specified"},
      {114, "One of /a, /c or /x must be specified"},
      {600, "Calculated chain idx is invalid"},
      {802, "$s is not compatible with this version"},
      {814, "$f is already locked by $n"},
      {902, "Cannot seek within $d"},
  };
  // ErrorTemplate gives the text before expansion, which is why $s, $f and $n are still in it,
  // while ErrorText used above returns it with the values filled in.
  for (const Row& r : rows) EXPECT_STREQ(ErrorTemplate(r.code), r.text) << r.code;
}

TEST(FrameCopyBounded, CutsPadsAndTerminates) {
  char dst[20];
  std::memset(dst, 'x', sizeof dst);
  // The source has 19 letters; 16 are copied, the NUL goes to dst[16], and the 'x' at dst[17]
  // would reveal a write too far.
  CopyBounded(dst, "ABCDEFGHIJKLMNOPQRS", 16);
  EXPECT_EQ(std::string(dst), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(dst[16], '\0');
  EXPECT_EQ(dst[17], 'x');  // nothing beyond n + 1 is touched
  std::memset(dst, 'x', sizeof dst);
  EXPECT_EQ(CopyBounded(dst, "AB", 16), dst);
  EXPECT_EQ(std::string(dst), "AB");
  // Starts at 2, right after "AB", and runs to 16 inclusive: the padding and the final NUL
  // together must leave nothing of the earlier 'x' bytes.
  for (int i = 2; i <= 16; ++i) EXPECT_EQ(dst[i], '\0') << i;
  EXPECT_EQ(dst[17], 'x');
  CopyBounded(dst, nullptr, 4);
  EXPECT_EQ(std::string(dst), "");
}

TEST(FrameSiblingPath, Examples) {
  struct Row {
    const char* path;
    const char* name;
    const char* want;
  } rows[] = {
      {"C:\\SRC\\VLVCS\\MAIN.C", "$VLVCS.WK", "C:\\SRC\\VLVCS\\$VLVCS.WK"},
      {"MAIN.C", "X", "X"},
      {"A:B", "C", "A:C"},
      {"VLVCS\\", "N", "VLVCS\\N"},
      {"", "N", "N"},
      {"VLVCS/SRC/A.C_V", "N", "VLVCS/SRC/N"},
      {"C:/V\\SUB/A.C_V", "N", "C:/V\\SUB/N"},
  };
  // Whichever of backslash, slash and colon comes last ends the directory part, so
  // "C:/V\SUB/A.C_V" keeps everything up to "SUB/".
  for (const Row& r : rows) EXPECT_STREQ(SiblingPath(r.path, r.name), r.want) << r.path;
}

TEST(FrameSiblingPath, StaysWithin96Characters) {
  std::string dir(95, 'd');
  std::string path = dir + "\\F.C";
  std::string got = SiblingPath(path.c_str(), "$VLVCS.WK");
  // The 95 letters and the backslash already make 96 characters, so nothing of the name is added.
  EXPECT_EQ(got, std::string(95, 'd') + "\\");
  std::string longDir(120, 'e');
  path = longDir + "\\F.C";
  got = SiblingPath(path.c_str(), "N");
  // The directory part is 121 characters long and is cut to 96, which loses its separator as well.
  EXPECT_EQ(got, std::string(96, 'e'));
}

TEST(FrameBlockCheckSum, Examples) {
  // 97 + 98 + 99 = 294, and 0 - 294 modulo 256 is 218, or 0xDA.
  EXPECT_EQ(BlockCheckSum("abc", 3, 0), 0xDA);
  EXPECT_EQ(BlockCheckSum("", 0, 0x37), 0x37);
  const uint8_t bytes[] = {0x10, 0x20, 0x30};
  // The bytes add up to 0x60, so sum is 0xA0 and the four bytes of record add up to 0x100.
  uint8_t sum = BlockCheckSum(bytes, 3, 0);
  const uint8_t record[] = {0x10, 0x20, 0x30, sum};
  EXPECT_EQ(BlockCheckSum(record, 4, 0), 0);  // a sound record adds up to 0
  // A running value carries over from one address to the next.
  EXPECT_EQ(BlockCheckSum(bytes + 1, 2, BlockCheckSum(bytes, 1, 0)), sum);
}

TEST(FrameReadRevision, DecimalReading) {
  struct Row {
    const char* text;
    uint16_t want;
  } rows[] = {{"12", 12},   {"abc", 0},     {"-1", 65535}, {" \t+7x", 7},
              {"", 0},      {"65536", 0},   {"70000", 4464}, {"- 5", 0},
              {"1234567890123", 1227}};
  // Values wrap modulo 65536: 70000 gives 70000 - 65536 = 4464 and "-1" gives 65535. Leading
  // blanks and one sign are accepted, reading stops at the first other character, and "- 5" gives
  // 0 because no digit follows the sign.
  for (const Row& r : rows) EXPECT_EQ(ReadRevision(r.text), r.want) << r.text;
}

TEST(FrameCompareNoCase, AsciiOnly) {
  EXPECT_EQ(CompareNoCase("VLVCS.LST", "vlvcs.lst"), 0);
  EXPECT_NE(CompareNoCase("A.C", "A.CC"), 0);
  // Holds only because of the lower-casing: 'a' is 97 and 'B' is 66, so the raw bytes would order
  // the other way.
  EXPECT_LT(CompareNoCase("a", "B"), 0);
}

// Bytes below 80h stay as they are (control bytes too: they are text, not
// the screen's glyphs), bytes from 80h take their letters and frame
// characters, and only CR LF becomes LF.
TEST(FrameCp437, TextBecomesUtf8) {
  // std::string fields carry their length, and the case with a zero byte passes it explicitly;
  // built from a plain literal, that text would end at its first byte.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"caf\x82\r\n", "caf\xc3\xa9\n"},
      {std::string("\x00\x01\x1f\x7f", 4), std::string("\x00\x01\x1f\x7f", 4)},
      {"a\rb\n\r", "a\rb\n\r"},
      {"\x80\x9e\xb3\xc9\xe0\xfe\xff",
       "\xc3\x87\xe2\x82\xa7\xe2\x94\x82\xe2\x95\x94\xce\xb1\xe2\x96\xa0\xc2\xa0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUtf8(c.in.data(), c.in.size()), c.out) << c.in;
}

}  // namespace
