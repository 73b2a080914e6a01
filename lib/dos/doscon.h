// DOS console, break key, environment and local time.
//
// "Console" means both standard input and output are terminals. A key read
// without echo switches the terminal to non-canonical mode without echo, with
// Ctrl-C still raising SIGINT; the mode is restored on every way out (normal
// end, DosExit, a fatal signal). The break key is SIGINT.
#pragma once
#include <cstdint>

bool DosStdinStdoutAreConsole();
bool DosKeyWaiting();           // a key can be read without blocking
int DosReadKey();               // one byte without echo; -1 on end of input
void DosConsoleWrite(const char* s);  // straight to the terminal, unbuffered
void DosBeep();

// Installs handler for the break key (SIGINT). The handler runs in signal
// context: it should only set a flag.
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
