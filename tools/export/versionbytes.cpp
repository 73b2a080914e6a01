// Every version of an archive in one open (see versionbytes.h).
#include "tools/export/versionbytes.h"

#include <algorithm>
#include <utility>

#include "lib/dos/dosfile.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// The whole archive in the stream's window (up to lib/dos's limit), so the
// seeks between tables and line records are served from memory.
enum : size_t { WINDOW_MIN = 64 * 1024 };

}  // namespace

ErrorCode ReadEveryVersion(const char* vcfPath, const ArchiveHistory& h, bool expand,
                           std::vector<std::string>* out) {
  out->clear();
  VcfHandle vcf;
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &vcf);
  if (rc) return rc;
  long length = DosFileLength(vcf.Stream);
  DosSetBuffer(vcf.Stream, std::max<size_t>(WINDOW_MIN, length > 0 ? size_t(length) : 0));
  LineRecords records;
  VersionText text;
  for (size_t k = 0; !rc && k < h.Versions.size(); k++) {
    // The values retrieval by revision fills in: the revision, the
    // version's branch, no label.
    const VersionHdr& vh = h.Versions[k].Hdr;
    VersionSpec spec{};
    spec.Flags = VS_BY_REVISION;
    spec.Revision = vh.Revision;
    CopyBounded(spec.Branch, vh.Branch, 16);
    rc = ReadVersionFrom(&vcf, vh, &spec, expand, &records, &text);
    if (!rc) out->push_back(std::move(text.Bytes));
  }
  ErrorCode closeRc = VcfClose(&vcf);
  return rc ? rc : closeRc;
}
