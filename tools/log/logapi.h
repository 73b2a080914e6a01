// The history of one archive as text or as JSON Lines: a header for the
// file, then one entry per version, newest first, with the lines it adds and
// removes against its parent, and, where the versions fork, a graph of the
// parent links at the left of the entries.
#pragma once
#include <string>

#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"

enum : uint16_t {
  LOG_HEADERS_ONLY = 0x01,  // the header, no entries
  LOG_LOCKED_ONLY = 0x02,   // only locked versions; files without one print nothing
  LOG_JSON = 0x04,          // JSON Lines
};

// Which versions to show: all (Flags 0), one revision or label, or the
// versions of one branch.
struct LogRequest {
  uint16_t Options = 0;
  VersionSpec Spec{};
};

// Appends the history of the archive at vcfPath (its source file named
// fileName as the user gave it) to *out. Nothing is appended on failure:
// reader errors as they come, 101, 108 and 109 when the request names no
// stored version (MessageArgs set), 202 when the difference engine runs out.
ErrorCode LogArchive(const char* fileName, const char* vcfPath, const LogRequest& request,
                     std::string* out);

// The text of a string in JSON: quoted, with '"', '\\' and control
// characters escaped; the input is UTF-8.
std::string JsonString(const std::string& utf8);
