// Bounded text copies and path helpers used throughout the utilities.
//
// Every fixed-size text field of the system is filled through CopyBounded, so
// no field is ever left unterminated or overrun. Always include this header as
// "lib/frame/string.h" (root-relative) so that the C library's <string.h> is
// never shadowed.
#pragma once
#include <cstddef>

// Copies at most n characters of src into dst, fills the rest of the first n
// with NULs and always stores a NUL at dst[n]; dst holds n + 1 characters.
// A null src counts as the empty text. Returns dst.
char* CopyBounded(char* dst, const char* src, size_t n);

// True for '\' and '/': either ends a directory part of a path (no DOS name
// can hold a slash).
bool IsPathSeparator(char c);

// Path of a file named name in the directory of path (everything up to and
// including the last separator or ':' of path, at most 96 characters of it),
// the whole cut to 96 characters; one 97-character buffer that the next call
// overwrites.
const char* SiblingPath(const char* path, const char* name);

// ASCII case-insensitive comparison (0 when equal; otherwise the sign of the
// first differing pair of lower-cased bytes, compared unsigned).
int CompareNoCase(const char* a, const char* b);

// ASCII lower case of one character; other characters unchanged.
char LowerAscii(char c);
