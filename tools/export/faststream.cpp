// The fast-import stream writer (see faststream.h).
#include "tools/export/faststream.h"

#include <cstdlib>

// Builds the stream as text in the caller's Buf; FsFlush alone hands it to Out. The writers check
// no order, so that is the caller's: a commit is FsCommit, then FsFrom, FsDeleteAll and the
// FsModify lines. A failed write shows only in FsFlush's result.
[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

enum : size_t { FLUSH_AT = 1 << 16 };

void Put(FastStream* s, const std::string& text) { s->Buf += text; }

}  // namespace

void FsData(FastStream* s, const char* bytes, size_t len) {
  // The count covers the content alone; the line end added after it lets the next command start on
  // its own line.
  Put(s, "data " + std::to_string(len) + "\n");
  s->Buf.append(bytes, len);
  s->Buf += '\n';
}

void FsBlob(FastStream* s, uint32_t mark, const std::string& bytes) {
  Put(s, "blob\nmark :" + std::to_string(mark) + "\n");
  FsData(s, bytes.data(), bytes.size());
}

void FsCommit(FastStream* s, const std::string& ref, uint32_t mark, const std::string& ident,
              const std::string& when, const std::string& message) {
  Put(s, "commit " + ref + "\nmark :" + std::to_string(mark) + "\ncommitter " + ident + " " +
             when + "\n");
  FsData(s, message.data(), message.size());
}

void FsFrom(FastStream* s, uint32_t mark) { Put(s, "from :" + std::to_string(mark) + "\n"); }

void FsDeleteAll(FastStream* s) { Put(s, "deleteall\n"); }

void FsModify(FastStream* s, uint32_t blob, const std::string& path) {
  Put(s, "M 100644 :" + std::to_string(blob) + " " + FsQuotePath(path) + "\n");
}

void FsReset(FastStream* s, const std::string& ref, uint32_t mark) {
  Put(s, "reset " + ref + "\nfrom :" + std::to_string(mark) + "\n");
}

void FsFeatureDone(FastStream* s) { Put(s, "feature done\n"); }

void FsDone(FastStream* s) { Put(s, "done\n"); }

void FsEnd(FastStream* s) { s->Buf += '\n'; }

ErrorCode FsFlush(FastStream* s, bool force) {
  if (!s->Failed && (force || s->Buf.size() >= FLUSH_AT) && !s->Buf.empty()) {
    if (std::fwrite(s->Buf.data(), 1, s->Buf.size(), s->Out) != s->Buf.size()) s->Failed = true;
    s->Buf.clear();
  }
  // fwrite may leave bytes in stdio's own buffer, so a full disk can show only here.
  if (force && !s->Failed && std::fflush(s->Out) != 0) s->Failed = true;
  // After a failure nothing more is written; dropping the text keeps Buf from growing.
  if (s->Failed) s->Buf.clear();
  return s->Failed ? 703 : 0;
}

std::string FsWhen(uint32_t seconds, int32_t offset) {
  // Taken from the offset, not the hours: -1800 gives hour 0 and 30 minutes, and a plain 0 would
  // lose the minus of "-0030".
  char sign = offset < 0 ? '-' : '+';
  int32_t minutes = std::abs(offset) / 60;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d%02d", sign, int(minutes / 60), int(minutes % 60));
  return std::to_string(seconds) + " " + zone;
}

std::string FsQuotePath(const std::string& path) {
  // A quote further in does not force quoting, but is escaped once something else does.
  bool quote = !path.empty() && path[0] == '"';
  for (char c : path) {
    if (c == '\n' || c == '\\') quote = true;
  }
  if (!quote) return path;
  std::string q = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (c == '\n') {
      q += "\\n";
    } else {
      q += c;
    }
  }
  return q + "\"";
}
