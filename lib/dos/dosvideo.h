// The PC text screen: 80 by 25 cells, one character and one attribute byte
// per cell, and the two video services the installer uses (set the cursor
// position; write one character with its attribute at the cursor without
// moving it), plus the beep and the monochrome test of the equipment list.
//
// Every cell written is kept in an in-memory screen. Until DosVideoOpen
// succeeds that screen is all there is, which is what unit tests use; once
// open, the screen is also drawn on the user's terminal through ncurses:
// foreground, background, intensity and blink map to terminal colours and
// attributes, and the code page 437 graphics (frame lines and the rest) are
// shown as their Unicode equivalents. The terminal does not switch to an
// alternate screen, so the last screen stays visible after the program ends.
//
// The terminal is put back (cursor, colours, input mode) by DosVideoClose, at
// exit, and on SIGINT, SIGTERM, SIGHUP, SIGQUIT and the fatal signals.
#pragma once
#include <cstdint>

enum {
  DOS_VIDEO_ROWS = 25,
  DOS_VIDEO_COLUMNS = 80,
};

// Results of DosVideoOpen.
enum {
  DOS_VIDEO_OK = 0,
  DOS_VIDEO_NOT_TERMINAL = 1,  // standard input or output is not a terminal
  DOS_VIDEO_NO_TERMINFO = 2,   // the terminal type is unknown
  DOS_VIDEO_TOO_SMALL = 3,     // fewer than 80 columns or 25 rows
};

// Takes over the terminal. On failure the terminal is left as it was and
// *rowsOut and *columnsOut (when given) tell its size where it is known.
int DosVideoOpen(int* rowsOut = nullptr, int* columnsOut = nullptr);
// Shows what was written, puts the hardware cursor where the program left
// it, and gives the terminal back. Harmless when not open.
void DosVideoClose();
bool DosVideoIsOpen();

// BIOS set cursor position (page 0). A position off the 80 by 25 screen
// (such as row 51) hides the cursor.
void DosVideoSetCursor(int row, int column);
// BIOS write character and attribute at the cursor, repeat count 1; the
// cursor does not move. Nothing is written when the cursor is off screen.
void DosVideoWriteChar(uint8_t character, uint8_t attribute);
// The bell.
void DosVideoBeep();
// Brings the terminal up to date with the cells written so far and places
// its cursor; the key reader calls it before waiting for a key.
void DosVideoFlush();
// Draws every cell again on a terminal that lost them (after a resize).
void DosVideoRedrawAll();

// The code page 437 code (80h to FFh) of a Unicode character outside ASCII,
// or -1 when the code page has none: how a key typed on a terminal that
// speaks UTF-8 reaches a program as a PC keyboard would give it.
int DosVideoCodeOf(uint32_t codePoint);

// The equipment list's "80 by 25 monochrome adapter": true when the terminal
// has no colours (or, before DosVideoOpen, when the in-memory screen was set
// to monochrome by DosVideoMemSetMonochrome).
bool DosVideoMonochrome();

// The in-memory screen, for tests and for anyone who wants to look.
uint8_t DosVideoMemChar(int row, int column);
uint8_t DosVideoMemAttr(int row, int column);
void DosVideoMemCursor(int* row, int* column);
int DosVideoMemBeeps();               // bells rung since the last reset
void DosVideoMemReset();              // blanks (07h), cursor (0, 0), no bells
void DosVideoMemSetMonochrome(bool monochrome);
