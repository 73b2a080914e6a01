// DOS path names over the host file system: drive mapping through
// $VLDRIVE_X, rooted paths at the current drive, and case-insensitive lookup
// of each component that does not exist as spelled.
#include "lib/dos/dospath.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/dos/dosint.h"

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (Upper(*a) != Upper(*b)) return false;
  }
  return *a == *b;
}

// The host directory of a drive as configured, or empty when the drive is
// not mapped.
std::string DriveDir(char drive) {
  drive = Upper(drive);
  if (drive < 'A' || drive > 'Z') return std::string();
  char var[] = "VLDRIVE_X";
  var[8] = drive;
  const char* v = getenv(var);
  if (v && *v) return v;
  if (drive == 'C') return "/";
  return std::string();
}

// The drive's directory with symbolic links resolved, for comparing with the
// working directory.
std::string RealDriveDir(char drive) {
  std::string dir = DriveDir(drive);
  if (dir.empty()) return dir;
  char buf[PATH_MAX];
  if (realpath(dir.c_str(), buf)) return buf;
  return dir;
}

bool DirHolds(const std::string& dir, const std::string& path) {
  if (dir == "/") return true;
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (path.compare(0, d.size(), d) != 0) return false;
  return path.size() == d.size() || path[d.size()] == '/';
}

// Number of names in a host path ("/a//b/" has two).
size_t NameCount(const std::string& path) {
  size_t count = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/' && (i == 0 || path[i - 1] == '/')) ++count;
  }
  return count;
}

// The current drive: the mapped drive whose directory holds the working
// directory (the longest such), else C:. *depth (when given) is how many
// directories the working directory lies below that drive's root; 0 when the
// drive does not hold it.
char CurrentDrive(size_t* depth = nullptr) {
  if (depth) *depth = 0;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return 'C';
  std::string here = cwd;
  char best = 0;
  std::string bestDir;
  for (char d = 'A'; d <= 'Z'; ++d) {
    std::string dir = RealDriveDir(d);
    if (dir.empty() || !DirHolds(dir, here)) continue;
    size_t len = dir == "/" ? 0 : dir.size();
    size_t bestLen = bestDir == "/" ? 0 : bestDir.size();
    if (!best || len > bestLen) {
      best = d;
      bestDir = dir;
    }
  }
  if (!best) return 'C';
  if (depth) *depth = NameCount(here) - NameCount(bestDir);
  return best;
}

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

}  // namespace

std::string DosFindIgnoringCase(int dirFd, const char* dirPath, const std::string& name) {
  int fd = openat(dirFd, dirPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    return std::string();
  }
  std::string best;
  bool found = false;
  while (struct dirent* e = readdir(d)) {
    if (!SameIgnoringCase(e->d_name, name.c_str())) continue;
    if (!found || strcmp(e->d_name, best.c_str()) < 0) {
      best = e->d_name;
      found = true;
    }
  }
  closedir(d);
  return best;
}

namespace {

// Finds the entry of dir that equals name without regard to case; the first
// in byte order among several. Empty when none.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  return DosFindIgnoringCase(AT_FDCWD, dir.empty() ? "." : dir.c_str(), name);
}

std::string Join(const std::string& base, const std::string& comp) {
  if (base.empty()) return comp;
  if (base.back() == '/') return base + comp;
  return base + "/" + comp;
}

}  // namespace

bool DosDriveExists(char drive) { return !DriveDir(drive).empty(); }

char DosDriveOf(const char* dosPath) {
  if (dosPath && dosPath[0] && dosPath[1] == ':') {
    char d = Upper(dosPath[0]);
    if (d >= 'A' && d <= 'Z') return d;
  }
  return CurrentDrive();
}

int DosHostPath(const char* dosPath, std::string* host) {
  host->clear();
  if (!dosPath) return 0;
  const char* p = dosPath;
  std::string base;  // host directory that the rest is relative to; "" = cwd
  if (p[0] && p[1] == ':') {
    char drive = Upper(p[0]);
    std::string dir = DriveDir(drive);
    if (dir.empty()) return 15;
    p += 2;
    if (IsSep(*p) || drive != CurrentDrive()) {
      // "X:\..." is rooted at the drive; "X:NAME" on another drive is taken
      // relative to its root (the host keeps no current directory per drive).
      base = dir;
    }
  } else if (IsSep(*p)) {
    base = DriveDir(CurrentDrive());
  }

  // Split the rest into components; empty ones (doubled separators) vanish.
  std::vector<std::string> comps;
  std::string cur;
  for (; *p; ++p) {
    if (IsSep(*p)) {
      if (!cur.empty()) comps.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) comps.push_back(cur);

  // A drive's root has no parent: a ".." that would climb above it names no
  // path at all, so nothing outside the drive's directory is ever reached.
  // The depth counts from the drive's root: base is a root, or the working
  // directory, which lies as deep below its drive's root as on the host.
  if (std::find(comps.begin(), comps.end(), "..") != comps.end()) {
    size_t depth = 0;
    if (base.empty()) CurrentDrive(&depth);
    for (const std::string& c : comps) {
      if (c == "..") {
        if (depth == 0) return 3;
        --depth;
      } else if (c != ".") {
        ++depth;
      }
    }
  }

  std::string spelled = base;
  for (const std::string& c : comps) spelled = Join(spelled, c);
  if (spelled.empty()) spelled = base.empty() ? "." : base;
  if (Exists(spelled)) {
    *host = spelled;
    return 0;
  }

  // Walk the components; once one is missing the rest stay as spelled.
  std::string out = base;
  bool missing = false;
  for (const std::string& c : comps) {
    std::string exact = Join(out, c);
    if (missing || c == "." || c == ".." || Exists(exact)) {
      out = exact;
      continue;
    }
    std::string match = FindIgnoringCase(out, c);
    if (match.empty()) {
      missing = true;
      out = exact;
    } else {
      out = Join(out, match);
    }
  }
  if (out.empty()) out = ".";
  *host = out;
  return 0;
}
