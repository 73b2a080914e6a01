// A tar (POSIX pax, extended headers only where a name needs them) or zip
// file written member by member as it is sent: each call hands on the
// bytes the archive library has made so far, so that nothing but the
// member being added is held. Over libarchive (Debian: libarchive-dev),
// which only lib/dos/dospack.cpp includes.
#pragma once
#include <cstdint>
#include <string>

enum class DosPackFormat { Tar, Zip };

struct DosPackState;
struct DosPack {
  DosPackState* State = nullptr;
};

// Starts a file of format. False when the library cannot.
bool DosPackOpen(DosPack* pack, DosPackFormat format);

// Adds a regular file named name (UTF-8, '/' between parts, relative) with
// bytes as its content and date (seconds since 1970) as its time, and
// appends to *out what the member makes. Names are written as UTF-8 and
// marked so (pax path records, the zip UTF-8 flag). False when the library
// fails; the pack is then of no further use.
bool DosPackAdd(DosPack* pack, const std::string& name, const std::string& bytes, uint32_t date,
                std::string* out);

// Ends the file (the tar trailer, the zip directory), appended to *out.
bool DosPackClose(DosPack* pack, std::string* out);

// Frees what the pack holds, whether closed or not; nothing more is made.
void DosPackFree(DosPack* pack);
