// Making the directories in front of a path, one level at a time.
#include "lib/store/dir.h"

#include <cstring>

#include "lib/dos/dosdir.h"
#include "lib/frame/string.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

bool CreateDirs(const char* path) {
  size_t len = std::strlen(path);
  if (len > 96) return false;
  if (len == 0) return true;
  // The end: index of the last separator; nothing to make without one.
  size_t end = len - 1;
  while (end > 0 && !IsPathSeparator(path[end])) end--;
  if (!IsPathSeparator(path[end])) return true;

  char prefix[97];
  size_t n = 0;
  if (len >= 2 && path[1] == ':') {
    prefix[n++] = path[0];
    prefix[n++] = path[1];
    if (IsPathSeparator(path[2])) prefix[n++] = path[2];
  }
  while (n < end) {
    // Copy one character at least, then up to the next separator or the end.
    do {
      prefix[n] = path[n];
      n++;
    } while (n < end && !IsPathSeparator(path[n]));
    prefix[n] = '\0';
    int kind = DosPathKind(prefix);
    if (kind == 1) continue;
    if (kind == 2) return false;
    if (!DosMkdir(prefix)) return false;
  }
  return true;
}
