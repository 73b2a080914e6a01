// Reading an archive's history for the project-wide pages.
#include "tools/web/webread.h"

#include <new>

#include "lib/dos/dosfile.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"

namespace {

enum : size_t { HISTORY_WINDOW = 64 * 1024 };

}  // namespace

ErrorCode WebReadHistory(const WebSource& source, ArchiveHistory* out) {
  CopyBounded(MessageArgs.VcfPath, source.VcfPath.c_str(), 96);
  CopyBounded(AppState.CurrentFile, source.Name.c_str(), 96);
  VcfHandle h;
  ErrorCode rc = VcfOpen(source.VcfPath.c_str(), VCF_READ, &h);
  if (rc) return rc;
  DosSetBuffer(h.Stream, HISTORY_WINDOW);
  // The entries are held in the standard containers, whose allocation
  // failure is an exception: here it is the out-of-memory message, and the
  // handle is closed all the same.
  try {
    rc = ReadHistoryFrom(&h, out);
  } catch (const std::bad_alloc&) {
    rc = 202;
  }
  ErrorCode closeRc = VcfClose(&h);
  return rc ? rc : closeRc;
}

std::string WebKeyDirectory(const std::string& key) {
  size_t slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash + 1);
}

const LabelRec* WebFindLabel(const ArchiveHistory& h, const char* label) {
  for (const LabelRec& l : h.Labels) {
    if (CompareNoCase(l.Label, label) == 0) return &l;
  }
  return nullptr;
}
