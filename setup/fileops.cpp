// Path checks, directory creation and file copy of the installer. See
// fileops.h.
#include "setup/fileops.h"

#include <cerrno>
#include <cstring>

#include "lib/dos/doscrit.h"
#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"
#include "setup/testhook.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

bool injectedWriteError = false;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

void appendBounded(char* buffer, const char* text) {
  size_t used = strlen(buffer);
  while (*text != '\0' && used + 1 < static_cast<size_t>(kPathBuffer)) buffer[used++] = *text++;
  buffer[used] = '\0';
}

}  // namespace

void joinPath(char* result, const char* directory, const char* name) {
  result[0] = '\0';
  appendBounded(result, directory);
  size_t n = strlen(directory);
  if (n == 0 || !isSeparator(directory[n - 1])) appendBounded(result, "\\");
  appendBounded(result, name);
}

bool fileExistsIn(const char* directory, const char* name) {
  char path[kPathBuffer];
  joinPath(path, directory, name);
  return DosPathKind(path) == 2;
}

bool enoughSpace(uint32_t freeBytes, unsigned requiredKb) {
  // 64-bit, so a large requirement cannot wrap either.
  return static_cast<uint64_t>(freeBytes) >= static_cast<uint64_t>(requiredKb) * 1024u;
}

int checkDestination(unsigned requiredKb, const char* path) {
  char letter = path[0];
  bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  if (!isLetter || path[1] != ':') return kNoDriveLetter;
  if (!isSeparator(path[2])) return kNotFullPath;
  size_t n = strlen(path);
  if (n > 3 && isSeparator(path[n - 1])) return kBadDirectoryName;
  // The drive's root, so the free space is known before the path exists.
  // lib/dos saturates the count at 0xFFFFFFFF rather than letting a large
  // disk wrap around to a small number.
  char root[4] = {letter, ':', '\\', '\0'};
  uint32_t freeBytes = 0;
  if (!DosDiskFree(root, &freeBytes)) return kBadDrive;
  if (!enoughSpace(freeBytes, requiredKb)) return kNoSpace;
  return kPathOk;
}

int createDirectories(const char* path) {
  char partial[kPathBuffer];
  size_t length = strlen(path);
  size_t position = 3;
  if (length < position) position = length;
  memcpy(partial, path, position);
  partial[position] = '\0';
  size_t used = position;
  while (position < length) {
    // The separator at the position (if any) and the name after it.
    do {
      if (used + 1 < static_cast<size_t>(kPathBuffer)) partial[used++] = path[position];
      ++position;
    } while (position < length && !isSeparator(path[position]));
    partial[used] = '\0';
    int kind = DosPathKind(partial);
    if (kind == 1) continue;
    if (kind == 2) return kBadDirectoryName;
    if (!DosMkdir(partial)) return kCantMakeDirectory;
  }
  return kPathOk;
}

int copyFile(const char* sourceDir, const char* name, const char* destDir) {
  char sourcePath[kPathBuffer];
  char destPath[kPathBuffer];
  joinPath(sourcePath, sourceDir, name);
  joinPath(destPath, destDir, name);

  DosFile* source = DosOpen(sourcePath, DOS_OPEN_READ, false);
  if (source == nullptr) return kCantOpenSource;
  DosFile* dest = DosOpen(destPath, DOS_OPEN_CREATE, false);
  if (dest == nullptr) {
    DosClose(source);
    return kCantCreateTarget;
  }
  char buffer[kCopyBuffer];
  for (;;) {
    size_t got = DosRead(source, buffer, sizeof buffer);
    // A short read is the end of the file or a failure; only the end may
    // finish the copy, or a damaged source would pass for a good one.
    if (got < sizeof buffer && (DosFileError(source) || testFault("copy-read"))) {
      DosClose(dest);
      DosClose(source);
      return kCantReadSource;
    }
    if (got == 0) break;
    if (!injectedWriteError && testFault("copy-write-eio")) {
      // A device error on this write, gone once the user asks for a retry.
      injectedWriteError = true;
      if (!DosCritAsk(EIO, true)) {
        DosClose(dest);
        DosClose(source);
        return kNoSpace;
      }
    }
    if (DosWrite(dest, buffer, got) < got) {
      DosClose(dest);
      DosClose(source);
      return kNoSpace;
    }
  }
  // The last block is still buffered: write it out before the time stamp is
  // set (a later write would change it) and count a failure as a short write.
  if (DosFlush(dest) != 0) {
    DosClose(dest);
    DosClose(source);
    return kNoSpace;
  }
  uint32_t stamp = 0;
  if (DosGetFileTime(sourcePath, &stamp)) DosSetFileTime(destPath, stamp);
  DosClose(dest);
  DosClose(source);
  return kPathOk;
}
