// Helpers shared by the modules of lib/dos and used nowhere else: the last
// DOS error, errno translation, whole-file share locks and path mapping that
// records why a path names nothing.
#pragma once
#include <string>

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
