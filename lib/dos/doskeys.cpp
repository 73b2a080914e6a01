// Key input without echo, from the terminal through ncurses or from an
// in-memory queue. See doskeys.h.
#include "lib/dos/doskeys.h"

#include <cerrno>
#include <deque>

#include <ncursesw/curses.h>

#include "lib/dos/dosvideo.h"

namespace {

std::deque<int> queue;  // in-memory keys
int pendingSecond = -1;  // the second code of an extended key from the terminal
void (*refillQueue)(void*) = nullptr;
void* refillContext = nullptr;
bool ended = false;

struct Extended {
  int key;
  int first;
  int second;
};

const Extended kExtended[] = {
    {KEY_UP, 0xE0, 0x48},    {KEY_DOWN, 0xE0, 0x50},  {KEY_LEFT, 0xE0, 0x4B},
    {KEY_RIGHT, 0xE0, 0x4D}, {KEY_HOME, 0xE0, 0x47},  {KEY_END, 0xE0, 0x4F},
    {KEY_PPAGE, 0xE0, 0x49}, {KEY_NPAGE, 0xE0, 0x51}, {KEY_IC, 0xE0, 0x52},
    {KEY_DC, 0xE0, 0x53},    {KEY_B2, 0x00, 0x4C},    {KEY_BTAB, 0x00, 0x0F},
    {KEY_F(11), 0x00, 0x85}, {KEY_F(12), 0x00, 0x86},
};

// The rest of an escape sequence that curses did not recognise: CSI
// parameters up to the final byte, or the one byte after ESC O.
void swallowSequence(int introducer) {
  if (introducer == 'O') {
    getch();
    return;
  }
  if (introducer != '[') return;
  for (int i = 0; i < 32; ++i) {
    int c = getch();
    if (c == ERR || (c >= 0x40 && c <= 0x7E)) return;
  }
}

// One key code from the terminal.
int readTerminal() {
  for (;;) {
    DosVideoFlush();
    errno = 0;
    int key = getch();
    if (key == ERR) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (key == KEY_RESIZE) {
      DosVideoRedrawAll();
      continue;
    }
    if (key == 0x1B) {
      nodelay(stdscr, TRUE);
      int next = getch();
      bool sequence = next == '[' || next == 'O';
      if (sequence) swallowSequence(next);
      nodelay(stdscr, FALSE);
      if (!sequence) {
        // A lone Esc, or Esc and then another key typed right after it:
        // two keys, as on DOS; the second is read next.
        if (next != ERR) ungetch(next);
        return 0x1B;
      }
      pendingSecond = 0x00;  // a sequence curses does not know
      return 0x00;
    }
    if (key == KEY_BACKSPACE || key == 0x7F) return 0x08;
    if (key == KEY_ENTER) return 0x0D;
    if (key < 0x100) return key;
    for (const Extended& e : kExtended) {
      if (e.key == key) {
        pendingSecond = e.second;
        return e.first;
      }
    }
    if (key >= KEY_F(1) && key <= KEY_F(10)) {
      pendingSecond = 0x3B + (key - KEY_F(1));
      return 0x00;
    }
    if (key >= KEY_F(13) && key <= KEY_F(22)) {  // shifted F1 to F10
      pendingSecond = 0x54 + (key - KEY_F(13));
      return 0x00;
    }
    pendingSecond = 0x00;  // any other special key
    return 0x00;
  }
}

}  // namespace

int DosKeysRead() {
  if (pendingSecond >= 0) {
    int code = pendingSecond;
    pendingSecond = -1;
    return code;
  }
  if (ended) return -1;
  if (DosVideoIsOpen()) {
    int code = readTerminal();
    if (code < 0) ended = true;
    return code;
  }
  if (queue.empty() && refillQueue != nullptr) refillQueue(refillContext);
  if (queue.empty()) {
    ended = true;
    return -1;
  }
  int code = queue.front();
  queue.pop_front();
  return code;
}

bool DosKeysEnded() { return ended; }

void DosKeysPush(int code) { queue.push_back(code & 0xFF); }

void DosKeysPushText(const char* text) {
  for (; *text != '\0'; ++text) queue.push_back(static_cast<unsigned char>(*text));
}

void DosKeysMemReset() {
  queue.clear();
  pendingSecond = -1;
  ended = false;
  refillQueue = nullptr;
  refillContext = nullptr;
}

void DosKeysMemSetRefill(void (*refill)(void*), void* context) {
  refillQueue = refill;
  refillContext = context;
}

int DosKeysMemPending() { return static_cast<int>(queue.size()); }
