// The history of one archive as text or as JSON Lines: a header for the
// file, then one entry per version, newest first, with the lines it adds and
// removes against its parent, and, where the versions fork, a graph of the
// parent links at the left of the entries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"
#include "lib/store/history.h"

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

// One version as the listing shows it.
struct LogEntry {
  size_t Index = 0;  // its entry in LogHistory::History.Versions
  // Its lines, and the lines it adds and removes against its parent (all
  // added when no parent is stored); 0 when only headers are asked for.
  uint32_t Lines = 0, Added = 0, Removed = 0;
  std::vector<std::string> Labels;  // the labels naming it, code page 437, file order
};

// What the listing of one archive shows, read in one open.
struct LogHistory {
  ArchiveHistory History;
  std::vector<int> Parents;       // by version entry: HistoryParents
  std::vector<LogEntry> Entries;  // the versions the request shows, newest first
};

// Reads the archive at vcfPath (MessageArgs.VcfPath stored by the caller)
// in one open and gathers what its listing shows: the history, the parent
// of every entry and the entries the request selects with their labels and,
// unless only headers are asked for, their counts. Errors as LogArchiveTo
// gives them before its first piece; on failure *out is empty.
ErrorCode LogRead(const char* vcfPath, const LogRequest& request, LogHistory* out);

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
