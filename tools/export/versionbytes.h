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
#include "lib/store/vcf.h"

// The stream window an export reads an archive of length bytes through:
// the whole archive (up to lib/dos's limit), so that the seeks between
// tables and line records are served from memory.
size_t ExportWindowFor(long length);

// Takes entry k of the history once it is read. Without keyword values an
// entry that shares its address table with an earlier entry has that
// entry's content: same is then that entry's index and *bytes is empty
// (nothing decoded again). Otherwise same == k and *bytes holds the
// version's bytes, which the sink may take.
using VersionSink = std::function<void(size_t k, size_t same, std::string* bytes)>;

// Salvage of a damaged archive: Check says, before entry k is read, whether
// it reads soundly (0, or the error that leaves it out); LeaveOut is told
// of each entry left out (by Check or by a failing read) and the read goes
// on with the next.
struct VersionSalvage {
  std::function<ErrorCode(size_t k)> Check;
  std::function<void(size_t k, ErrorCode rc)> LeaveOut;
};

// Reads every entry of h from the archive open on vcf (whose path the
// caller stored in MessageArgs.VcfPath) in file order, keyword values
// filled in when expand is set, and hands each to sink. The revisions of h
// must be unique. Errors as retrieval gives them (the readers' lines
// printed), and 600 with its two lines for an address outside the line
// area; the entries before the failing one have then been handed on. With
// salvage, no entry fails the read: each that fails is left out.
ErrorCode ReadEachVersionFrom(VcfHandle* vcf, const ArchiveHistory& h, bool expand,
                              const VersionSink& sink, const VersionSalvage* salvage = nullptr);

// The same on the archive at vcfPath, opened for the read, the bytes of
// entry k gathered in (*out)[k]; on failure *out holds the versions before
// the failing one.
ErrorCode ReadEveryVersion(const char* vcfPath, const ArchiveHistory& h, bool expand,
                           std::vector<std::string>* out);
