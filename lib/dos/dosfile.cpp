// Buffered DOS file streams over host file descriptors: share locks taken at
// open, DOS text mode, and a read window that seeks inside it keep.
//
// The stream keeps one buffer. While reading it is a window of the file:
// buf[0..len) holds the bytes at winPos..winPos+len and cur is the next one,
// so the logical position is winPos + cur. While writing it holds the bytes
// not yet written, starting at winPos (cur == len). All I/O uses pread and
// pwrite at explicit offsets, so the descriptor's own offset never matters.
#include "lib/dos/dosfile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "lib/dos/doscrit.h"
#include "lib/dos/dosint.h"
#include "lib/dos/dostest.h"

namespace {

const size_t kDefaultBuffer = 2048;
const size_t kMinBuffer = 16;                // text mode needs to see CR and LF together
const size_t kMaxBuffer = 64u * 1024 * 1024;  // a larger request gets this much

}  // namespace

struct DosFile {
  int fd = -1;
  DosOpenMode mode = DOS_OPEN_READ;
  bool text = false;
  bool canRead = false;
  bool canWrite = false;
  unsigned char* buf = nullptr;
  size_t cap = 0;
  bool writing = false;
  long long winPos = 0;
  size_t len = 0;
  size_t cur = 0;
  bool err = false;
  bool eof = false;
  bool writeFailed = false;  // some data never reached the file
  std::string host;
  // Create streams: the directory the file was made in, held open, and its
  // name there, so that renaming or removing it later acts on this file.
  int dirFd = -1;
  std::string name;
};

namespace {

// The host calls that move data, with the test builds' injected faults.
ssize_t HostPwrite(int fd, const void* buf, size_t n, long long at) {
  if (DosTestFailWrite()) {
    errno = ENOSPC;
    return -1;
  }
  return pwrite(fd, buf, n, at);
}

ssize_t HostPread(int fd, void* buf, size_t n, long long at) {
  if (DosTestFailRead()) {
    errno = EIO;
    return -1;
  }
  return pread(fd, buf, n, at);
}

int HostFsync(int fd) {
  if (DosTestFailWrite()) {
    errno = ENOSPC;
    return -1;
  }
  return fsync(fd);
}

void IgnoreFileSizeSignal() {
  static bool done = false;
  if (done) return;
  done = true;
  // Writing past RLIMIT_FSIZE must fail with EFBIG, not kill the program.
  struct sigaction old;
  if (sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    signal(SIGXFSZ, SIG_IGN);
  }
}

// Writes the pending bytes. On failure they are dropped, the error indicator
// is set and -1 returned.
int FlushPending(DosFile* f) {
  if (!f->writing || f->len == 0) return 0;
  size_t done = 0;
  while (done < f->len) {
    ssize_t n = HostPwrite(f->fd, f->buf + done, f->len - done, f->winPos + (long long)done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    int e = n < 0 ? errno : ENOSPC;
    if (e == EINTR) continue;
    if (DosCritAsk(e, true)) continue;
    DosSetErrno(e, f->host);
    f->err = true;
    f->writeFailed = true;
    f->winPos += f->len;
    f->len = f->cur = 0;
    return -1;
  }
  f->winPos += f->len;
  f->len = f->cur = 0;
  return 0;
}

// Turns a writing stream into a reading one with an empty window at the
// current position.
int StartReading(DosFile* f) {
  if (!f->writing) return 0;
  int r = FlushPending(f);
  f->writing = false;
  f->len = f->cur = 0;
  return r;
}

void StartWriting(DosFile* f) {
  if (f->writing) return;
  long long pos = f->winPos + (long long)f->cur;
  if (f->mode == DOS_OPEN_APPEND) {
    struct stat st;
    if (fstat(f->fd, &st) == 0) pos = st.st_size;
  }
  f->writing = true;
  f->winPos = pos;
  f->len = f->cur = 0;
}

// Moves the window to start at `at` and reads as much as the buffer holds.
// Returns false at end of file or on error (then the error indicator is set).
bool FillAt(DosFile* f, long long at) {
  f->winPos = at;
  f->len = f->cur = 0;
  for (;;) {
    ssize_t n = HostPread(f->fd, f->buf, f->cap, at);
    if (n > 0) {
      f->len = size_t(n);
      return true;
    }
    if (n == 0) {
      f->eof = true;
      return false;
    }
    int e = errno;
    if (e == EINTR) continue;
    if (DosCritAsk(e, false)) continue;
    DosSetErrno(e, f->host);
    f->err = true;
    return false;
  }
}

// Next raw byte without consuming it, or -1.
int PeekRaw(DosFile* f) {
  if (f->cur == f->len && !FillAt(f, f->winPos + (long long)f->len)) return -1;
  return f->buf[f->cur];
}

// Next byte of the stream as the caller sees it (text conversion applied).
int ReadByte(DosFile* f) {
  int c = PeekRaw(f);
  if (c < 0 || !f->text) {
    if (c >= 0) f->cur++;
    return c;
  }
  if (c == 0x1A) {  // Ctrl-Z ends a text file; it stays unread
    f->eof = true;
    return -1;
  }
  f->cur++;
  if (c != '\r') return c;
  // CR LF reads as LF; see the byte after the CR, refilling the window from
  // the CR when the buffer ends between them.
  if (f->cur == f->len) {
    long long crPos = f->winPos + (long long)f->cur - 1;
    if (!FillAt(f, crPos)) return -1;  // cannot happen: the CR is there
    f->cur = 1;
    if (f->len < 2) {
      f->eof = false;
      return '\r';
    }
  }
  if (f->buf[f->cur] == '\n') {
    f->cur++;
    return '\n';
  }
  return '\r';
}

bool PutRaw(DosFile* f, unsigned char c) {
  if (f->len == f->cap && FlushPending(f) != 0) return false;
  f->buf[f->len++] = c;
  f->cur = f->len;
  return true;
}

bool WriteByte(DosFile* f, unsigned char c) {
  if (f->text && c == '\n' && !PutRaw(f, '\r')) return false;
  return PutRaw(f, c);
}

}  // namespace

namespace {

// Splits a host path into its directory and its last component.
void SplitHost(const std::string& host, std::string* dir, std::string* name) {
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = host;
  } else {
    *dir = slash == 0 ? "/" : host.substr(0, slash);
    *name = host.substr(slash + 1);
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when name in dirFd, not followed, is the file st describes.
bool NameHolds(int dirFd, const std::string& name, const struct stat& st) {
  struct stat named;
  return fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, st);
}

// Clears the way for a new file: removes what the name holds, by the name
// alone (a link goes, its target stays as it is). A read-only file or a
// directory stays and gives EACCES or EISDIR; a file another program holds
// open (or one that cannot be opened to be locked) stays and gives EAGAIN
// (EACCES). Returns 0 (also when the name went meanwhile) or an errno.
int RemoveLeftover(int dirFd, const std::string& name) {
  struct stat st;
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  int fd = -1;
  if (S_ISREG(st.st_mode)) {
    if ((st.st_mode & 0222) == 0) return EACCES;
    // Opened only for its locks; it reads nothing. A lock of our own is
    // held until the name is gone: another program that has just made this
    // file cannot lock it meanwhile, and when it locks it later it finds
    // its name gone and gives the file up. The lock is exclusive where it
    // can be, so that of two programs clearing the same leftover one waits
    // its turn; and once it is ours the name must still hold the leftover,
    // not a file another program has made since. So no file that another
    // program writes is ever robbed of its name.
    bool exclusive;
    fd = DosOpenToLock(dirFd, name.c_str(), O_NOFOLLOW, &exclusive);
    if (fd < 0) return (errno == ENOENT || errno == ELOOP) ? 0 : EACCES;
    struct stat opened;
    bool held = fstat(fd, &opened) != 0 || !SameFile(opened, st) ||
                DosLockFd(fd, exclusive ? F_WRLCK : F_RDLCK) != 0 || DosLockedByOthers(fd);
    if (!held) DosTestSwap("leftover-locked");
    bool gone = !held && !NameHolds(dirFd, name, st);
    if (held || gone) {
      close(fd);
      return held ? EAGAIN : 0;
    }
  }
  int e = 0;
  if (DosTestFailWrite()) e = ENOSPC;
  else if (unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) e = errno;
  if (fd >= 0) close(fd);
  return e;
}

DosFile* NewStream(int fd, DosOpenMode mode, bool text, const std::string& host) {
  DosFile* f = new (std::nothrow) DosFile;
  unsigned char* buf = new (std::nothrow) unsigned char[kDefaultBuffer];
  if (!f || !buf) {
    delete f;
    delete[] buf;
    close(fd);
    DosSetLastError(4);
    return nullptr;
  }
  f->fd = fd;
  f->mode = mode;
  f->text = text;
  f->canRead = mode == DOS_OPEN_READ || mode == DOS_OPEN_UPDATE;
  f->canWrite = mode != DOS_OPEN_READ;
  f->buf = buf;
  f->cap = kDefaultBuffer;
  f->host = host;
  return f;
}

}  // namespace

DosFile* DosCreateAt(int dirFd, const std::string& name, const std::string& host, bool text,
                     DosShare share, bool replaceName, int* err) {
  *err = 0;
  IgnoreFileSizeSignal();
  if (name.empty() || name == "." || name == "..") {
    DosSetLastError(5);
    return nullptr;
  }
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  // Each round either creates the file or finds the name taken; a name
  // taken again right after its leftover went is another program's, and
  // after a few rounds it is left to it.
  for (int round = 0; fd < 0; round++) {
    fd = openat(dirFd, name.c_str(), flags, 0666);
    if (fd >= 0) break;
    int e = errno;
    if (e == EEXIST && replaceName && round < 4) {
      e = RemoveLeftover(dirFd, name);
      if (e == 0) continue;
    }
    if (e == EINTR || (e != EEXIST && e != EAGAIN && DosCritAsk(e, true))) {
      round--;
      continue;
    }
    *err = e;
    DosSetErrno(e, host);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    DosSetLastError(5);
    return nullptr;
  }
  if (share == DOS_SHARE_DEFAULT) {
    int r = DosLockFd(fd, F_WRLCK);
    if (r != 0) {
      close(fd);
      *err = r;
      DosSetErrno(r, host);
      return nullptr;
    }
  }
  // Another program may have cleared the name away between the create and
  // the lock, as the leftover of a rewrite that never finished: the file
  // is then not ours to write.
  if (!NameHolds(dirFd, name, st) || (st.st_mode & 0222) == 0) {
    close(fd);
    DosSetLastError((st.st_mode & 0222) == 0 ? 5 : 32);
    return nullptr;
  }
  int heldDir = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (heldDir < 0) {
    close(fd);
    DosSetErrno(errno, host);
    return nullptr;
  }
  DosFile* f = NewStream(fd, DOS_OPEN_CREATE, text, host);
  if (!f) {
    close(heldDir);
    return nullptr;
  }
  f->dirFd = heldDir;
  f->name = name;
  return f;
}

namespace {

std::atomic<bool> readRefusesLinks{false};
std::string trustedHost;  // set before readRefusesLinks, never after

// Opens host with flags through no link: below trustedHost when host lies
// there, else from the current or root directory, one directory at a time.
// -1 with errno when it cannot (ELOOP or ENOTDIR for a link).
int OpenWithoutLinks(const std::string& host, int flags) {
  int dirFd = AT_FDCWD;
  size_t at = 0;
  const std::string& top = trustedHost;
  if (!top.empty() && host.size() > top.size() && host.compare(0, top.size(), top) == 0 &&
      host[top.size()] == '/') {
    dirFd = open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    at = top.size() + 1;
  } else if (!host.empty() && host[0] == '/') {
    dirFd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    at = 1;
  }
  if (dirFd == -1) return -1;
  for (size_t slash; (slash = host.find('/', at)) != std::string::npos; at = slash + 1) {
    std::string part = host.substr(at, slash - at);
    if (part.empty() || part == ".") continue;
    int next = openat(dirFd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int e = errno;
    if (dirFd != AT_FDCWD) close(dirFd);
    errno = e;
    if (next < 0) return -1;
    dirFd = next;
  }
  int fd = openat(dirFd, host.c_str() + at, flags | O_NOFOLLOW);
  int e = errno;
  if (dirFd != AT_FDCWD) close(dirFd);
  errno = e;
  return fd;
}

}  // namespace

void DosReadRefusesLinks(const char* trustedDir) {
  std::string host;
  if (trustedDir && *trustedDir && DosMapPath(trustedDir, &host)) {
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    trustedHost = host;
  }
  readRefusesLinks = true;
}

DosFile* DosOpen(const char* dosPath, DosOpenMode mode, bool text, DosShare share) {
  std::string host;
  if (!DosMapPath(dosPath, &host)) return nullptr;
  if (mode == DOS_OPEN_CREATE) {
    // A new file, made in the directory as named: whatever the name held
    // before goes by its name alone, and nothing is opened through a link.
    std::string dir, name;
    SplitHost(host, &dir, &name);
    int dirFd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
      DosSetErrno(errno, host);
      return nullptr;
    }
    int err;
    DosFile* f = DosCreateAt(dirFd, name, host, text, share, true, &err);
    close(dirFd);
    return f;
  }
  bool writing = mode != DOS_OPEN_READ;
  if (writing) IgnoreFileSizeSignal();

  // The read-only attribute refuses every write open, whoever runs us.
  struct stat st;
  if (writing && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_mode & 0222) == 0) {
    DosSetLastError(5);
    return nullptr;
  }

  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case DOS_OPEN_READ: flags |= O_RDONLY; break;
    case DOS_OPEN_UPDATE: flags |= O_RDWR; break;
    case DOS_OPEN_APPEND: flags |= O_WRONLY | O_CREAT; break;
    default: DosSetLastError(5); return nullptr;
  }
  bool withoutLinks = mode == DOS_OPEN_READ && readRefusesLinks;
  int fd;
  for (;;) {
    fd = withoutLinks ? OpenWithoutLinks(host, flags) : open(host.c_str(), flags, 0666);
    if (fd >= 0) break;
    int e = errno;
    if (withoutLinks && (e == ELOOP || e == ENOTDIR)) {
      DosSetLastError(5);
      return nullptr;
    }
    if (e == EINTR || DosCritAsk(e, writing)) continue;
    DosSetErrno(e, host);
    return nullptr;
  }
  // O_NONBLOCK only kept open() from hanging on a FIFO; only regular files
  // are streams here.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    DosSetLastError(5);
    return nullptr;
  }
  if (share == DOS_SHARE_DEFAULT) {
    int r = DosLockFd(fd, writing ? F_WRLCK : F_RDLCK);
    if (r != 0) {
      close(fd);
      DosSetErrno(r, host);
      return nullptr;
    }
  }
  // Between the open and the lock another program may have renamed the file
  // away (a rewrite swapping its finished work file in): the lock then sits
  // on a file that no longer has this name, and writing to it would destroy
  // that program's result. A writer only goes on while the name still
  // leads to the file it holds, and while that file is not read-only.
  if (writing) {
    struct stat named;
    bool same = stat(host.c_str(), &named) == 0 && SameFile(named, st);
    if (!same || (st.st_mode & 0222) == 0) {
      close(fd);
      DosSetLastError(same ? 5 : 32);
      return nullptr;
    }
  }
  DosFile* f = NewStream(fd, mode, text, host);
  if (f && mode == DOS_OPEN_APPEND) f->winPos = st.st_size;
  return f;
}

void DosSetBuffer(DosFile* f, size_t size) {
  if (!f) return;
  if (size < kMinBuffer) size = kMinBuffer;
  if (size > kMaxBuffer) size = kMaxBuffer;
  if (size == f->cap) return;
  unsigned char* nb = new (std::nothrow) unsigned char[size];
  if (!nb) return;  // keep the old buffer: slower, still correct
  if (f->writing) {
    FlushPending(f);
  } else {
    f->winPos += (long long)f->cur;
    f->len = f->cur = 0;
  }
  delete[] f->buf;
  f->buf = nb;
  f->cap = size;
}

size_t DosRead(DosFile* f, void* out, size_t n) {
  if (!f || !f->canRead) {
    if (f) f->err = true;
    DosSetLastError(5);
    return 0;
  }
  if (StartReading(f) != 0) return 0;
  unsigned char* dst = static_cast<unsigned char*>(out);
  size_t got = 0;
  if (f->text) {
    while (got < n) {
      int c = ReadByte(f);
      if (c < 0) break;
      dst[got++] = (unsigned char)c;
    }
    return got;
  }
  while (got < n) {
    size_t avail = f->len - f->cur;
    if (avail > 0) {
      size_t take = avail < n - got ? avail : n - got;
      memcpy(dst + got, f->buf + f->cur, take);
      f->cur += take;
      got += take;
      continue;
    }
    long long at = f->winPos + (long long)f->len;
    if (n - got >= f->cap) {
      // A request larger than the buffer goes straight to the caller.
      ssize_t r = HostPread(f->fd, dst + got, n - got, at);
      if (r > 0) {
        got += size_t(r);
        f->winPos = at + r;
        f->len = f->cur = 0;
        continue;
      }
      if (r == 0) {
        f->eof = true;
        break;
      }
      int e = errno;
      if (e == EINTR || DosCritAsk(e, false)) continue;
      DosSetErrno(e, f->host);
      f->err = true;
      break;
    }
    if (!FillAt(f, at)) break;
  }
  return got;
}

size_t DosWrite(DosFile* f, const void* in, size_t n) {
  if (!f || !f->canWrite) {
    if (f) f->err = true;
    DosSetLastError(5);
    return 0;
  }
  StartWriting(f);
  const unsigned char* src = static_cast<const unsigned char*>(in);
  size_t done = 0;
  if (!f->text) {
    while (done < n) {
      if (f->len == f->cap && FlushPending(f) != 0) break;
      size_t room = f->cap - f->len;
      size_t take = room < n - done ? room : n - done;
      memcpy(f->buf + f->len, src + done, take);
      f->len += take;
      f->cur = f->len;
      done += take;
    }
    return done;
  }
  while (done < n && WriteByte(f, src[done])) done++;
  return done;
}

int DosWriteRoom(DosFile* f, size_t n, unsigned char** room) {
  *room = nullptr;
  if (!f || !f->canWrite || f->text || n > f->cap) return 0;
  StartWriting(f);
  if (f->cap - f->len < n && FlushPending(f) != 0) return -1;
  *room = f->buf + f->len;
  return 0;
}

void DosWriteCommit(DosFile* f, size_t n) {
  f->len += n;
  f->cur = f->len;
}

int DosGetc(DosFile* f) {
  unsigned char c;
  return DosRead(f, &c, 1) == 1 ? c : -1;
}

int DosPutc(DosFile* f, int c) {
  unsigned char b = (unsigned char)c;
  return DosWrite(f, &b, 1) == 1 ? b : -1;
}

char* DosGets(char* buf, int n, DosFile* f) {
  if (!f || !buf || n <= 0) return nullptr;
  int i = 0;
  while (i < n - 1) {
    int c = DosGetc(f);
    if (c < 0) break;
    buf[i++] = (char)c;
    if (c == '\n') break;
  }
  buf[i] = '\0';
  if (i == 0 && n > 1) return nullptr;
  return buf;
}

int DosPuts(DosFile* f, const char* s) {
  size_t n = strlen(s);
  return DosWrite(f, s, n) == n ? 0 : -1;
}

int DosSeek(DosFile* f, long offset, int whence) {
  if (!f) return -1;
  long long base;
  switch (whence) {
    case 0: base = 0; break;
    case 1: base = f->winPos + (long long)f->cur; break;
    case 2: {
      if (FlushPending(f) != 0) return -1;
      struct stat st;
      if (fstat(f->fd, &st) != 0) {
        DosSetErrno(errno, f->host);
        return -1;
      }
      base = st.st_size;
      break;
    }
    default: DosSetLastError(1); return -1;
  }
  long long target = base + offset;
  if (target < 0) {
    DosSetLastError(25);
    return -1;
  }
  if (f->writing) {
    int r = FlushPending(f);
    f->writing = false;
    f->winPos = target;
    f->len = f->cur = 0;
    if (r != 0) return -1;
  } else if (target >= f->winPos && target <= f->winPos + (long long)f->len) {
    f->cur = size_t(target - f->winPos);  // inside the window: keep it
  } else {
    f->winPos = target;
    f->len = f->cur = 0;
  }
  f->eof = false;
  return 0;
}

long DosTell(DosFile* f) {
  if (!f) return -1;
  return long(f->winPos + (long long)f->cur);
}

long DosFileLength(DosFile* f) {
  if (!f) return -1;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    DosSetErrno(errno, f->host);
    return -1;
  }
  long long size = st.st_size;
  if (f->writing && f->winPos + (long long)f->len > size) size = f->winPos + (long long)f->len;
  return long(size);
}

int DosFlush(DosFile* f) {
  if (!f) return -1;
  int r = FlushPending(f);
  return f->writeFailed ? -1 : r;  // data lost earlier is still lost
}

int DosSync(DosFile* f) {
  if (!f) return -1;
  if (FlushPending(f) != 0 || f->writeFailed) return -1;
  while (HostFsync(f->fd) != 0) {
    int e = errno;
    if (e == EINTR || DosCritAsk(e, true)) continue;
    if (e == EINVAL || e == EROFS) break;  // nothing to sync on this kind of file
    DosSetErrno(e, f->host);
    f->err = true;
    f->writeFailed = true;
    return -1;
  }
  return 0;
}

bool DosFileError(DosFile* f) { return f && f->err; }

bool DosFileEof(DosFile* f) { return f && f->eof; }

int DosClose(DosFile* f) {
  if (!f) return -1;
  int r = FlushPending(f);
  if (f->writeFailed) r = -1;
  if (close(f->fd) != 0) {
    DosSetErrno(errno, f->host);
    r = -1;
  }
  if (f->dirFd >= 0) close(f->dirFd);
  delete[] f->buf;
  delete f;
  return r;
}

static void FillFileId(const struct stat& st, DosFileId* id) {
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  id->size = static_cast<uint64_t>(st.st_size);
  id->modified = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                 static_cast<uint64_t>(st.st_mtim.tv_nsec);
}

bool DosFileIdOf(DosFile* f, DosFileId* id) {
  struct stat st;
  if (!f || fstat(f->fd, &st) != 0) return false;
  FillFileId(st, id);
  return true;
}

bool DosPathId(const char* dosPath, DosFileId* id) {
  std::string host;
  struct stat st;
  if (!DosMapPath(dosPath, &host) || stat(host.c_str(), &st) != 0) return false;
  FillFileId(st, id);
  return true;
}

namespace {

// The stream's own file, when it is a create stream whose name still
// holds it; else false with error 2 (the name now leads elsewhere or
// nowhere) or 5.
bool StillNamed(DosFile* f, struct stat* st) {
  if (!f || f->dirFd < 0) {
    DosSetLastError(5);
    return false;
  }
  if (fstat(f->fd, st) != 0) {
    DosSetErrno(errno, f->host);
    return false;
  }
  if (!NameHolds(f->dirFd, f->name, *st)) {
    DosSetLastError(2);
    return false;
  }
  return true;
}

std::string HostBeside(const DosFile* f, const std::string& name) {
  std::string dir, old;
  SplitHost(f->host, &dir, &old);
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace

bool DosFileRename(DosFile* f, const char* name, bool replace) {
  struct stat mine;
  if (!StillNamed(f, &mine)) return false;
  std::string to = DosEntryAt(f->dirFd, name);
  std::string toHost = HostBeside(f, to);
  if (to == f->name) return true;
  // A replaced file that another program holds open is left to it.
  int hold = -1;
  if (replace) {
    bool held = false;
    hold = DosHoldForRenameAt(f->dirFd, to, &held);
    if (held) {
      if (hold >= 0) close(hold);
      DosSetLastError(32);
      return false;
    }
  }
  int r, e = 0;
  for (;;) {
    if (DosTestFailWrite()) {
      r = -1;
      e = ENOSPC;
      break;
    }
    if (replace) {
      r = renameat(f->dirFd, f->name.c_str(), f->dirFd, to.c_str());
    } else {
      r = renameat2(f->dirFd, f->name.c_str(), f->dirFd, to.c_str(), RENAME_NOREPLACE);
      if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without RENAME_NOREPLACE: check, then rename.
        struct stat there;
        if (fstatat(f->dirFd, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
          errno = EEXIST;
        } else {
          r = renameat(f->dirFd, f->name.c_str(), f->dirFd, to.c_str());
        }
      }
    }
    if (r == 0) break;
    e = errno;
    if (e == EINTR || DosCritAsk(e, true)) continue;
    break;
  }
  if (hold >= 0) close(hold);
  if (r != 0) {
    DosSetErrno(e, toHost);
    return false;
  }
  f->name = to;
  f->host = toHost;
  // What the name holds now must be what this stream wrote.
  if (!NameHolds(f->dirFd, to, mine)) {
    DosSetLastError(2);
    return false;
  }
  return true;
}

bool DosFileRemove(DosFile* f) {
  struct stat mine;
  if (!StillNamed(f, &mine)) return false;
  for (;;) {
    if (DosTestFailWrite()) {
      DosSetLastError(39);
      return false;
    }
    if (unlinkat(f->dirFd, f->name.c_str(), 0) == 0) return true;
    int e = errno;
    if (e == EINTR || DosCritAsk(e, true)) continue;
    DosSetErrno(e, f->host);
    return false;
  }
}

bool DosFileSetTime(DosFile* f, uint32_t seconds) {
  if (!f || FlushPending(f) != 0) return false;
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;  // DOS keeps one time stamp: leave access time
  ts[1].tv_sec = time_t(seconds);
  ts[1].tv_nsec = 0;
  for (;;) {
    if (DosTestFailWrite()) {
      DosSetLastError(39);
      return false;
    }
    if (futimens(f->fd, ts) == 0) return true;
    int e = errno;
    if (e == EINTR || DosCritAsk(e, true)) continue;
    DosSetErrno(e, f->host);
    return false;
  }
}

int DosFileGetMode(DosFile* f) {
  struct stat st;
  if (!f || fstat(f->fd, &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

bool DosFileSetMode(DosFile* f, int mode) {
  if (!f) return false;
  for (;;) {
    if (DosTestFailWrite()) {
      DosSetLastError(39);
      return false;
    }
    if (fchmod(f->fd, mode_t(mode) & 07777) == 0) return true;
    int e = errno;
    if (e == EINTR || DosCritAsk(e, true)) continue;
    DosSetErrno(e, f->host);
    return false;
  }
}
