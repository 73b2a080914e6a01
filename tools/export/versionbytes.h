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
#include "lib/store/vcf.h"

// The stream window an export reads an archive of length bytes through:
// the whole archive (up to lib/dos's limit), so that the seeks between
// tables and line records are served from memory.
size_t ExportWindowFor(long length);

// Bytes of the version whose entry is vh, read from the open archive vcf
// (whose path the caller stored in MessageArgs.VcfPath) as retrieval by its
// revision gives them, keyword values filled in when expand is set; records
// keeps the line records read for the archive's other versions. Errors as
// retrieval gives them (the readers' lines printed), and 600 with its two
// lines for an address outside the line area.
ErrorCode ReadVersionBytes(VcfHandle* vcf, const VersionHdr& vh, bool expand,
                           LineRecords* records, std::string* out);

// Bytes of every entry of h (read from the archive at vcfPath) into
// (*out)[k], with ReadVersionBytes in one open. The revisions of h must be
// unique. On failure *out holds the versions before the failing one.
ErrorCode ReadEveryVersion(const char* vcfPath, const ArchiveHistory& h, bool expand,
                           std::vector<std::string>* out);
