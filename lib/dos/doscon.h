// DOS console, break key, environment and local time.
//
// "Console" means both standard input and output are terminals. A key read
// without echo switches the terminal to non-canonical mode without echo, with
// Ctrl-C still raising SIGINT; the mode is restored on every way out (normal
// end, DosExit, a fatal signal). The break key is SIGINT.
#pragma once
#include <cstdint>

bool DosStdinStdoutAreConsole();
// A key can be read without blocking. Waits at most a few milliseconds, so
// a caller's polling loop does not spin.
bool DosKeyWaiting();
int DosReadKey();               // one byte without echo; -1 on end of input
                                // or when a break interrupted the wait
// Straight to the console (the handle of standard output), unbuffered; what
// stdio holds for standard output is flushed first, to keep the order.
void DosConsoleWrite(const char* s);
void DosBeep();
// Puts the terminal's saved mode back now (it is also done on every exit).
void DosConsoleRestore();

// Installs handler for the break key (SIGINT). The handler runs in signal
// context: it should only set a flag. SIG_IGN ignores the break; SIG_DFL
// lets it end the process (after restoring the terminal). May be called from
// inside the handler itself. The handler interrupts a waiting key read.
void DosSetBreakHandler(void (*handler)(int));

// Flushes stdio, restores the terminal and exits.
[[noreturn]] void DosExit(int code);

const char* DosGetEnv(const char* name);  // nullptr when unset

struct DosTime {
  int year, month, day, hour, minute, second;  // month 1-12
};
// Local time (host TZ) of a count of seconds since 1970.
void DosLocalTime(uint32_t seconds, DosTime* out);
uint32_t DosNow();
