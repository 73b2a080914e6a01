// Bounded text copies and path helpers used throughout the utilities.
// Always include as "lib/frame/string.h" (root-relative) so that the C
// library's <string.h> is never shadowed.
#pragma once
#include <cstddef>

// Copies at most n characters of src into dst, fills the rest of the first n
// with NULs and always stores a NUL at dst[n]; dst holds n + 1 characters.
char* CopyBounded(char* dst, const char* src, size_t n);

// Path of a file named name in the directory of path; one 97-character
// buffer that the next call overwrites.
const char* SiblingPath(const char* path, const char* name);

// ASCII case-insensitive comparison (0 when equal).
int CompareNoCase(const char* a, const char* b);
