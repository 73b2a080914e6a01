// The last DOS error of lib/dos, errno translation and share locks.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/dos/dosfile.h"
#include "lib/dos/dosint.h"
#include "lib/dos/dospath.h"

// Plain process-wide state with no locking. DosMapPath leaves it alone on success, so a value
// means something only right after a call has reported failure.
static int lastError;

int DosLastError() { return lastError; }

void DosSetLastError(int dosError) { lastError = dosError; }

void DosSetErrno(int err, const std::string& hostPath) {
  switch (err) {
    case ENOENT: {
      // A missing /a/b/x gives 2 (file not found) when /a/b is a directory, and 3 (path not found)
      // when it is not.
      std::string dir = hostPath;
      size_t slash = dir.find_last_of('/');
      dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
      struct stat st;
      lastError = (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 2 : 3;
      break;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
      lastError = 3;
      break;
    case EMFILE:
    case ENFILE:
      lastError = 4;
      break;
    // DosLockFd reports a lock conflict as EAGAIN, so a refused share lock ends up as a sharing
    // violation.
    case EAGAIN:
      lastError = 32;
      break;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      lastError = 39;
      break;
    default:
      lastError = 5;
      break;
  }
}

bool DosMapPath(const char* dosPath, std::string* host) {
  int error = DosHostPath(dosPath, host);
  if (error == 0) return true;
  lastError = error;
  return false;
}

int DosLockFd(int fd, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Length 0 reaches to the end of the file however far it grows. The lock belongs to the open
  // file description, so two streams of one program also conflict.
  fl.l_len = 0;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    int err = errno;
    if (err == EINTR) continue;
    if (err == EACCES || err == EAGAIN) return EAGAIN;
    // Where the file system has no such locks, the caller goes on as if it held one.
    if (err == EINVAL || err == ENOLCK || err == EOPNOTSUPP) return 0;
    return err;
  }
}

bool DosLockedByOthers(int fd) {
  struct flock fl = {};
  // The kernel sets l_type to F_UNLCK when nothing would block this lock; a failed query also
  // counts as not held.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

int DosOpenToLock(int dirFd, const char* name, int flags, bool* exclusive) {
  // A writable descriptor can take the exclusive lock itself; a read-only
  // file (or a directory) can only be probed or share-locked.
  flags |= O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = openat(dirFd, name, O_RDWR | flags);
  *exclusive = fd >= 0;
  if (fd < 0) fd = openat(dirFd, name, O_RDONLY | flags);
  return fd;
}

namespace {

int HoldAt(int dirFd, const char* name, int flags, bool* held) {
  *held = false;
  bool exclusive;
  int fd = DosOpenToLock(dirFd, name, flags, &exclusive);
  // A write lock needs a writable descriptor, hence the probe otherwise. A lock gained here lasts
  // until the caller closes fd.
  if (fd >= 0) *held = exclusive ? DosLockFd(fd, F_WRLCK) == EAGAIN : DosLockedByOthers(fd);
  return fd;
}

}  // namespace

int DosHoldForRename(const std::string& hostPath, bool* held) {
  return HoldAt(AT_FDCWD, hostPath.c_str(), 0, held);
}

int DosHoldForRenameAt(int dirFd, const std::string& name, bool* held) {
  *held = false;
  struct stat st;
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return -1;
  return HoldAt(dirFd, name.c_str(), O_NOFOLLOW, held);
}
