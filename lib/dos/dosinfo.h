// Directory listing of subdirectories, the local time zone's offset at a
// given moment, and whether standard error is a terminal: what a tool that
// walks a project tree and stamps dates with their zone needs from the host.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The subdirectories of dosPath ("" for the current directory), names only,
// sorted in byte order; names starting with '.' are left out. False when the
// directory cannot be read (DosLastError tells why).
bool DosListDirs(const char* dosPath, std::vector<std::string>* names);

// Seconds east of UTC of the host's local time (TZ) at the given count of
// seconds since 1970; 0 when the host cannot tell.
int32_t DosUtcOffset(uint32_t seconds);

// Standard error is a terminal.
bool DosStderrIsConsole();
