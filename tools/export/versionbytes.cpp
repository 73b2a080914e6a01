// Every version of an archive in one open (see versionbytes.h).
#include "tools/export/versionbytes.h"

#include <algorithm>
#include <utility>

#include "lib/dos/dosfile.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

enum : size_t { WINDOW_MIN = 64 * 1024 };

}  // namespace

size_t ExportWindowFor(long length) {
  return std::max<size_t>(WINDOW_MIN, length > 0 ? size_t(length) : 0);
}

ErrorCode ReadVersionBytes(VcfHandle* vcf, const VersionHdr& vh, bool expand,
                           LineRecords* records, std::string* out) {
  // The values retrieval by revision fills in: the revision, the version's
  // branch, no label.
  VersionSpec spec{};
  spec.Flags = VS_BY_REVISION;
  spec.Revision = vh.Revision;
  CopyBounded(spec.Branch, vh.Branch, 16);
  VersionText text;
  ErrorCode rc = ReadVersionFrom(vcf, vh, &spec, expand, records, &text);
  if (!rc) *out = std::move(text.Bytes);
  return rc;
}

ErrorCode ReadEveryVersion(const char* vcfPath, const ArchiveHistory& h, bool expand,
                           std::vector<std::string>* out) {
  out->clear();
  VcfHandle vcf;
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &vcf);
  if (rc) return rc;
  DosSetBuffer(vcf.Stream, ExportWindowFor(DosFileLength(vcf.Stream)));
  LineRecords records;
  for (size_t k = 0; !rc && k < h.Versions.size(); k++) {
    std::string bytes;
    rc = ReadVersionBytes(&vcf, h.Versions[k].Hdr, expand, &records, &bytes);
    if (!rc) out->push_back(std::move(bytes));
  }
  ErrorCode closeRc = VcfClose(&vcf);
  return rc ? rc : closeRc;
}
