// Key reading: the bytes that arrive together are one key. Esc on its own,
// Esc followed at once by a key (Alt and that key), escape sequences and
// UTF-8 characters, read from a real terminal on a pseudo-terminal and from
// the in-memory keyboard.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/dos/doskeys.h"
#include "lib/dos/dosvideo.h"

namespace {

struct ArrivalCase {
  const char* bytes;       // written to the terminal at once
  std::vector<int> codes;  // what the key reader gives for them, in order
};

// Cases whose meaning does not depend on the terminal description.
const ArrivalCase kCommonCases[] = {
    {"\x1b", {0x1B}},                    // Esc on its own
    {"\x1b" "a", {0x00, 0x1E}},          // Alt+A
    {"\x1b" "A", {0x00, 0x1E}},          // Alt+Shift+A: the same key
    {"\x1b" "m", {0x00, 0x32}},
    {"\x1b" "q", {0x00, 0x10}},
    {"\x1b" "1", {0x00, 0x78}},
    {"\x1b" "0", {0x00, 0x81}},
    {"\x1b" "=", {0x00, 0x83}},
    {"\x1b" "~", {0x00, 0x00}},          // Alt with a key the PC lacks it for
    {"\x1b\r", {0x00, 0x1C}},
    {"\x1b\x1b", {0x00, 0x01}},
    {"\x1b\x1b[5;9~", {0x00, 0x00}},    // Alt and a sequence nobody knows
    {"\x1b[5;9~", {0x00, 0x00}},
    {"\x1b\xc3\xa9", {0x00, 0x00}},      // Alt and a UTF-8 character
    {"ab", {'a', 'b'}},
    {"\x7f", {0x08}},
    {"\xc3\xa9", {0x82}},                // e acute: its code page 437 code
    {"\xc3\xa9z", {0x82, 'z'}},
    {"\xe2\x95\x94", {0xC9}},            // a frame corner
    {"\xe2\x82\xac", {0x00, 0x00}},      // the euro sign: not in the code page
    {"\xf0\x9f\x98\x80", {0x00, 0x00}},  // four bytes, one key
};

// Only the in-memory keyboard: a terminal would not send these.
const ArrivalCase kMemoryCases[] = {
    {"\xe9", {0xE9}},                  // a high byte alone (no UTF-8)
    {"\xe2\x82z", {0x00, 0x00, 'z'}},  // a character cut short
    {"\x1b[1;5Q", {0x00, 0x00}},       // a sequence nobody knows
    {"\x1bOx", {0x00, 0x00}},
};

std::string Hex(const std::vector<int>& codes) {
  std::string s;
  char buf[8];
  for (int c : codes) {
    snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  return s;
}

TEST(DosKeys, BytesThatArriveTogetherAreOneKeyInMemory) {
  std::vector<ArrivalCase> cases(std::begin(kCommonCases), std::end(kCommonCases));
  cases.insert(cases.end(), std::begin(kMemoryCases), std::end(kMemoryCases));
  for (const ArrivalCase& c : cases) {
    DosKeysMemReset();
    DosKeysPushArrival(c.bytes);
    std::vector<int> got;
    for (int code = DosKeysRead(); code >= 0; code = DosKeysRead()) got.push_back(code);
    EXPECT_EQ(Hex(c.codes), Hex(got)) << Hex(std::vector<int>(c.bytes, c.bytes + strlen(c.bytes)));
  }
  DosKeysMemReset();
}

// Reads what the child reports on fd until it holds n codes, draining the
// terminal's output meanwhile so that the child never blocks on it.
std::vector<int> ReadCodes(int fd, int master, size_t n) {
  std::vector<int> codes;
  std::string text;
  while (codes.size() < n) {
    struct pollfd p[2] = {{fd, POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(p, 2, 10000) <= 0) break;
    char buf[512];
    if (p[1].revents & POLLIN) {
      if (read(master, buf, sizeof buf) <= 0) break;
    }
    if (p[0].revents & (POLLIN | POLLHUP)) {
      ssize_t got = read(fd, buf, sizeof buf);
      if (got <= 0) break;
      text.append(buf, size_t(got));
      size_t end;
      while ((end = text.find(' ')) != std::string::npos) {
        codes.push_back(int(strtol(text.substr(0, end).c_str(), nullptr, 16)));
        text.erase(0, end + 1);
      }
    }
  }
  return codes;
}

// The real terminal reader, through curses, on a pseudo-terminal: each case
// is one write, and the next is only written once the reader has given the
// codes of the last, so no two cases ever arrive together.
TEST(DosKeys, BytesThatArriveTogetherAreOneKeyOnATerminal) {
  int report[2];
  ASSERT_EQ(0, pipe(report));
  struct winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    setenv("TERM", "xterm-256color", 1);
    if (DosVideoOpen() != DOS_VIDEO_OK) _exit(20);
    if (write(report[1], "00 ", 3) != 3) _exit(21);  // ready
    for (;;) {
      int code = DosKeysRead();
      char buf[8];
      int n = snprintf(buf, sizeof buf, "%02X ", code & 0xFF);
      if (code < 0 || write(report[1], buf, size_t(n)) != n) _exit(22);
      if (code == 'q') break;
    }
    DosVideoClose();
    _exit(0);
  }
  close(report[1]);
  ASSERT_EQ(1u, ReadCodes(report[0], master, 1).size()) << "the screen did not open";

  std::vector<ArrivalCase> cases(std::begin(kCommonCases), std::end(kCommonCases));
  cases.push_back({"\x1bOA", {0xE0, 0x48}});  // a sequence the terminal knows: Up
  cases.push_back({"\x1b\x1bOA", {0x00, 0x00}});  // Alt+Up
  cases.push_back({"\x1bOP", {0x00, 0x3B}});  // F1
  cases.push_back({"\x1b\x1bOP", {0x00, 0x68}});  // Alt+F1
  cases.push_back({"q", {'q'}});
  for (const ArrivalCase& c : cases) {
    size_t n = strlen(c.bytes);
    ASSERT_EQ(ssize_t(n), write(master, c.bytes, n));
    std::vector<int> got = ReadCodes(report[0], master, c.codes.size());
    EXPECT_EQ(Hex(c.codes), Hex(got)) << Hex(std::vector<int>(c.bytes, c.bytes + n));
  }
  int status = 0;
  for (;;) {  // drain the terminal until the child has gone
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    struct pollfd p = {master, POLLIN, 0};
    char buf[512];
    if (poll(&p, 1, 100) > 0 && read(master, buf, sizeof buf) <= 0) {
      waitpid(pid, &status, 0);
      break;
    }
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(master);
  close(report[0]);
}

}  // namespace
