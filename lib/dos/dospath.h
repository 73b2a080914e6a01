// DOS path names over the host file system.
//
// Everything above lib/dos speaks DOS paths: backslashes (slashes also
// separate), optional drive letters, case-insensitive names. This module turns
// such a path into the host path that the OS calls of lib/dos use:
//   - a drive X: (either case) maps to the host directory in $VLDRIVE_X; an
//     unset VLDRIVE_C maps C: to "/"; any other unset drive does not exist;
//   - a path that starts with a separator and has no drive is rooted at the
//     current drive: the mapped drive whose directory holds the current
//     working directory (the longest such), else the host root;
//   - a relative path stays relative to the current working directory; so
//     does "X:NAME" when X is the current drive, while on another drive it
//     is taken from that drive's root (the host keeps no current directory
//     per drive);
//   - a drive's root has no parent: ".." above it fails, as on DOS, so no
//     path reaches outside a drive's directory; the working directory lies
//     as deep below the current drive's root as it does on the host (one
//     that no drive holds counts as a root);
//   - when the path does not exist as spelled, each component is looked up in
//     its directory without regard to ASCII case (an exact-case match first,
//     else the first match in byte order); missing components stay as spelled.
#pragma once
#include <string>

// Fills *host with the host path for dosPath. Returns 0, or the DOS error
// of a path that names nothing: 15 (invalid drive) for a drive that does
// not exist, 3 (path not found) for one whose ".." would climb above its
// drive's root.
int DosHostPath(const char* dosPath, std::string* host);

// The drive letter (upper case) that a path names or that is current when it
// names none.
char DosDriveOf(const char* dosPath);

// True when drive letter (either case) is mapped.
bool DosDriveExists(char drive);
