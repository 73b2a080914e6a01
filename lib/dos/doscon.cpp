// DOS console, break key, environment and local time over a POSIX terminal.
//
// The first key-waiting test or key read at a terminal switches it to
// non-canonical mode without echo (ISIG stays on, so Ctrl-C still raises
// SIGINT) and keeps it so, so that keys typed between reads are not echoed.
// The saved mode is put back by DosConsoleRestore, DosExit, an atexit hook,
// and handlers for the fatal signals that restore and then re-raise.
#include "lib/dos/doscon.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

struct termios savedMode;
volatile sig_atomic_t rawActive;  // savedMode holds the mode to put back
bool hooksInstalled;

void RestoreTerminal() {
  if (rawActive) {
    tcsetattr(0, TCSANOW, &savedMode);
    rawActive = 0;
  }
}

// Restores the terminal, then lets the signal take its default action.
void FatalSignal(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallExitHooks() {
  if (hooksInstalled) return;
  hooksInstalled = true;
  atexit(RestoreTerminal);
  static const int sigs[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
  for (int sig : sigs) {
    // Leave alone whatever another party (a sanitizer, a test harness) set.
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = FatalSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

// Puts a terminal on standard input into key mode; false when standard input
// is no terminal.
bool EnterKeyMode() {
  if (!isatty(0)) return false;
  if (rawActive) return true;
  struct termios t;
  if (tcgetattr(0, &t) != 0) return false;
  InstallExitHooks();
  savedMode = t;
  t.c_lflag &= ~tcflag_t(ICANON | ECHO);
  t.c_lflag |= ISIG;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  rawActive = 1;
  if (tcsetattr(0, TCSANOW, &t) != 0) {
    rawActive = 0;
    return false;
  }
  return true;
}

void WriteAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= size_t(w);
  }
}

}  // namespace

bool DosStdinStdoutAreConsole() { return isatty(0) && isatty(1); }

bool DosKeyWaiting() {
  EnterKeyMode();
  struct pollfd p;
  p.fd = 0;
  p.events = POLLIN;
  p.revents = 0;
  // A short wait keeps a caller's polling loop from spinning the CPU.
  int r = poll(&p, 1, 10);
  return r > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

int DosReadKey() {
  EnterKeyMode();
  unsigned char c;
  ssize_t n = read(0, &c, 1);
  if (n == 1) return c;
  return -1;  // end of input, or interrupted by the break key
}

void DosConsoleWrite(const char* s) {
  if (!s) return;
  // Like DOS direct console output, this goes to standard output's handle
  // (the terminal at a console), past stdio's buffer.
  fflush(stdout);  // keep order with what stdio holds
  WriteAll(1, s, strlen(s));
}

void DosBeep() { DosConsoleWrite("\a"); }

void DosConsoleRestore() { RestoreTerminal(); }

void DosSetBreakHandler(void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  // The default action ends the process; with a terminal in key mode, put
  // its mode back first.
  sa.sa_handler = handler == SIG_DFL ? FatalSignal : handler;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a break interrupts a key read so the caller sees the flag.
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
}

void DosExit(int code) {
  fflush(nullptr);
  RestoreTerminal();
  exit(code);
}

const char* DosGetEnv(const char* name) { return getenv(name); }

void DosLocalTime(uint32_t seconds, DosTime* out) {
  time_t t = time_t(seconds);
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  if (!localtime_r(&t, &tm)) {
    memset(out, 0, sizeof *out);
    return;
  }
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
}

uint32_t DosNow() {
  time_t t = time(nullptr);
  return t < 0 ? 0 : uint32_t(t);
}
