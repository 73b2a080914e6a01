// What the project-wide pages read of an archive: its history in one open,
// with the messages of a failing read naming the archive as the utilities
// name it.
#pragma once
#include <string>

#include "lib/frame/except.h"
#include "lib/store/history.h"
#include "tools/web/website.h"

// Reads the history of source (header, description, labels, version
// entries) with ReadHistoryFrom on one open handle, as vllog reads it, after
// storing its archive and name for the messages ($s, $f). The reader's
// errors as they come, 202 when memory runs out; *out then holds what was
// read before.
ErrorCode WebReadHistory(const WebSource& source, ArchiveHistory* out);

// The label record /v label selects in h: the first in file order whose name
// equals label without regard to ASCII case; null when none.
const LabelRec* WebFindLabel(const ArchiveHistory& h, const char* label);

// The directory part of a key ("" or "dir/sub/").
std::string WebKeyDirectory(const std::string& key);
