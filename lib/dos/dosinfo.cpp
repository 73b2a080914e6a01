// Subdirectory listing, local time zone offset, the terminal test of
// standard error, the split of standard output and large working areas
// over POSIX.
#include "lib/dos/dosinfo.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/dos/dosint.h"

bool DosListDirs(const char* dosPath, std::vector<std::string>* names) {
  names->clear();
  std::string host;
  if (!dosPath || !*dosPath) {
    host = ".";
  } else if (!DosMapPath(dosPath, &host)) {
    return false;
  }
  DIR* d = DosOpenListing(host);
  if (!d) {
    DosSetErrno(errno, host);
    return false;
  }
  int dfd = dirfd(d);
  int failure = 0;  // a directory read only in part is an error
  while (struct dirent* e = DosNextEntry(d, &failure)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    // Real directories only: a link to a directory (DOS has none) could
    // lead back up the tree, or into a part of it walked already.
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since it was listed
      failure = errno;
      break;
    }
    if (S_ISDIR(st.st_mode)) names->push_back(e->d_name);
  }
  closedir(d);
  if (failure) {
    names->clear();
    DosSetErrno(failure, host);
    return false;
  }
  std::sort(names->begin(), names->end());
  return true;
}

int32_t DosUtcOffset(uint32_t seconds) {
  time_t t = time_t(seconds);
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  if (!localtime_r(&t, &tm)) return 0;
  return int32_t(tm.tm_gmtoff);
}

bool DosStderrIsConsole() { return isatty(2) == 1; }

std::FILE* DosTakeStdout() {
  // A reader that goes away (a pipe closed early) makes writes fail with
  // EPIPE, which the caller reports, instead of ending the program
  // without a word.
  signal(SIGPIPE, SIG_IGN);
  std::fflush(stdout);
  int fd = dup(1);
  if (fd < 0) return stdout;
#ifdef F_SETPIPE_SZ
  // A pipe of a megabyte lets the writer run ahead of its reader by that
  // much, instead of the two taking turns over a few pages (best effort).
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    return stdout;
  }
  if (dup2(2, 1) < 0) {
    std::fclose(f);
    return stdout;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return f;
}

void DosReturnLargeBlocks() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void* DosAllocLarge(size_t n) {
  const size_t kLarge = size_t{2} << 20;
  if (n > SIZE_MAX - kLarge) return nullptr;
  size_t size = (n + kLarge - 1) / kLarge * kLarge;
  if (size == 0) size = kLarge;
  void* p = aligned_alloc(kLarge, size);
#ifdef MADV_HUGEPAGE
  // Only advice: where the host has no large pages the area works as is.
  if (p) madvise(p, size, MADV_HUGEPAGE);
#endif
  return p;
}
