// Text screen, windows and input fields of the installer. See screen.h.
#include "setup/screen.h"

#include <cstdlib>
#include <cstring>

#include "lib/dos/doskeys.h"
#include "lib/dos/dosvideo.h"

// Draws windows cell by cell and reads the line a user types into a field. A window stores each
// character in its own cells and, while visible, passes it on to theCursor.putChar, which applies
// the attribute and puts the hardware cursor back. Repainting reads the stored cells again, so a
// window can be changed while hidden and still appear complete once setVisible draws it. An input
// field is such a window: edit keeps the cursor behind the text, shows it while waiting for keys
// and hides it before it returns.
[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

// Consulted for each cell as it is drawn; windows keep their colour attribute, so a change affects
// only later drawing.
int16_t monochrome = 0;

namespace {

const int kHiddenRow = 51;  // below the last screen row: the cursor is not seen

const uint8_t kHorizontal = 0xCD;
const uint8_t kVertical = 0xBA;
const uint8_t kTopLeft = 0xC9;
const uint8_t kTopRight = 0xBB;
const uint8_t kBottomLeft = 0xC8;
const uint8_t kBottomRight = 0xBC;

// atexit takes a plain function, hence this wrapper around the member call.
void showAtExit() { theCursor.show(); }

}  // namespace

ScreenCursor theCursor;

uint8_t screenAttribute(uint8_t attribute) {
  if (!monochrome) return attribute;
  // The two halves are tested separately: 1Fh keeps its foreground 7 and loses background 1,
  // giving 0Fh.
  if ((attribute & 0x07) != 0x07) attribute &= ~0x07;
  if ((attribute & 0x70) != 0x70) attribute &= ~0x70;
  return attribute;
}

void screenBeep() { DosVideoBeep(); }

ScreenCursor::ScreenCursor() {
  // shown starts at 1, so this call does not return early and really parks the cursor.
  hide();
  atexit(showAtExit);
}

void ScreenCursor::moveTo(int newRow, int newColumn) {
  // While hidden only the position is recorded; show() later puts the cursor there.
  row = static_cast<int16_t>(newRow);
  column = static_cast<int16_t>(newColumn);
  if (shown) DosVideoSetCursor(row, column);
}

void ScreenCursor::show() {
  if (shown) return;
  DosVideoSetCursor(row, column);
  shown = 1;
}

void ScreenCursor::hide() {
  if (!shown) return;
  DosVideoSetCursor(kHiddenRow, 0);
  shown = 0;
}

void ScreenCursor::putChar(int atRow, int atColumn, uint8_t character, uint8_t attr) {
  DosVideoSetCursor(atRow, atColumn);
  DosVideoWriteChar(character, screenAttribute(attr));
  // Writing moved the hardware cursor to the cell, so it must go back to the logical position or
  // to its parking row.
  if (shown)
    DosVideoSetCursor(row, column);
  else
    DosVideoSetCursor(kHiddenRow, 0);
}

TextWindow::TextWindow(const Rect& r, uint8_t attr, bool isVisible)
    : rectangle(r), cells(nullptr), attribute(attr), visible(isVisible ? 1 : 0) {
  int w = width() > 0 ? width() : 0;
  int h = height() > 0 ? height() : 0;
  // The extra byte keeps the allocation nonempty when a reversed rectangle gives a width or height
  // of 0.
  cells = new uint8_t[static_cast<size_t>(w) * h + 1];
  memset(cells, ' ', static_cast<size_t>(w) * h);
  repaint();
}

TextWindow::~TextWindow() { delete[] cells; }

void TextWindow::putCell(int row, int column, uint8_t character) {
  long index = static_cast<long>(row) * width() + column;
  // Only the index is checked against the end, not the column against the width: in a window 10
  // wide, row 0, column 12 is stored as row 1, column 2.
  if (row < 0 || column < 0 || index >= static_cast<long>(width()) * height()) return;
  cells[index] = character;
  // The cell's screen position follows from the column as given, so a text
  // running past its row is drawn past the window's right edge.
  if (visible) theCursor.putChar(rectangle.top + row, rectangle.left + column, character, attribute);
}

void TextWindow::putText(int row, int column, const char* text) {
  for (; *text != '\0'; ++text, ++column) putCell(row, column, static_cast<uint8_t>(*text));
}

void TextWindow::blank(int row, int column, int count) {
  for (; count > 0; --count, ++column) putCell(row, column, ' ');
}

uint8_t TextWindow::cellAt(int row, int column) const {
  if (row < 0 || column < 0 || row >= height() || column >= width()) return ' ';
  return cells[row * width() + column];
}

void TextWindow::placeCursor(int row, int column) {
  theCursor.moveTo(rectangle.top + row, rectangle.left + column);
}

void TextWindow::drawCell(int row, int column) {
  if (!visible) return;
  theCursor.putChar(rectangle.top + row, rectangle.left + column, cellAt(row, column), attribute);
}

void TextWindow::repaint() {
  for (int r = 0; r < height(); ++r)
    for (int c = 0; c < width(); ++c) drawCell(r, c);
}

void TextWindow::repaintArea(const Rect& area) {
  // Intersects the two rectangles in screen coordinates. A window on rows 5 to 9 and an area on
  // rows 3 to 6 give rows 5 to 6, which are window rows 0 to 1. Without an overlap top exceeds
  // bottom, or left exceeds right, and nothing is drawn.
  int top = area.top > rectangle.top ? area.top : rectangle.top;
  int bottom = area.bottom < rectangle.bottom ? area.bottom : rectangle.bottom;
  int left = area.left > rectangle.left ? area.left : rectangle.left;
  int right = area.right < rectangle.right ? area.right : rectangle.right;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) drawCell(r - rectangle.top, c - rectangle.left);
}

void TextWindow::setVisible(bool isVisible) {
  // Must be set before the repaint, because drawCell draws nothing while it is 0.
  visible = isVisible ? 1 : 0;
  if (visible) repaint();
}

FramedWindow::FramedWindow(const Rect& r, uint8_t attr, const char* title, bool isVisible)
    : TextWindow(r, attr, isVisible) {
  int w = width(), h = height();
  for (int c = 1; c <= w - 2; ++c) {
    putCell(0, c, kHorizontal);
    putCell(h - 1, c, kHorizontal);
  }
  for (int row = 1; row <= h - 2; ++row) {
    putCell(row, 0, kVertical);
    putCell(row, w - 1, kVertical);
  }
  putCell(0, 0, kTopLeft);
  putCell(0, w - 1, kTopRight);
  putCell(h - 1, 0, kBottomLeft);
  putCell(h - 1, w - 1, kBottomRight);
  if (title == nullptr) return;
  int n = static_cast<int>(strlen(title));
  if (n > w - 2) n = w - 2;
  if (n < 0) n = 0;
  // Centres the title together with its two blanks: width 20 and 6 characters give start 6, the
  // title in columns 7 to 12 and blanks in 6 and 13.
  int start = (w - n - 2) / 2;
  putCell(0, start, ' ');
  for (int i = 0; i < n; ++i) putCell(0, start + 1 + i, static_cast<uint8_t>(title[i]));
  putCell(0, start + n + 1, ' ');
}

InputField::InputField(const Rect& r, uint8_t attr, const char* initial, bool upper,
                       const char* allowed, bool isVisible)
    : TextWindow(r, attr, isVisible), upperCase(upper ? 1 : 0), length(0), lastIndex(0) {
  if (allowed == nullptr) {
    for (bool& a : allowedChars) a = true;
  } else {
    for (bool& a : allowedChars) a = false;
    for (; *allowed != '\0'; ++allowed) allowedChars[static_cast<uint8_t>(*allowed)] = true;
  }
  if (initial == nullptr) initial = "";
  // An initial text longer than the field is cut to the field.
  int n = static_cast<int>(strlen(initial));
  if (n > width()) n = width();
  // The initial text goes in as given; neither the allowed characters nor the upper-case rule is
  // applied to it.
  for (int i = 0; i < n; ++i) putCell(0, i, static_cast<uint8_t>(initial[i]));
  length = static_cast<int16_t>(n);
  lastIndex = static_cast<int16_t>(rectangle.right - rectangle.left);
}

void InputField::clear() {
  // Needs the old length, so the cells are blanked before it is reset.
  blank(0, 0, length);
  length = 0;
}

bool InputField::edit(char* result) {
  placeCursor(0, length);
  theCursor.show();
  for (;;) {
    placeCursor(0, length);
    int code = DosKeysRead();
    if (code < 0 || code == 0x1B) {  // Esc, or no keyboard any more
      theCursor.hide();
      return false;
    }
    if (code == 0x00 || code == 0xE0) {
      // Left unread, the second code would be taken for the next key and could be typed into the
      // field as a character.
      DosKeysRead();  // the extended key's second code
      screenBeep();
      continue;
    }
    if (code == 0x0D || code == 0x0A || code == 0x09) {
      // Trims only the result: "  ab " gives first 2 and end 4, so "ab" is returned while the
      // field keeps its blanks. A text of blanks alone is refused.
      int first = 0;
      while (first < length && cellAt(0, first) == ' ') ++first;
      int end = length;
      while (end > first && cellAt(0, end - 1) == ' ') --end;
      if (end == first) {
        screenBeep();
        continue;
      }
      int n = 0;
      for (int i = first; i < end; ++i) result[n++] = static_cast<char>(cellAt(0, i));
      result[n] = '\0';
      theCursor.hide();
      return true;
    }
    if (code == 0x08) {
      if (length > 0) {
        --length;
        putCell(0, length, ' ');
      } else {
        screenBeep();
      }
      continue;
    }
    if (code < 0x20 || code > 0x7E) {
      screenBeep();
      continue;
    }
    // Comes before the check of allowed characters, so a list holding only "A" also accepts a
    // typed "a".
    if (upperCase && code >= 'a' && code <= 'z') code -= 0x20;
    // The range check above keeps code within the table. A field 8 wide has lastIndex 7: the
    // eighth character is accepted at length 7, the ninth refused at length 8.
    if (!allowedChars[code] || length > lastIndex) {
      screenBeep();
      continue;
    }
    putCell(0, length, static_cast<uint8_t>(code));
    ++length;
  }
}
