// Key input without echo, from the terminal through ncurses or from an
// in-memory queue. See doskeys.h.
#include "lib/dos/doskeys.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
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

// The PC's scan code of a key pressed with Alt: the second code of the
// extended key that Alt and that key give; 00h for keys without one.
int altScanCode(int first, int second) {
  if (second >= 0) {  // an extended key: Alt with F1 to F10 only
    if (first == 0x00 && second >= 0x3B && second <= 0x44) return 0x68 + (second - 0x3B);
    return 0x00;
  }
  // Each row of keys has consecutive Alt scan codes.
  struct Row {
    const char* keys;
    int firstScan;
  };
  static const Row kRows[] = {{"1234567890-=", 0x78},
                              {"QWERTYUIOP[]", 0x10},
                              {"ASDFGHJKL;'`", 0x1E},
                              {"\\ZXCVBNM,./", 0x2B}};
  int c = (first >= 'a' && first <= 'z') ? first - 0x20 : first;
  if (c > 0x20 && c < 0x7F) {
    for (const Row& row : kRows) {
      const char* at = strchr(row.keys, c);
      if (at != nullptr) return row.firstScan + static_cast<int>(at - row.keys);
    }
  }
  switch (c) {
    case 0x1B: return 0x01;
    case 0x08: return 0x0E;
    case 0x0D: return 0x1C;
    case 0x09: return 0xA5;
    default: return 0x00;
  }
}

// One key as DOS delivers it: the code, and the second code of an extended
// key (-1 for a key of one code).
struct KeyCodes {
  int first;
  int second;
};

// The rest of an escape sequence that was not recognised: CSI parameters up
// to the final byte, or the one byte after ESC O.
template <typename Source>
void swallowSequence(int introducer, Source& source) {
  if (introducer == 'O') {
    source.now();
    return;
  }
  for (int i = 0; i < 32; ++i) {
    int c = source.now();
    if (c < 0 || (c >= 0x40 && c <= 0x7E)) return;
  }
}

// A character of several UTF-8 bytes that arrived with its first byte: its
// code page 437 code, or the extended key 00h 00h when the code page has
// none or the bytes form no character. A high byte that arrived alone (a
// terminal that does not speak UTF-8) is its own code.
template <typename Source>
KeyCodes decodeHighByte(int lead, Source& source) {
  int expected = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
               : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
  uint32_t codePoint = static_cast<uint32_t>(lead) & (0x3Fu >> expected);
  int got = 0;
  while (got < expected) {
    int c = source.now();
    if (c < 0) break;
    if (c < 0x80 || c > 0xBF) {
      source.unread(c);
      break;
    }
    codePoint = (codePoint << 6) | static_cast<uint32_t>(c & 0x3F);
    ++got;
  }
  if (got == 0) return {lead, -1};
  int code = got == expected ? DosVideoCodeOf(codePoint) : -1;
  if (code < 0) return {0x00, 0x00};
  return {code, -1};
}

// A key other than Esc: curses's key numbers become DOS key codes.
template <typename Source>
KeyCodes decodePlain(int key, Source& source) {
  if (key == KEY_BACKSPACE || key == 0x7F) return {0x08, -1};
  if (key == KEY_ENTER) return {0x0D, -1};
  if (key < 0x80) return {key, -1};
  if (key < 0x100) return decodeHighByte(key, source);
  for (const Extended& e : kExtended) {
    if (e.key == key) return {e.first, e.second};
  }
  if (key >= KEY_F(1) && key <= KEY_F(10)) return {0x00, 0x3B + (key - KEY_F(1))};
  if (key >= KEY_F(13) && key <= KEY_F(22)) return {0x00, 0x54 + (key - KEY_F(13))};  // shifted
  return {0x00, 0x00};  // any other special key
}

// One key from the codes that have arrived together, starting with first.
// Esc with nothing after it is Esc. Esc followed at once by a key is that
// key pressed with Alt (how a terminal sends it): the extended key 00h and
// the Alt scan code. Esc and the start of a sequence nobody knows is the
// extended key 00h 00h rather than Esc and stray characters.
template <typename Source>
KeyCodes decodeKey(int first, Source& source) {
  if (first != 0x1B) return decodePlain(first, source);
  int next = source.now();
  if (next < 0) return {0x1B, -1};
  if (next == '[' || next == 'O') {
    swallowSequence(next, source);
    return {0x00, 0x00};
  }
  KeyCodes inner = {0x1B, -1};
  if (next != 0x1B) {
    inner = decodePlain(next, source);
  } else {
    // Esc Esc: Alt+Esc, or Alt with a sequence nobody knows.
    int after = source.now();
    if (after == '[' || after == 'O') {
      swallowSequence(after, source);
      return {0x00, 0x00};
    }
    if (after >= 0) source.unread(after);
  }
  return {0x00, altScanCode(inner.first, inner.second)};
}

// Codes from the terminal that have already arrived: curses without waiting.
// A resize is no key: the screen is drawn again and nothing has arrived.
struct TerminalSource {
  int now() {
    nodelay(stdscr, TRUE);
    int c = getch();
    nodelay(stdscr, FALSE);
    if (c == KEY_RESIZE) DosVideoRedrawAll();
    return c == ERR || c == KEY_RESIZE ? -1 : c;
  }
  void unread(int c) { ungetch(c); }
};

// Bytes that arrived together, for tests.
struct BytesSource {
  const unsigned char* bytes;
  size_t length;
  size_t position;
  int now() { return position < length ? bytes[position++] : -1; }
  void unread(int) { --position; }
};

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
    TerminalSource source;
    KeyCodes codes = decodeKey(key, source);
    pendingSecond = codes.second;
    return codes.first;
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

void DosKeysPushArrival(const char* bytes) {
  BytesSource source{reinterpret_cast<const unsigned char*>(bytes), strlen(bytes), 0};
  for (int c = source.now(); c >= 0; c = source.now()) {
    KeyCodes codes = decodeKey(c, source);
    queue.push_back(codes.first);
    if (codes.second >= 0) queue.push_back(codes.second);
  }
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
