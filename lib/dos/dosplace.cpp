// Directories held by descriptor: the named one opened as given, the ones
// below walked and made without following links, and files of our own
// created in them.
#include "lib/dos/dosplace.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "lib/dos/doscrit.h"
#include "lib/dos/dosint.h"
#include "lib/dos/dostest.h"

// Directories are held with O_PATH: walking through one needs no right to
// list it, as with a path.
struct DosDir {
  int fd = -1;
  std::string host;  // for messages and error mapping only
};

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// The "." of the working directory is dropped, so "." and "A" give "A".
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Takes over fd: it ends up in the returned DosDir or, when memory runs out, is closed here, so
// callers must not close it after the call.
DosDir* NewDir(int fd, const std::string& host) {
  DosDir* d = new (std::nothrow) DosDir;
  if (!d) {
    close(fd);
    DosSetLastError(4);
    return nullptr;
  }
  d->fd = fd;
  d->host = host;
  return d;
}

// Makes the missing directories of host, outermost first, as named.
bool MakeHostDirs(const std::string& host) {
  // Each prefix that ends before a '/' or at the end is made in turn: "/a/b" gives "/a", then
  // "/a/b". Starting at 1 keeps a leading '/' from producing an empty name.
  for (size_t at = 1; at <= host.size(); at++) {
    if (at != host.size() && host[at] != '/') continue;
    std::string part = host.substr(0, at);
    for (;;) {
      if (DosTestFailWrite()) {
        DosSetLastError(39);
        return false;
      }
      // EEXIST also covers a plain file of that name; the O_DIRECTORY open in DosDirOpen then
      // refuses it.
      if (mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) break;
      int e = errno;
      if (e == EINTR || DosCritAsk(e, true)) continue;
      DosSetErrno(e, part);
      return false;
    }
  }
  return true;
}

// Random bits for temporary names; the clock and the process id where the
// kernel has no random source.
uint64_t RandomBits() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) == sizeof v) return v;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  static uint64_t count;
  // The counter makes two calls that read the same clock value differ.
  return (uint64_t(ts.tv_nsec) << 20) ^ uint64_t(ts.tv_sec) ^ (uint64_t(getpid()) << 40) ^ ++count;
}

}  // namespace

// Falls back to name itself when nothing matches, so a caller can go on to create the entry as
// spelled.
std::string DosEntryAt(int dirFd, const std::string& name) {
  struct stat st;
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  std::string found = DosFindIgnoringCase(dirFd, ".", name);
  return found.empty() ? name : found;
}

DosDir* DosDirOpen(const char* dosPath, bool make) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return nullptr;
  // made allows one round of making directories; a second ENOENT is reported instead of looping.
  for (bool made = false;;) {
    int fd = open(host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return NewDir(fd, host);
    int e = errno;
    if (e == EINTR || DosCritAsk(e, false)) continue;
    if (e == ENOENT && make && !made) {
      if (!MakeHostDirs(host)) return nullptr;
      made = true;
      continue;
    }
    DosSetErrno(e, host);
    // Must follow DosSetErrno, so that 3 is the error that stays.
    if (e == ENOENT) DosSetLastError(3);
    return nullptr;
  }
}

DosDir* DosDirDescend(DosDir* dir, const char* rel, bool make) {
  if (!dir) return nullptr;
  // The walk closes each descriptor as it moves down, so it starts from a duplicate and dir keeps
  // its own.
  int fd = fcntl(dir->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    DosSetErrno(errno, dir->host);
    return nullptr;
  }
  std::string host = dir->host;
  std::vector<std::string> comps;
  std::string cur;
  // The terminating null ends a component as a separator does, so the last one is stored too.
  // Empty and "." components vanish: "\A\.\B" gives A and B, still below dir.
  for (const char* p = rel ? rel : ""; ; p++) {
    if (*p == '\0' || IsSep(*p)) {
      if (!cur.empty() && cur != ".") comps.push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  for (const std::string& c : comps) {
    // Checked as the walk reaches it: with make, "A\..\B" has already made A when ".." is refused.
    if (c == ".." || c.find(':') != std::string::npos) {
      close(fd);
      DosSetLastError(5);
      return nullptr;
    }
    const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    std::string name = DosEntryAt(fd, c);
    int next = -1;
    for (bool made = false;;) {
      next = openat(fd, name.c_str(), flags);
      if (next >= 0) break;
      int e = errno;
      if (e == EINTR || DosCritAsk(e, false)) continue;
      if (e == ENOENT && make && !made) {
        made = true;
        if (DosTestFailWrite()) {
          e = ENOSPC;
        } else if (mkdirat(fd, name.c_str(), 0777) == 0 || errno == EEXIST) {
          // Opens again with O_NOFOLLOW, so an entry that someone else put there first is checked
          // like any other.
          continue;
        } else {
          e = errno;
        }
      }
      close(fd);
      // A link or a file where a directory should be is refused outright.
      if (e == ELOOP || e == ENOTDIR) DosSetLastError(5);
      else DosSetErrno(e, Join(host, name) + "/");
      return nullptr;
    }
    close(fd);
    fd = next;
    host = Join(host, name);
  }
  return NewDir(fd, host);
}

void DosDirClose(DosDir* dir) {
  if (!dir) return;
  close(dir->fd);
  delete dir;
}

// A failed lookup of whatever cause also answers 0.
int DosDirKind(DosDir* dir, const char* name) {
  struct stat st;
  if (!dir) return 0;
  std::string entry = DosEntryAt(dir->fd, name);
  if (fstatat(dir->fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 1 : 2;
}

DosFile* DosDirCreateTemp(DosDir* dir, const char* pattern, bool text) {
  if (!dir) return nullptr;
  static const char kHex[] = "0123456789ABCDEF";
  for (int attempt = 0; attempt < 64; attempt++) {
    uint64_t bits = RandomBits();
    std::string name = pattern;
    // Each digit uses four of the 64 bits, enough for 16 '?'; five of them give 1,048,576 names.
    for (char& c : name) {
      if (c != '?') continue;
      c = kHex[bits & 15];
      bits >>= 4;
    }
    int err = 0;
    DosFile* f = DosCreateAt(dir->fd, name, Join(dir->host, name), text, DOS_SHARE_DEFAULT, false,
                             &err);
    // Only a taken name is worth another draw; other failures return at once, and 64 taken names
    // in a row give nullptr.
    if (f || err != EEXIST) return f;
  }
  return nullptr;
}
