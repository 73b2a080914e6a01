// Directory listing of subdirectories, the local time zone's offset at a
// given moment, whether standard error is a terminal, standard output
// kept for one stream of data, and large working areas: what a tool that
// walks a project tree, writes a stream for another program or holds a
// whole file in memory needs from the host.
#pragma once
#include <cstddef>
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
// reader. From then on a reader that has gone makes a write fail (and
// ferror tell) instead of ending the program. Returns stdout itself when
// the host cannot split them.
std::FILE* DosTakeStdout();

// A working area of at least n bytes, as malloc gives it (release it with
// free; realloc may move it), aligned to 2 MB and rounded up to a multiple
// of that, which the host is asked to back with large pages where it can:
// an area of megabytes then costs a few page faults on first touch instead
// of one per 4 KB. Its bytes are not cleared. Null when memory runs out.
void* DosAllocLarge(size_t n);

// From now on, blocks of 256 KB and more are the host's own pages, given
// back as soon as they are freed. Without it the C library raises that
// bound to the largest block freed so far, and a program that takes and
// frees a file-sized buffer per file keeps a heap that grows with the
// largest of them and its fragments.
void DosReturnLargeBlocks();
