// DOS directory and attribute services over POSIX: find-first/find-next,
// directories, rename with DOS semantics, delete, links, the read-only
// attribute, time stamps and free space.
#include "lib/dos/dosdir.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "lib/dos/doscrit.h"
#include "lib/dos/dosfile.h"
#include "lib/dos/dosint.h"
#include "lib/dos/dostest.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// '*' any run of characters, '?' any one, everything else equal without
// regard to ASCII case. Iterative with one backtrack point.
bool Glob(const char* pat, const char* name) {
  const char* starPat = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pat == '*') {
      starPat = ++pat;
      starName = name;
    } else if (*pat == '?' || (*pat && Upper(*pat) == Upper(*name))) {
      ++pat;
      ++name;
    } else if (starPat) {
      pat = starPat;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  return *pat == '\0';
}

bool DosMatch(const std::string& pat, const char* name) {
  if (Glob(pat.c_str(), name)) return true;
  // "NAME.*" also matches NAME without any extension.
  size_t n = pat.size();
  if (n >= 2 && pat[n - 2] == '.' && pat[n - 1] == '*' && !strchr(name, '.')) {
    return Glob(pat.substr(0, n - 2).c_str(), name);
  }
  return false;
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Runs op until it succeeds, fails for good, or the critical-error handler
// gives up. Records the DOS error of the failure.
template <typename Op>
bool WithRetry(const std::string& host, bool writing, Op op) {
  if (writing && DosTestFailWrite()) {
    DosSetLastError(39);
    return false;
  }
  for (;;) {
    if (op() == 0) return true;
    int e = errno;
    if (e == EINTR || DosCritAsk(e, writing)) continue;
    DosSetErrno(e, host);
    return false;
  }
}

std::string ParentOf(const std::string& host) {
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

}  // namespace

DIR* DosOpenListing(const std::string& host) {
  errno = EACCES;  // what the test hook's refusal stands for
  return DosTestFailDir(host.c_str()) ? nullptr : opendir(host.c_str());
}

struct dirent* DosNextEntry(DIR* d, int* failure) {
  errno = 0;
  struct dirent* e = readdir(d);
  *failure = e ? 0 : errno;
  return e;
}

bool DosFindFirst(const char* pattern, DosFindData* data) {
  data->names.clear();
  data->next = 0;
  data->name[0] = '\0';
  // The directory part is everything up to the last separator (or the
  // drive's colon); the rest is the name pattern.
  std::string pat = pattern ? pattern : "";
  size_t cut = std::string::npos;
  for (size_t i = 0; i < pat.size(); ++i) {
    if (IsSep(pat[i]) || (i == 1 && pat[i] == ':')) cut = i;
  }
  std::string dirPart = cut == std::string::npos ? std::string() : pat.substr(0, cut + 1);
  std::string namePat = cut == std::string::npos ? pat : pat.substr(cut + 1);
  std::string host;
  if (dirPart.empty()) {
    host = ".";
  } else if (!DosMapPath(dirPart.c_str(), &host)) {
    return false;
  }
  DIR* d = DosOpenListing(host);
  if (!d) {
    DosSetErrno(errno, host);
    if (DosLastError() == 2) DosSetLastError(3);
    return false;
  }
  int dfd = dirfd(d);
  // A directory read only in part is an error, not fewer files: a name
  // that cannot be looked up (no search permission) or a failed read.
  int failure = 0;
  while (struct dirent* e = DosNextEntry(d, &failure)) {
    if (e->d_name[0] == '.') continue;
    if (strlen(e->d_name) >= sizeof data->name) continue;
    if (!DosMatch(namePat, e->d_name)) continue;
    struct stat st;
    if (fstatat(dfd, e->d_name, &st, 0) != 0) {
      if (errno == ENOENT || errno == ELOOP) continue;  // gone, or a link to nothing
      failure = errno;
      break;
    }
    if (!S_ISREG(st.st_mode)) continue;
    data->names.push_back(e->d_name);
  }
  closedir(d);
  if (failure) {
    data->names.clear();
    DosSetErrno(failure, host);
    return false;
  }
  std::sort(data->names.begin(), data->names.end());
  if (data->names.empty()) DosSetLastError(18);  // no more files
  return DosFindNext(data);
}

bool DosFindNext(DosFindData* data) {
  if (data->next >= data->names.size()) {
    data->name[0] = '\0';
    DosSetLastError(18);
    return false;
  }
  const std::string& n = data->names[data->next++];
  memcpy(data->name, n.c_str(), n.size() + 1);
  return true;
}

int DosPathKind(const char* dosPath) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return 0;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 1 : 2;
}

bool DosPathIsLink(const char* dosPath) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return false;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st;
  return lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool DosMkdir(const char* dosPath) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return false;
  return WithRetry(host, true, [&] { return mkdir(host.c_str(), 0777); });
}

bool DosRemove(const char* dosPath) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return false;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0) {
    // DOS neither deletes directories nor read-only files this way.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)) {
      DosSetLastError(5);
      return false;
    }
  }
  return WithRetry(host, true, [&] { return unlink(host.c_str()); });
}

bool DosRemoveName(const char* dosPath) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return false;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    DosSetLastError(5);
    return false;
  }
  return WithRetry(host, true, [&] { return unlink(host.c_str()); });
}

// Takes the exclusive lock a rename needs on host (*hold: its descriptor,
// or -1 when nothing was there to hold). False, with error 32, when another
// program holds the file open.
static bool HoldUnlessHeld(const std::string& host, int* hold) {
  bool held = false;
  *hold = DosHoldForRename(host, &held);
  if (!held) return true;
  if (*hold >= 0) close(*hold);
  DosSetLastError(32);
  return false;
}

bool DosRename(const char* from, const char* to) {
  std::string hf, ht;
  if (!DosMapPath(from, &hf) || !DosMapPath(to, &ht)) return false;
  struct stat st;
  if (lstat(hf.c_str(), &st) != 0) {
    DosSetErrno(errno, hf);
    return false;
  }
  int hold;
  if (!HoldUnlessHeld(hf, &hold)) return false;
  bool ok = WithRetry(ht, true, [&] {
    int r = renameat2(AT_FDCWD, hf.c_str(), AT_FDCWD, ht.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without RENAME_NOREPLACE: check, then rename.
      struct stat tst;
      if (lstat(ht.c_str(), &tst) == 0) {
        errno = EEXIST;
        return -1;
      }
      r = rename(hf.c_str(), ht.c_str());
    }
    return r;
  });
  if (hold >= 0) close(hold);
  return ok;
}

bool DosReplace(const char* from, const char* to) {
  std::string hf, ht;
  if (!DosMapPath(from, &hf) || !DosMapPath(to, &ht)) return false;
  int hold;
  if (!HoldUnlessHeld(ht, &hold)) return false;
  bool ok = WithRetry(ht, true, [&] { return rename(hf.c_str(), ht.c_str()); });
  if (hold >= 0) close(hold);
  return ok;
}

bool DosLink(const char* existing, const char* newName) {
  std::string he, hn;
  if (!DosMapPath(existing, &he) || !DosMapPath(newName, &hn)) return false;
  return WithRetry(hn, true, [&] { return link(he.c_str(), hn.c_str()); });
}

bool DosSyncDirOf(const char* dosPath) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return false;
  std::string dir = ParentOf(host);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    DosSetErrno(errno, dir);
    return false;
  }
  bool ok = WithRetry(dir, true, [&] {
    int r = fsync(fd);
    if (r != 0 && errno == EINVAL) return 0;  // directory syncs not supported
    return r;
  });
  close(fd);
  return ok;
}

bool DosSetReadOnly(const char* dosPath, bool readOnly) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    DosSetErrno(errno, host);
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  return WithRetry(host, true, [&] { return chmod(host.c_str(), mode); });
}

bool DosIsReadOnly(const char* dosPath) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    DosSetErrno(errno, host);
    return false;
  }
  return (st.st_mode & 0222) == 0;
}

int DosGetMode(const char* dosPath) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return -1;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    DosSetErrno(errno, host);
    return -1;
  }
  return int(st.st_mode & 07777);
}

bool DosSetMode(const char* dosPath, int mode) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return false;
  return WithRetry(host, true, [&] { return chmod(host.c_str(), mode_t(mode) & 07777); });
}

bool DosGetFileTime(const char* dosPath, uint32_t* seconds) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    DosSetErrno(errno, host);
    return false;
  }
  *seconds = st.st_mtime < 0 ? 0 : uint32_t(st.st_mtime);
  return true;
}

bool DosSetFileTime(const char* dosPath, uint32_t seconds) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return false;
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;  // DOS keeps one time stamp: leave access time
  ts[1].tv_sec = time_t(seconds);
  ts[1].tv_nsec = 0;
  return WithRetry(host, true, [&] { return utimensat(AT_FDCWD, host.c_str(), ts, 0); });
}

bool DosDiskFree(const char* dosPath, uint32_t* freeBytes) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return false;
  // The path may name a directory still to be made: ask the nearest one
  // that exists.
  struct statvfs sv;
  for (;;) {
    if (statvfs(host.c_str(), &sv) == 0) break;
    if (errno != ENOENT && errno != ENOTDIR) {
      DosSetErrno(errno, host);
      return false;
    }
    std::string up = ParentOf(host);
    if (up == host) {
      DosSetErrno(errno, host);
      return false;
    }
    host = up;
  }
  unsigned long long bytes = (unsigned long long)sv.f_bavail * sv.f_frsize;
  *freeBytes = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes);
  return true;
}
