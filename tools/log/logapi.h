// The history of one archive as text or as JSON Lines: a header for the
// file, then one entry per version, newest first, with the lines it adds and
// removes against its parent, and, where the versions fork, a graph of the
// parent links at the left of the entries.
#pragma once
#include <cstddef>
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

// Where a listing goes as it is made: Write hands on size bytes at data and
// says whether they were written.
struct LogOutput {
  bool (*Write)(void* context, const char* data, size_t size);
  void* Context;
};

// Writes the history of the archive at vcfPath (its source file named
// fileName as the user gave it) to output, in pieces as it is made. The
// archive is read and every count taken before the first piece, so nothing
// is written on reader errors (as they come), on 101, 108 and 109 when the
// request names no stored version (MessageArgs set), or on 202 when the
// difference engine or memory runs out while counting. 703 when a piece
// cannot be written, and 202 when memory runs out while listing: then part
// of the listing may be out.
ErrorCode LogArchiveTo(const char* fileName, const char* vcfPath, const LogRequest& request,
                       const LogOutput& output);

// The same appended to *out; nothing is appended on failure.
ErrorCode LogArchive(const char* fileName, const char* vcfPath, const LogRequest& request,
                     std::string* out);

// The text of a string in JSON: quoted, with '"', '\\' and control
// characters escaped; the input is UTF-8.
std::string JsonString(const std::string& utf8);
