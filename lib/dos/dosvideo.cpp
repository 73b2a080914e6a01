// The PC text screen over an in-memory cell array and, once opened, the
// user's terminal through ncurses. See dosvideo.h.
#define NCURSES_WIDECHAR 1
#include "lib/dos/dosvideo.h"

#include "lib/dos/doscp437.h"

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include <ncursesw/curses.h>
#include <term.h>

namespace {

// CGA colour number (blue in bit 0, red in bit 2) to curses colour number
// (red in bit 0, blue in bit 2).
const short kCgaToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Zero-initialised, so the cursor state is valid before any constructor
// runs (the installer's cursor object sets it during static construction).
struct Screen {
  uint8_t chars[DOS_VIDEO_ROWS][DOS_VIDEO_COLUMNS];
  uint8_t attrs[DOS_VIDEO_ROWS][DOS_VIDEO_COLUMNS];
  int row, column;
  int beeps;
  bool monochrome;
};
Screen mem;

bool isOpen = false;
SCREEN* terminalScreen = nullptr;
bool utf8 = false;
bool colours = false;
bool brightColours = false;  // 16 colours: intensity as a colour of its own
bool pairInit[129];
bool cursorVisible = true;   // what the terminal was last told
struct termios savedMode;
bool haveSavedMode = false;
char restoreText[256];       // written by the signal handler
size_t restoreLength = 0;

void blankMemory() {
  memset(mem.chars, ' ', sizeof mem.chars);
  memset(mem.attrs, 0x07, sizeof mem.attrs);
}

void resetMemory() {
  blankMemory();
  mem.row = mem.column = 0;
  mem.beeps = 0;
}

// Blank cells from the start; the cursor is left to whoever set it first.
struct MemInit {
  MemInit() { blankMemory(); }
} memInit;

bool onScreen(int row, int column) {
  return row >= 0 && row < DOS_VIDEO_ROWS && column >= 0 && column < DOS_VIDEO_COLUMNS;
}

// The curses rendition of one attribute byte.
void rendition(uint8_t attribute, attr_t* attrs, short* pair) {
  int fg = attribute & 7, bg = (attribute >> 4) & 7;
  bool intense = (attribute & 0x08) != 0;
  *attrs = (attribute & 0x80) ? A_BLINK : A_NORMAL;
  *pair = 0;
  if (!colours) {
    if (bg != 0) *attrs |= A_REVERSE;
    if (intense) *attrs |= A_BOLD;
    return;
  }
  bool bright = intense && brightColours;
  if (intense && !bright) *attrs |= A_BOLD;
  int index = 1 + ((fg | (bright ? 8 : 0)) * 8) + bg;
  if (!pairInit[index]) {
    init_pair(short(index), short(kCgaToCurses[fg] + (bright ? 8 : 0)), kCgaToCurses[bg]);
    pairInit[index] = true;
  }
  *pair = short(index);
}

void drawCell(int row, int column) {
  if (row >= LINES || column >= COLS) return;
  uint8_t c = mem.chars[row][column];
  attr_t attrs;
  short pair;
  rendition(mem.attrs[row][column], &attrs, &pair);
  if (utf8) {
    wchar_t text[2] = {wchar_t(DosCp437CodePoint(c)), 0};
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvadd_wch(row, column, &cell);
    return;
  }
  chtype ch;
  switch (c) {
    case 0xB3: case 0xBA: ch = ACS_VLINE; break;
    case 0xC4: case 0xCD: ch = ACS_HLINE; break;
    case 0xDA: case 0xC9: ch = ACS_ULCORNER; break;
    case 0xBF: case 0xBB: ch = ACS_URCORNER; break;
    case 0xC0: case 0xC8: ch = ACS_LLCORNER; break;
    case 0xD9: case 0xBC: ch = ACS_LRCORNER; break;
    default: ch = (c >= 0x20 && c < 0x7F) ? c : (c < 0x20 ? ' ' : '?');
  }
  mvaddch(row, column, ch | attrs | COLOR_PAIR(pair));
}

void appendRestore(const char* capability) {
  if (capability == nullptr || capability == (char*)-1) return;
  size_t n = strlen(capability);
  if (restoreLength + n >= sizeof restoreText) return;
  memcpy(restoreText + restoreLength, capability, n);
  restoreLength += n;
}

// Puts the terminal back from signal context: only write and tcsetattr.
void restoreFromSignal(int sig) {
  if (isOpen) {
    if (restoreLength > 0) {
      ssize_t ignored = write(STDOUT_FILENO, restoreText, restoreLength);
      (void)ignored;
    }
    if (haveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

const int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
                               SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void atExitClose() { DosVideoClose(); }

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

}  // namespace

int DosVideoOpen(int* rowsOut, int* columnsOut) {
  if (isOpen) return DOS_VIDEO_OK;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return DOS_VIDEO_NOT_TERMINAL;
  setlocale(LC_CTYPE, "");
  utf8 = LocaleIsUtf8();
  // Terminals today speak UTF-8 even where no locale says so (LANG unset):
  // the double-line frames need it, the line-drawing set has single lines.
  if (!utf8 && setlocale(LC_CTYPE, "C.UTF-8") != nullptr) utf8 = LocaleIsUtf8();

  haveSavedMode = tcgetattr(STDIN_FILENO, &savedMode) == 0;
  const char* type = getenv("TERM");
  terminalScreen = newterm(type, stdout, stdin);
  if (terminalScreen == nullptr) return DOS_VIDEO_NO_TERMINFO;
  if (rowsOut) *rowsOut = LINES;
  if (columnsOut) *columnsOut = COLS;
  if (LINES < DOS_VIDEO_ROWS || COLS < DOS_VIDEO_COLUMNS) {
    endwin();
    delscreen(terminalScreen);
    terminalScreen = nullptr;
    if (haveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    return DOS_VIDEO_TOO_SMALL;
  }

  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(50);
  colours = has_colors();
  if (colours) {
    start_color();
    if (COLORS < 8 || COLOR_PAIRS < 65) colours = false;
    brightColours = colours && COLORS >= 16 && COLOR_PAIRS >= 129;
  }
  memset(pairInit, 0, sizeof pairInit);

  restoreLength = 0;
  appendRestore(exit_attribute_mode);
  appendRestore(orig_pair);
  appendRestore(cursor_normal);
  appendRestore(keypad_local);
  for (int sig : kRestoreSignals) signal(sig, restoreFromSignal);
  static bool registered = false;
  if (!registered) {
    atexit(atExitClose);
    registered = true;
  }

  isOpen = true;
  erase();
  for (int r = 0; r < DOS_VIDEO_ROWS; ++r)
    for (int c = 0; c < DOS_VIDEO_COLUMNS; ++c) drawCell(r, c);
  cursorVisible = true;
  DosVideoFlush();
  // Stay on the normal screen, so the installer's last screen remains once
  // it ends, as on a PC: curses entered the alternate screen with its first
  // refresh; leave it at once and draw everything again on the normal one.
  // The alternate-screen exit that endwin sends later is then a no-op.
  char* leave = tigetstr("rmcup");
  if (leave != nullptr && leave != (char*)-1) {
    putp(leave);
    fflush(stdout);
    clearok(curscr, TRUE);
    refresh();
  }
  return DOS_VIDEO_OK;
}

void DosVideoClose() {
  if (!isOpen) return;
  DosVideoFlush();
  curs_set(1);
  endwin();
  // endwin leaves the cursor on the bottom line; put it where the program
  // left it.
  if (onScreen(mem.row, mem.column) && cursor_address != nullptr) {
    putp(tiparm(cursor_address, mem.row, mem.column));
  }
  fflush(stdout);
  isOpen = false;
  for (int sig : kRestoreSignals) signal(sig, SIG_DFL);
  delscreen(terminalScreen);
  terminalScreen = nullptr;
  if (haveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

bool DosVideoIsOpen() { return isOpen; }

void DosVideoSetCursor(int row, int column) {
  mem.row = row;
  mem.column = column;
}

void DosVideoWriteChar(uint8_t character, uint8_t attribute) {
  if (!onScreen(mem.row, mem.column)) return;
  mem.chars[mem.row][mem.column] = character;
  mem.attrs[mem.row][mem.column] = attribute;
  if (isOpen) drawCell(mem.row, mem.column);
}

void DosVideoBeep() {
  ++mem.beeps;
  if (isOpen) beep();
}

void DosVideoFlush() {
  if (!isOpen) return;
  bool visible = onScreen(mem.row, mem.column) && mem.row < LINES && mem.column < COLS;
  if (visible != cursorVisible) {
    curs_set(visible ? 1 : 0);
    cursorVisible = visible;
  }
  if (visible) move(mem.row, mem.column);
  refresh();
}

void DosVideoRedrawAll() {
  if (!isOpen) return;
  erase();
  for (int r = 0; r < DOS_VIDEO_ROWS; ++r)
    for (int c = 0; c < DOS_VIDEO_COLUMNS; ++c) drawCell(r, c);
  clearok(curscr, TRUE);
  DosVideoFlush();
}

int DosVideoCodeOf(uint32_t codePoint) {
  for (int c = 0x80; c < 0x100; ++c) {
    if (DosCp437CodePoint(uint8_t(c)) == codePoint) return c;
  }
  return -1;
}

bool DosVideoMonochrome() {
  if (isOpen) return !colours;
  return mem.monochrome;
}

uint8_t DosVideoMemChar(int row, int column) {
  return onScreen(row, column) ? mem.chars[row][column] : 0;
}

uint8_t DosVideoMemAttr(int row, int column) {
  return onScreen(row, column) ? mem.attrs[row][column] : 0;
}

void DosVideoMemCursor(int* row, int* column) {
  *row = mem.row;
  *column = mem.column;
}

int DosVideoMemBeeps() { return mem.beeps; }

void DosVideoMemReset() { resetMemory(); }

void DosVideoMemSetMonochrome(bool monochrome) { mem.monochrome = monochrome; }
