// Every version of one archive, as retrieval gives each (the same bytes and
// the same errors as RetrieveVersionBytes by revision), read in one open:
// the archive is opened once, each line record is read once for all
// versions, so the time grows with the archive's size, not with the square
// of its number of versions. Versions are handed on one by one as they are
// read, so that only one is held at a time.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "lib/frame/except.h"
#include "lib/store/history.h"

// Takes entry k of the history once it is read. Without keyword values an
// entry that shares its address table with an earlier entry has that
// entry's content: same is then that entry's index and *bytes is empty
// (nothing decoded again). Otherwise same == k and *bytes holds the
// version's bytes, which the sink may take.
using VersionSink = std::function<void(size_t k, size_t same, std::string* bytes)>;

// Reads every entry of h (from the archive at vcfPath, whose path the caller
// stored in MessageArgs.VcfPath) in file order, keyword values filled in
// when expand is set, and hands each to sink. The revisions of h must be
// unique. Errors as retrieval gives them (the readers' lines printed), and
// 600 with its two lines for an address outside the line area; the entries
// before the failing one have then been handed on.
ErrorCode ReadEachVersion(const char* vcfPath, const ArchiveHistory& h, bool expand,
                          const VersionSink& sink);

// The same, the bytes of entry k gathered in (*out)[k]; on failure *out
// holds the versions before the failing one.
ErrorCode ReadEveryVersion(const char* vcfPath, const ArchiveHistory& h, bool expand,
                           std::vector<std::string>* out);
