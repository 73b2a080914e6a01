// Directory listing of subdirectories, the local time zone's offset at a
// given moment, whether standard error is a terminal, and standard output
// kept for one stream of data: what a tool that walks a project tree and
// writes a stream for another program needs from the host.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The subdirectories of dosPath ("" for the current directory), names only,
// sorted in byte order; names starting with '.' and links to directories are
// left out. False when the
// directory cannot be read (DosLastError tells why).
bool DosListDirs(const char* dosPath, std::vector<std::string>* names);

// Seconds east of UTC of the host's local time (TZ) at the given count of
// seconds since 1970; 0 when the host cannot tell.
int32_t DosUtcOffset(uint32_t seconds);

// Standard error is a terminal.
bool DosStderrIsConsole();

// Standard output for the caller alone: returns a stream on the original
// standard output and sends whatever else is printed on standard output
// (diagnostic lines of the readers) to standard error from then on,
// unbuffered so that it keeps its place among the messages. A pipe is
// widened where the host allows, so that the caller can run ahead of its
// reader. Returns stdout itself when the host cannot split them.
std::FILE* DosTakeStdout();
