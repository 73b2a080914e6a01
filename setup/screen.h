// The installer's text screen: the one hardware cursor (theCursor), plain
// and framed windows that keep their own copy of their cells, and one-line
// input fields.
//
// There is no window manager. Windows draw straight to the screen while
// they are visible, know nothing of one another, and leave their image
// behind when removed; whoever removes a window repaints what lay beneath
// with repaintArea. Every cell goes to the screen through
// ScreenCursor::putChar, the only code that uses the video services.
#pragma once
#include <cstdint>

// A screen rectangle, 0-based, inclusive on all four sides.
struct Rect {
  int16_t left;
  int16_t top;
  int16_t right;
  int16_t bottom;
};

// Reduces colours to black and white in putChar; set before the first
// window is drawn.
extern int16_t monochrome;

// The attribute putChar draws with: unchanged in colour; in monochrome a
// foreground (bits 0-2) or background (bits 4-6) that is not all ones is
// cleared, intensity and blink stay (17h -> 07h, 71h -> 70h).
uint8_t screenAttribute(uint8_t attribute);

// The hardware text cursor. When hidden it is parked at row 51, below the
// screen. Exactly one instance exists: theCursor, hidden from the start and
// shown again when the program exits.
class ScreenCursor {
 public:
  ScreenCursor();
  ScreenCursor(const ScreenCursor&) = delete;
  ScreenCursor& operator=(const ScreenCursor&) = delete;

  // Sets the logical position; a shown cursor moves there.
  void moveTo(int row, int column);
  void show();
  void hide();
  // Writes one character with its attribute at a screen position and puts
  // the hardware cursor back where it belongs.
  void putChar(int row, int column, uint8_t character, uint8_t attribute);

  int16_t row = 0;
  int16_t column = 0;
  int16_t shown = 1;
};

extern ScreenCursor theCursor;

// A rectangle of character cells with one attribute. Cell coordinates are
// relative to the window's top-left cell. Texts that run past the end of a
// row continue in the next row (callers keep them within the row); nothing
// is ever stored beyond the last cell.
class TextWindow {
 public:
  // Fills the cells with blanks and draws them all when visible.
  TextWindow(const Rect& rectangle, uint8_t attribute, bool visible);
  // Frees the cells; the screen is left as it is.
  ~TextWindow();
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;

  void putCell(int row, int column, uint8_t character);
  void putText(int row, int column, const char* text);
  void blank(int row, int column, int count);
  uint8_t cellAt(int row, int column) const;  // blank outside the window
  // Moves theCursor to the screen position of a cell.
  void placeCursor(int row, int column);
  // Draws one cell when the window is visible.
  void drawCell(int row, int column);
  void repaint();
  // Draws the cells of the window that lie inside a screen rectangle.
  void repaintArea(const Rect& area);
  // When set, the whole window is drawn; clearing it erases nothing.
  void setVisible(bool visible);

  const Rect& rect() const { return rectangle; }
  int width() const { return rectangle.right - rectangle.left + 1; }
  int height() const { return rectangle.bottom - rectangle.top + 1; }
  bool isVisible() const { return visible != 0; }

 protected:
  Rect rectangle;
  uint8_t* cells;
  uint8_t attribute;
  int16_t visible;
};

// A window with a double-line frame and, optionally, a title centred in its
// top line between two blanks.
class FramedWindow : public TextWindow {
 public:
  FramedWindow(const Rect& rectangle, uint8_t attribute, const char* title, bool visible);
};

// A one-row window the user types a line into. Editing happens only at the
// end of the text: printable characters are added, Backspace removes the
// last one; anything else beeps.
class InputField : public TextWindow {
 public:
  // allowed lists the characters that may be typed; nullptr allows all.
  // The initial text is expected to fit the field.
  InputField(const Rect& rectangle, uint8_t attribute, const char* initial, bool upperCase,
             const char* allowed, bool visible);

  // Lets the user edit the field. True with the text (without leading and
  // trailing blanks, never empty) in result, which holds at least width + 1
  // characters; false on Esc, or when the keyboard has gone away, with
  // result untouched. The field keeps its text either way.
  bool edit(char* result);
  // Blanks the text and empties the field.
  void clear();

  int16_t textLength() const { return length; }

 private:
  bool allowedChars[256];
  int16_t upperCase;
  int16_t length;
  int16_t lastIndex;
};

// Rings the bell.
void screenBeep();
