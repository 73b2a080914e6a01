// Bounded text copies and path helpers (see string.h).
#include "lib/frame/string.h"

// The gnu::used attribute keeps this static string in the object file although no code refers to
// it; otherwise it could be dropped.
[[gnu::used]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

char* CopyBounded(char* dst, const char* src, size_t n) {
  size_t i = 0;
  if (src != nullptr) {
    for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  }
  for (; i < n; ++i) dst[i] = '\0';
  dst[n] = '\0';
  return dst;
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

const char* SiblingPath(const char* path, const char* name) {
  static char result[97];
  // Stays 0 when path holds no separator or colon, so the result is name alone.
  size_t prefix = 0;  // length of the directory part, separator included
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (IsPathSeparator(path[i]) || path[i] == ':') prefix = i + 1;
  }
  // A directory part of 96 characters leaves no room for name, but the NUL still fits at
  // result[96].
  if (prefix > 96) prefix = 96;
  size_t len = 0;
  for (; len < prefix; ++len) result[len] = path[len];
  for (size_t i = 0; name[i] != '\0' && len < 96; ++i) result[len++] = name[i];
  result[len] = '\0';
  return result;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Plain char may be signed; without the casts, bytes from 0x80 up could compare below ASCII.
    unsigned char ca = static_cast<unsigned char>(LowerAscii(*a));
    unsigned char cb = static_cast<unsigned char>(LowerAscii(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == '\0') return 0;
  }
}
