// DOS directory and attribute services: find-first/find-next, make
// directory, directory test, rename, delete, hard link, read-only attribute,
// file time stamps, disk free space, directory sync.
//
// Find-first/next match '*' and '?' without regard to case; a pattern ending
// in ".*" also matches names without a dot. Only ordinary files are returned:
// no directories, special files, or names starting with '.'. Names come back
// in byte order of the host names. The match runs over the whole name ('*'
// may span dots), so "*.C" also finds "A.B.C". Failures record a DOS error
// for DosLastError (dosfile.h): 18 no more files (the directory holds no
// match), 3 path not found, 15 invalid drive, 5 access denied (a directory
// that cannot be read, or only in part: then nothing is returned).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DosFindData {
  std::vector<std::string> names;  // matches, sorted
  size_t next = 0;
  char name[256];                  // current match (file name only)
};

// Returns true and fills data->name with the first match of pattern (a DOS
// path whose last component may hold wild cards), false when none.
bool DosFindFirst(const char* pattern, DosFindData* data);
bool DosFindNext(DosFindData* data);

// 0: does not exist, 1: a directory, 2: something else.
int DosPathKind(const char* dosPath);
// The path's last component is a symbolic link (DOS has none).
bool DosPathIsLink(const char* dosPath);

bool DosMkdir(const char* dosPath);
// Deletes a file. As on DOS, a directory or a file with the read-only
// attribute is not deleted (error 5).
bool DosRemove(const char* dosPath);
// Removes one name of a file whatever its read-only attribute, without
// touching the attribute: for a name that is a second link to a file that
// must keep its attribute under its other name. Not for directories.
bool DosRemoveName(const char* dosPath);
// Fails when the target exists (error 5; a name that differs only in case
// is the same file) or when another program, or another stream of this one,
// holds `from` open (error 32; the rename takes an exclusive lock on it
// first and keeps it until the rename is done).
bool DosRename(const char* from, const char* to);
// Atomic replace: renames from onto to even when to exists (POSIX rename).
// Fails when another program holds `to` open.
bool DosReplace(const char* from, const char* to);
// Hard link; false where the file system does not support it.
bool DosLink(const char* existing, const char* newName);
// fsync of the directory that holds dosPath.
bool DosSyncDirOf(const char* dosPath);

// Read-only attribute = no write permission bits.
bool DosSetReadOnly(const char* dosPath, bool readOnly);
bool DosIsReadOnly(const char* dosPath);
// Host permission bits of a file (-1 when it does not exist) and setting them.
int DosGetMode(const char* dosPath);
bool DosSetMode(const char* dosPath, int mode);

// Modification time in seconds since 1970; false when missing.
bool DosGetFileTime(const char* dosPath, uint32_t* seconds);
bool DosSetFileTime(const char* dosPath, uint32_t seconds);

// Free bytes on the drive holding dosPath, saturated at 0xFFFFFFFF.
bool DosDiskFree(const char* dosPath, uint32_t* freeBytes);
