// Helpers shared by the modules of lib/dos and used nowhere else: the last
// DOS error, errno translation, whole-file share locks, directory listing
// and path mapping that records why a path names nothing.
#pragma once
#include <dirent.h>

#include <string>

#include "lib/dos/dosfile.h"

// Records a DOS error number for DosLastError.
void DosSetLastError(int dosError);
// Translates errno of a failed call on hostPath into a DOS error number and
// records it. ENOENT becomes 3 (path not found) when the directory that
// should hold hostPath is missing too, else 2.
void DosSetErrno(int err, const std::string& hostPath);

// Maps dosPath; records the DOS error and returns false for a path that
// names nothing (a missing drive, a ".." above a drive's root).
bool DosMapPath(const char* dosPath, std::string* host);

// Takes a whole-file open-file-description lock (F_RDLCK or F_WRLCK) on fd
// without waiting. Returns 0, or the errno of the failure (EAGAIN when
// another open description holds a conflicting lock). File systems that keep
// no locks at all are treated as granting it.
int DosLockFd(int fd, short type);

// Before a rename: sets *held when some other open description holds a lock
// on hostPath. Returns a descriptor that keeps our own exclusive lock (when
// one could be taken) until the caller closes it after the rename, or -1.
int DosHoldForRename(const std::string& hostPath, bool* held);

// Some other open description holds a lock on fd's file that an exclusive
// lock would conflict with.
bool DosLockedByOthers(int fd);

// Opens name in directory dirFd (AT_FDCWD: a path) with the extra open
// flags (O_NOFOLLOW or 0) to lock it, never to read: for reading and
// writing where that is allowed, so that the lock may be exclusive
// (*exclusive set), else for reading. -1 with errno when neither opens.
int DosOpenToLock(int dirFd, const char* name, int flags, bool* exclusive);

// The same for the entry name of the directory dirFd, never through a link
// (a link there is not opened, so nothing is held).
int DosHoldForRenameAt(int dirFd, const std::string& name, bool* held);

// The first entry in byte order of the directory dirPath (relative to
// dirFd; AT_FDCWD for a plain path) equal to name without regard to ASCII
// case; empty when there is none or the directory cannot be read.
std::string DosFindIgnoringCase(int dirFd, const char* dirPath, const std::string& name);

// The entry of directory dirFd that the DOS name stands for: name itself
// when that exists as spelled (a link counts, unfollowed), else the first
// entry in byte order equal to it without regard to ASCII case, else name.
std::string DosEntryAt(int dirFd, const std::string& name);

// Makes the new file name in directory dirFd (exclusive, never through a
// link) and opens it as a create stream that keeps a descriptor of dirFd and
// the name (host is the path messages and errors use). With replaceName, what
// the name already holds is removed first by the name alone, unless it is
// read-only or a directory (error 5), another program holds it open (32) or
// it cannot be opened to tell (5). nullptr on failure, the DOS error recorded
// and the errno in *err (0 when there was none).
DosFile* DosCreateAt(int dirFd, const std::string& name, const std::string& host, bool text,
                     DosShare share, bool replaceName, int* err);

// Opens the host directory to list it (VLTEST_FAIL_DIR refuses it as
// access denied); nullptr with errno set on failure.
DIR* DosOpenListing(const std::string& host);
// The next entry of d; nullptr at the end, with *failure the errno of a
// read that failed (0 when the listing is complete).
struct dirent* DosNextEntry(DIR* d, int* failure);
