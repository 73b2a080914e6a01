// Writing a git fast-import stream: "feature done" first, blobs, commits,
// resets and the closing "done", gathered in a buffer and written to
// standard output in large pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "lib/frame/except.h"

struct FastStream {
  std::FILE* Out = nullptr;  // where the stream goes
  std::string Buf;           // not yet written
  bool Failed = false;       // a write failed: 703 from FsFlush
};

// "data N", the bytes, and a line end.
void FsData(FastStream* s, const char* bytes, size_t len);
void FsBlob(FastStream* s, uint32_t mark, const std::string& bytes);
// "commit REF", "mark :M", "committer IDENT WHEN" and the message.
void FsCommit(FastStream* s, const std::string& ref, uint32_t mark, const std::string& ident,
              const std::string& when, const std::string& message);
void FsFrom(FastStream* s, uint32_t mark);
void FsDeleteAll(FastStream* s);
// "M 100644 :BLOB PATH", the path quoted when fast-import needs it.
void FsModify(FastStream* s, uint32_t blob, const std::string& path);
void FsReset(FastStream* s, const std::string& ref, uint32_t mark);
// "feature done": git then refuses a stream that stops before its "done",
// with or without --done on its command line. It must come first.
void FsFeatureDone(FastStream* s);
void FsDone(FastStream* s);
// A blank line between commands.
void FsEnd(FastStream* s);

// Writes out what is gathered once the buffer is large (always when force is
// set). 703 once any write has failed.
ErrorCode FsFlush(FastStream* s, bool force);

// "SECONDS +HHMM" for a date and the zone's offset east of UTC in seconds.
std::string FsWhen(uint32_t seconds, int32_t offset);
// A path as an M command takes it: as it stands, or in double quotes with C
// escapes when it starts with a quote or holds a line end or a backslash.
std::string FsQuotePath(const std::string& path);
