// One version of an archive read for a page, in one open: its bytes as
// vlcat gives them, and for the pages that show more, the history of the
// same state and the revision that brought each line (as vlcat /a finds it).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/dos/dosweb.h"
#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"
#include "lib/store/history.h"
#include "tools/web/website.h"

// Which version a page shows and how: r (absent: the newest version, as
// vlcat takes it) and, where the page takes it, k=1 (keywords as stored;
// k=0 or no k: filled in).
struct WebVersionQuery {
  VersionSpec Spec{};
  bool AsStored = false;
};

// Reads r and, with takesK, k from request into *query. False when one is
// given but is not such a value: reply is then the 400 page.
bool WebParseVersionQuery(const DosWebRequest& request, bool takesK, WebVersionQuery* query,
                          DosWebReply* reply);

// Stores what the numbered messages of source name: $s its archive, $f
// its source file.
void WebSetMessageArgs(const WebSource& source);

// What WebReadVersion read.
struct WebVersion {
  bool Binary = false;  // the archive's lines use the binary coding
  VersionText Text;
  // The history of the same state (ReadHistoryFrom after the text); Entry
  // is the version's index in it. HaveHistory is false when the history
  // could not be read (only without annotation: the text is shown all the
  // same, as vlcat shows it) or Entry would be -1.
  bool HaveHistory = false;
  ArchiveHistory History;
  size_t Entry = 0;
  std::vector<uint16_t> Origins;  // with annotate: the origin of each line
};

enum WebRead : uint8_t {
  WEB_READ_TEXT,       // the text, and the history when it can be read
  WEB_READ_ANNOTATED,  // the text, the history and the origins, as vlcat /a
};

// Opens source's archive once and reads the version query names (spec
// updated as retrieval updates it) with ReadVersionTextFrom, then the
// history, and for WEB_READ_ANNOTATED each line's origin with
// CatLineOrigins, with the errors of vlcat (or vlcat /a) in the same order:
// the reader's, 108 when the history holds no entry of the revision
// selected, 202 when memory runs out. MessageArgs are stored first.
ErrorCode WebReadVersion(const WebSource& source, WebVersionQuery* query, WebRead what,
                         WebVersion* out);
