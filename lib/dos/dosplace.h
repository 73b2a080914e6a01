// Directories held by descriptor, for writing files below a directory the
// user named and nowhere else.
//
// The named directory itself is taken as the user gave it (links in that
// path are followed: the user chose them). Below it every component is
// walked from the descriptor of the one above, never through a link, and a
// directory that is missing is made there, so a link planted anywhere below
// the named directory can lead nothing outside it. Names are matched
// without regard to ASCII case, as DOS paths are (an exact-case entry
// first, else the first match in byte order).
#pragma once
#include "lib/dos/dosfile.h"

struct DosDir;

// Opens the directory dosPath names; with make, missing directories of the
// path are made first. nullptr on failure (DosLastError: 3 path not found,
// 5 something other than a directory, 15 invalid drive).
DosDir* DosDirOpen(const char* dosPath, bool make);

// Walks the relative DOS path rel ('\' or '/' between components) down from
// dir, making missing directories when make is set; dir stays open. A
// component that is a link, something other than a directory, ".." or a
// drive fails (error 5), as does one that cannot be made.
DosDir* DosDirDescend(DosDir* dir, const char* rel, bool make);

void DosDirClose(DosDir* dir);

// What name in dir is, not following a link: 0 nothing, 1 a directory,
// 2 anything else (a link included).
int DosDirKind(DosDir* dir, const char* name);

// A new file of this program's own in dir, under pattern with every '?'
// replaced by a random hexadecimal digit ("$VL?????.WK"), created
// exclusively (a name that is taken is never opened: another one is
// drawn). The stream is a create stream (DOS_OPEN_CREATE, share lock taken)
// that DosFileRename and DosFileRemove act on. nullptr on failure.
DosFile* DosDirCreateTemp(DosDir* dir, const char* pattern, bool text);
