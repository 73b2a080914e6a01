// One version read for the text, download and annotation pages.
#include "tools/web/webversion.h"

#include <new>

#include "lib/dos/dosfile.h"
#include "lib/frame/string.h"
#include "tools/cat/catapi.h"
#include "tools/web/webhtml.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// The window the history is read through, as vlcat /a reads it.
enum : size_t { HISTORY_WINDOW = 64 * 1024 };

ErrorCode ReadFrom(VcfHandle* h, WebVersionQuery* query, WebRead what, WebVersion* out,
                   bool* historyFailed) {
  out->Binary = (h->Hdr.Flags & VCF_FLAG_BINARY) != 0;
  VersionSpec* spec = &query->Spec;
  ErrorCode rc = ReadVersionTextFrom(h, spec, !query->AsStored, &out->Text);
  if (rc) return rc;
  DosSetBuffer(h->Stream, HISTORY_WINDOW);
  rc = ReadHistoryFrom(h, &out->History);
  int k = rc ? -1 : HistoryFindRevision(out->History, spec->Revision);
  if (what == WEB_READ_TEXT) {
    // The text stands as vlcat gives it; what the history adds is left out
    // when it cannot be read.
    *historyFailed = rc != 0;
    out->HaveHistory = k >= 0;
    out->Entry = k < 0 ? 0 : size_t(k);
    return 0;
  }
  if (rc) return rc;
  // The selection reached a version that the entries do not hold.
  if (k < 0) {
    MessageArgs.Revision = spec->Revision;
    return 108;
  }
  out->HaveHistory = true;
  out->Entry = size_t(k);
  return CatLineOrigins(h, out->History, out->Entry, out->Text.Addresses, &out->Origins);
}

}  // namespace

bool WebParseVersionQuery(const DosWebRequest& request, bool takesK, WebVersionQuery* query,
                          DosWebReply* reply) {
  *query = WebVersionQuery();
  bool bad = false;
  uint16_t rev = 0;
  if (QueryRevision(request, "r", &rev, &bad)) {
    query->Spec.Flags = VS_BY_REVISION;
    query->Spec.Revision = rev;
  }
  if (bad) {
    SetStatusPage(400, "The revision must be a number from 1 to 65535.", reply);
    return false;
  }
  const std::string* k = takesK ? QueryValue(request, "k") : nullptr;
  if (k && *k != "0" && *k != "1") {
    SetStatusPage(400, "k must be 0 (keywords filled in) or 1 (as stored).", reply);
    return false;
  }
  query->AsStored = k && *k == "1";
  return true;
}

void WebSetMessageArgs(const WebSource& source) {
  CopyBounded(MessageArgs.VcfPath, source.VcfPath.c_str(), 96);
  CopyBounded(AppState.CurrentFile, source.Name.c_str(), 96);
}

ErrorCode WebReadVersion(const WebSource& source, WebVersionQuery* query, WebRead what,
                         WebVersion* out) {
  WebSetMessageArgs(source);
  *out = WebVersion();
  VcfHandle h;
  // The whole path: the one the messages hold is cut at 96 characters.
  ErrorCode rc = VcfOpen(source.VcfPath.c_str(), VCF_READ, &h);
  if (rc) return rc;
  bool historyFailed = false;
  // What is read is held in the standard containers, whose allocation
  // failure is an exception: here it becomes the out-of-memory message,
  // and the handle is closed all the same.
  try {
    rc = ReadFrom(&h, query, what, out, &historyFailed);
  } catch (const std::bad_alloc&) {
    rc = 202;
  }
  ErrorCode closeRc = VcfClose(&h);
  // A failed read of the history can leave the stream's error set; the
  // text, read and checked before it, stands.
  if (!rc && !historyFailed) rc = closeRc;
  if (rc) *out = WebVersion();
  return rc;
}
