// Every version of one archive, as retrieval gives each (the same bytes and
// the same errors as RetrieveVersionBytes by revision), read in one open:
// the archive is opened once, each line record is read once for all
// versions, so the time grows with the archive's size, not with the square
// of its number of versions.
#pragma once
#include <string>
#include <vector>

#include "lib/frame/except.h"
#include "lib/store/history.h"

// Bytes of every entry of h (read from the archive at vcfPath, whose path
// the caller stored in MessageArgs.VcfPath) into (*out)[k], keyword values
// filled in when expand is set. The revisions of h must be unique. Errors
// as retrieval gives them (the readers' lines printed), and 600 with its
// two lines for an address outside the line area; *out then holds the
// versions before the failing one.
ErrorCode ReadEveryVersion(const char* vcfPath, const ArchiveHistory& h, bool expand,
                           std::vector<std::string>* out);
