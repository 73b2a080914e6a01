// Screen classes against the in-memory screen and keyboard: frames and
// titles, monochrome attributes, repainting, the hidden cursor, and every
// key of the input field's editor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/screen.h"
#include "setup/tests/testutil.h"

using setuptest::screenLine;
using setuptest::screenText;

namespace {

// Checks the windows and the input field by reading back characters, attributes, beeps and cursor
// position from the in-memory screen. A window keeps its own cells: while it is visible, changes
// to them appear on the screen, and while it is hidden they wait until it is shown. Hiding or
// destroying a window erases nothing, so whatever lies beneath must be repainted from the cells of
// the window below. The field tests queue their keys first, let edit consume them, and then
// compare buffer, cells and beeps. Rectangles are given as left, top, right, bottom with both ends
// included, whereas the screen functions take the row first.
class SetupScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    DosVideoMemReset();
    DosKeysMemReset();
    monochrome = 0;
    theCursor.show();  // and hide again, which parks the cursor
    theCursor.hide();
  }
  void TearDown() override { monochrome = 0; }
};

TEST_F(SetupScreen, FrameUsesDoubleLinesAndCorners) {
  // Ten columns by four rows. The interior is blanked as well as framed.
  FramedWindow w({10, 5, 19, 8}, 0x17, nullptr, true);
  EXPECT_EQ(DosVideoMemChar(5, 10), 0xC9);
  EXPECT_EQ(DosVideoMemChar(5, 19), 0xBB);
  EXPECT_EQ(DosVideoMemChar(8, 10), 0xC8);
  EXPECT_EQ(DosVideoMemChar(8, 19), 0xBC);
  for (int c = 11; c <= 18; ++c) {
    EXPECT_EQ(DosVideoMemChar(5, c), 0xCD);
    EXPECT_EQ(DosVideoMemChar(8, c), 0xCD);
  }
  for (int r = 6; r <= 7; ++r) {
    EXPECT_EQ(DosVideoMemChar(r, 10), 0xBA);
    EXPECT_EQ(DosVideoMemChar(r, 19), 0xBA);
    EXPECT_EQ(screenText(r, 11, 18), "        ");
  }
  EXPECT_EQ(DosVideoMemAttr(6, 12), 0x17);
  // Window cells count from the window's own corner, so (0, 0) here is row 5, column 10 of the
  // screen.
  EXPECT_EQ(w.cellAt(0, 0), 0xC9);
}

TEST_F(SetupScreen, TitleOfTwentyThreeCharactersIsCentredOnEightyColumns) {
  // With a blank on each side the title takes 25 cells. (80 - 25) / 2 rounds down to 27, so the
  // blanks fall in columns 27 and 51 and the text runs from 28 to 50.
  FramedWindow w({0, 0, 79, 23}, 0x17, "VORLAND SETUP - Ver 1.1", true);
  EXPECT_EQ(screenText(0, 28, 50), "VORLAND SETUP - Ver 1.1");
  EXPECT_EQ(DosVideoMemChar(0, 27), ' ');
  EXPECT_EQ(DosVideoMemChar(0, 51), ' ');
  EXPECT_EQ(DosVideoMemChar(0, 26), 0xCD);
  EXPECT_EQ(DosVideoMemChar(0, 52), 0xCD);
}

struct TitleCase {
  int width;
  const char* title;
  std::string topLine;  // the window's row 0; '=' for the CDh line, '<' '>' corners
};

// Turns the frame codes into plain characters so that a whole top line can be compared as one
// string.
std::string topLine(int row, int left, int width) {
  std::string s;
  for (int c = left; c < left + width; ++c) {
    uint8_t ch = DosVideoMemChar(row, c);
    s.push_back(ch == 0xCD ? '=' : ch == 0xC9 ? '<' : ch == 0xBB ? '>' : static_cast<char>(ch));
  }
  return s;
}

TEST_F(SetupScreen, TitlesAreCentredWithTheOddColumnOnTheRight) {
  // In width 11, "ABCD" with its blanks takes 6 cells and leaves 5: two on the left and three on
  // the right, corners included. An empty title still gets its two blanks.
  const TitleCase cases[] = {
      {10, "ABCDEFGH", " ABCDEFGH "},    // exactly width - 2: both corners blanked
      {10, "ABCDEFGHIJKL", " ABCDEFGH "},  // longer: cut to width - 2
      {11, "ABCD", "<= ABCD ==>"},
      {12, "ABCD", "<== ABCD ==>"},
      {6, "", "<=  =>"},
  };
  for (const TitleCase& t : cases) {
    DosVideoMemReset();
    // The right edge is inclusive, hence the - 1; the cast is needed because braces refuse a
    // narrowing conversion from int.
    FramedWindow w({2, 3, int16_t(2 + t.width - 1), 6}, 0x47, t.title, true);
    EXPECT_EQ(topLine(3, 2, t.width), t.topLine) << t.title << " in " << t.width;
  }
}

// Background and foreground are reduced separately: colour 7 stays 7 and any other becomes 0,
// while the bright and blink bits are kept. So 9Eh, a background of 1 with blink and a foreground
// of 6 with bright, becomes 88h.
TEST_F(SetupScreen, MonochromeReducesColoursToBlackAndWhite) {
  const std::pair<int, int> cases[] = {
      {0x17, 0x07}, {0x71, 0x70}, {0x47, 0x07}, {0x74, 0x70},
      {0x07, 0x07}, {0x70, 0x70}, {0x1F, 0x0F}, {0x9E, 0x88}, {0xF7, 0xF7},
  };
  monochrome = 1;
  for (auto [in, out] : cases) EXPECT_EQ(screenAttribute(uint8_t(in)), out) << std::hex << in;
  // The windows are given their colour attributes; the reduction happens on the way to the screen,
  // not in the caller.
  TextWindow blue({0, 0, 3, 0}, 0x17, true);
  TextWindow field({0, 1, 3, 1}, 0x71, true);
  EXPECT_EQ(DosVideoMemAttr(0, 0), 0x07);
  EXPECT_EQ(DosVideoMemAttr(1, 3), 0x70);
  monochrome = 0;
  EXPECT_EQ(screenAttribute(0x17), 0x17);
}

TEST_F(SetupScreen, HiddenWindowDrawsNothingUntilShown) {
  TextWindow w({5, 5, 9, 5}, 0x47, false);
  w.putText(0, 0, "hello");
  EXPECT_EQ(screenText(5, 5, 9), "     ");
  // Even the attribute is still that of the reset screen, so the hidden window did not paint its
  // background either.
  EXPECT_EQ(DosVideoMemAttr(5, 5), 0x07);
  w.setVisible(true);
  EXPECT_EQ(screenText(5, 5, 9), "hello");
  EXPECT_EQ(DosVideoMemAttr(5, 7), 0x47);
  w.setVisible(false);  // erases nothing
  w.putText(0, 0, "HELLO");
  EXPECT_EQ(screenText(5, 5, 9), "hello");
  // The text put while hidden is in the cells although the screen still shows the old one.
  EXPECT_EQ(w.cellAt(0, 0), 'H');
}

TEST_F(SetupScreen, RepaintAreaRestoresWhatABoxCovered) {
  FramedWindow main({0, 0, 79, 23}, 0x17, "MAIN", true);
  main.putText(16, 3, "under the box");
  std::vector<std::string> before;
  for (int r = 0; r < 24; ++r) before.push_back(screenText(r));
  const Rect box = {3, 15, 76, 21};
  {
    FramedWindow over(box, 0x47, "ERROR", true);
    // Row 2, column 3 of the box is row 17, column 6 of the screen.
    over.putText(2, 3, "covering");
    EXPECT_EQ(screenLine(17, 6, 13), "covering");
  }
  EXPECT_EQ(screenLine(17, 6, 13), "covering");  // destroying erases nothing
  // The box saved nothing, so the restored rows come entirely from the main window's cells.
  main.repaintArea(box);
  for (int r = 0; r < 24; ++r) EXPECT_EQ(screenText(r), before[r]) << "row " << r;
  EXPECT_EQ(DosVideoMemAttr(17, 6), 0x17);
}

TEST_F(SetupScreen, RepaintAreaDrawsOnlyTheIntersection) {
  TextWindow w({10, 10, 19, 12}, 0x17, true);
  w.putText(1, 0, "abcdefghij");
  // Scribble over the window on the screen, then repaint a part of it.
  for (int r = 10; r <= 12; ++r)
    for (int c = 10; c <= 19; ++c) theCursor.putChar(r, c, '#', 0x07);
  // The overlap with the window is columns 15 to 19 of rows 11 and 12. Row 11 therefore gets back
  // the second half of its text, and row 12 five blanks.
  w.repaintArea({15, 11, 30, 20});
  EXPECT_EQ(screenText(10, 10, 19), "##########");
  EXPECT_EQ(screenText(11, 10, 19), "#####fghij");
  EXPECT_EQ(screenText(12, 10, 19), "#####     ");
  w.repaintArea({40, 0, 50, 5});  // wholly outside: nothing
  EXPECT_EQ(screenText(11, 10, 19), "#####fghij");
  EXPECT_EQ(screenText(10, 10, 19), "##########");
}

TEST_F(SetupScreen, TextPastTheRowGoesOnInTheNextRowButNeverPastTheCells) {
  TextWindow w({0, 0, 3, 1}, 0x17, false);
  // The window is 4 by 2 cells. Starting at column 2, "ab" fills the first row and "cdef" the
  // second.
  w.putText(0, 2, "abcdef");
  EXPECT_EQ(w.cellAt(0, 2), 'a');
  EXPECT_EQ(w.cellAt(0, 3), 'b');
  EXPECT_EQ(w.cellAt(1, 0), 'c');
  EXPECT_EQ(w.cellAt(1, 3), 'f');
  // There is room for x and y; the other eleven characters must be dropped, not written past the
  // cell array.
  w.putText(1, 2, "xyz0123456789");  // stops at the last cell
  EXPECT_EQ(w.cellAt(1, 3), 'y');
  // A count far beyond the end is cut at the last cell.
  w.blank(1, 0, 1000);
  EXPECT_EQ(w.cellAt(1, 0), ' ');
  w.blank(0, 0, 0);
  // Zero and negative counts blank nothing. A negative count taken as unsigned would clear the
  // window, and the 'a' below would be lost.
  w.blank(0, 0, -3);
  EXPECT_EQ(w.cellAt(0, 2), 'a');
}

TEST_F(SetupScreen, HiddenCursorIsParkedBelowTheScreen) {
  int row, column;
  // While the cursor is hidden, the new position is just remembered; show puts the screen's cursor
  // there.
  theCursor.moveTo(4, 7);
  DosVideoMemCursor(&row, &column);
  EXPECT_EQ(row, 51);
  EXPECT_EQ(column, 0);
  theCursor.show();
  DosVideoMemCursor(&row, &column);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(column, 7);
  theCursor.putChar(10, 10, 'x', 0x17);  // puts the cursor back
  DosVideoMemCursor(&row, &column);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(column, 7);
  theCursor.hide();
  // Drawing must send a hidden cursor back to row 51, not to the remembered position.
  theCursor.putChar(11, 11, 'y', 0x17);
  DosVideoMemCursor(&row, &column);
  EXPECT_EQ(row, 51);
  EXPECT_EQ(DosVideoMemChar(11, 11), 'y');
}

// One row of the editor table: a field, the keys typed, and what comes out.
struct EditCase {
  const char* name;
  int width;
  const char* initial;
  bool upperCase;
  const char* allowed;
  std::vector<int> keys;  // -1 ends the input (edit returns as on Esc)
  bool accepted;
  const char* result;     // buffer afterwards ("keep" when untouched)
  int beeps;
  const char* cells;      // the field's cells afterwards
};

std::vector<int> text(const char* s) {
  std::vector<int> v;
  // Going through unsigned char keeps characters above 7Fh positive; a negative code would not be
  // a key.
  for (; *s; ++s) v.push_back(static_cast<unsigned char>(*s));
  return v;
}

// Joins codes that a string cannot hold, such as the leading 0 of an extended key, with ordinary
// text.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Rows worth knowing: a refused Enter keeps the text, so three blanks followed by "ab" give the
// cells "   ab " but the result "ab". An extended key is two codes and one beep; if its second
// code were read as a key of its own, 48h would enter an H. Letters are raised to capitals before
// the allowed set is consulted, so y passes "YN". After Esc the cells still show what was typed,
// though the caller's buffer is unchanged.
const EditCase kEditCases[] = {
    {"typed text", 8, "", false, nullptr, text("abc\r"), true, "abc", 0, "abc     "},
    {"initial text kept", 8, "C:\\VL", true, nullptr, text("\r"), true, "C:\\VL", 0, "C:\\VL   "},
    {"full field beeps", 3, "", false, nullptr, text("abcd\r"), true, "abc", 1, "abc"},
    {"enter on empty beeps", 4, "", false, nullptr, text("\rx\r"), true, "x", 1, "x   "},
    {"all blanks never accepted", 6, "", false, nullptr, text("   \rab\r"), true, "ab", 1,
     "   ab "},
    {"outer blanks dropped, inner kept", 8, "", false, nullptr, text(" a b  \r"), true, "a b", 0,
     " a b    "},
    {"backspace removes the last", 6, "", false, nullptr, text("ab\bc\r"), true, "ac", 0,
     "ac    "},
    {"backspace on empty beeps", 4, "", false, nullptr, text("\bx\r"), true, "x", 1, "x   "},
    {"arrow key beeps", 4, "q", false, nullptr, std::vector<int>{0xE0, 0x48} + text("\r"), true,
     "q", 1, "q   "},
    {"F1 beeps", 4, "q", false, nullptr, std::vector<int>{0x00, 0x3B} + text("\r"), true, "q", 1,
     "q   "},
    {"upper-casing with YN", 1, "", true, "YN", text("y\r"), true, "Y", 0, "Y"},
    {"disallowed letter beeps", 1, "", true, "YN", text("xn\r"), true, "N", 1, "N"},
    {"no upper-casing", 4, "", false, nullptr, text("aB\r"), true, "aB", 0, "aB  "},
    {"tab accepts", 4, "", false, nullptr, text("ok\t"), true, "ok", 0, "ok  "},
    {"line feed accepts", 4, "", false, nullptr, text("ok\n"), true, "ok", 0, "ok  "},
    {"control code beeps", 4, "", false, nullptr, std::vector<int>{0x01, 0x7F} + text("z\r"),
     true, "z", 2, "z   "},
    {"high codes beep", 4, "", false, nullptr, std::vector<int>{0x80, 0xFF} + text("z\r"), true,
     "z", 2, "z   "},
    {"esc leaves the buffer", 4, "", false, nullptr, text("ab\x1b"), false, "keep", 0, "ab  "},
    {"end of input acts as esc", 4, "", false, nullptr, text("ab"), false, "keep", 0, "ab  "},
};

TEST_F(SetupScreen, EditKeys) {
  for (const EditCase& t : kEditCases) {
    SCOPED_TRACE(t.name);
    DosVideoMemReset();
    DosKeysMemReset();
    for (int k : t.keys) DosKeysPush(k);
    Rect r = {10, 4, int16_t(10 + t.width - 1), 4};
    InputField field(r, 0x71, t.initial, t.upperCase, t.allowed, true);
    // A known text beforehand shows whether a cancelled edit left the buffer alone.
    char buffer[64] = "keep";
    EXPECT_EQ(field.edit(buffer), t.accepted);
    EXPECT_STREQ(buffer, t.result);
    EXPECT_EQ(DosVideoMemBeeps(), t.beeps);
    EXPECT_EQ(screenText(4, 10, 10 + t.width - 1), t.cells);
    EXPECT_EQ(DosVideoMemAttr(4, 10), 0x71);
    // The edit must have taken exactly the keys of its row; a stray one would go to the next
    // dialog field.
    EXPECT_EQ(DosKeysMemPending(), 0);
    int row, column;
    DosVideoMemCursor(&row, &column);
    EXPECT_EQ(row, 51) << "cursor hidden after edit";
  }
}

// Keys as a terminal sends them, each group of bytes arriving at once: Alt
// with a key is an extended key that beeps and never ends the edit as Esc
// does; a character of several UTF-8 bytes beeps once.
TEST_F(SetupScreen, EditKeysThatArriveTogether) {
  struct Case {
    const char* name;
    std::vector<const char*> arrivals;
    bool accepted;
    const char* result;
    int beeps;
  };
  // "AC" with one beep means that Alt+B was read as a single extended key: its letter was not
  // entered and its Esc byte did not end the edit.
  const Case cases[] = {
      {"alt and a letter", {"a", "\x1b" "b", "c\r"}, true, "AC", 1},
      {"alt and enter", {"a", "\x1b\r", "\r"}, true, "A", 1},
      {"alt and esc", {"a", "\x1b\x1b", "\r"}, true, "A", 1},
      {"esc alone ends", {"a", "\x1b"}, false, "keep", 0},
      {"two-byte character", {"\xc3\xa9", "z\r"}, true, "Z", 1},
      {"three-byte character", {"\xe2\x82\xac", "z\r"}, true, "Z", 1},
      {"four-byte character", {"\xf0\x9f\x98\x80", "z\r"}, true, "Z", 1},
      {"alt and a character", {"\x1b\xc3\xa9", "z\r"}, true, "Z", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosVideoMemReset();
    DosKeysMemReset();
    // The division into strings matters: the same bytes pushed in separate arrivals would be Esc
    // followed by a letter.
    for (const char* bytes : c.arrivals) DosKeysPushArrival(bytes);
    InputField field({10, 4, 17, 4}, 0x71, "", true, nullptr, true);
    char buffer[16] = "keep";
    EXPECT_EQ(field.edit(buffer), c.accepted);
    EXPECT_STREQ(buffer, c.result);
    EXPECT_EQ(DosVideoMemBeeps(), c.beeps);
    EXPECT_EQ(DosKeysMemPending(), 0);
  }
}

TEST_F(SetupScreen, CursorStandsRightOfTheLastCellOfAFullField) {
  InputField field({20, 2, 22, 2}, 0x71, "", false, nullptr, true);
  // The field is full without a beep, since none of the three keys was refused. The end of the
  // input then makes edit return false.
  DosKeysPushText("abc");  // then the input ends while the cursor waits
  char buffer[8] = "";
  EXPECT_FALSE(field.edit(buffer));
  // These fields hold the remembered position. The screen's own cursor could not be used here, as
  // it is parked once edit returns.
  EXPECT_EQ(theCursor.row, 2);
  EXPECT_EQ(theCursor.column, 23);
}

// The field keeps its text after an accepted edit, so the second round of keys is added at the
// end: "C:\A" and "\B" make 6 characters.
TEST_F(SetupScreen, LaterEditResumesWithTheText) {
  InputField field({0, 0, 9, 0}, 0x71, "", true, nullptr, true);
  char buffer[16];
  DosKeysPushText("c:\\a\r");
  ASSERT_TRUE(field.edit(buffer));
  EXPECT_STREQ(buffer, "C:\\A");
  DosKeysMemReset();
  DosKeysPushText("\\b\r");
  ASSERT_TRUE(field.edit(buffer));
  EXPECT_STREQ(buffer, "C:\\A\\B");
  EXPECT_EQ(field.textLength(), 6);
}

TEST_F(SetupScreen, ClearEmptiesTheField) {
  InputField field({0, 0, 4, 0}, 0x74, "RA", true, "RA", true);
  field.clear();
  EXPECT_EQ(field.textLength(), 0);
  EXPECT_EQ(screenText(0, 0, 4), "     ");
  // The first Enter must beep, which proves that "RA" is gone from the text as well as from the
  // screen; the a is then accepted as a capital.
  DosKeysPushText("\ra\r");
  char buffer[8];
  ASSERT_TRUE(field.edit(buffer));
  EXPECT_STREQ(buffer, "A");
  EXPECT_EQ(DosVideoMemBeeps(), 1);
}

}  // namespace
