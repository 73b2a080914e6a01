// Every version of an archive in one open (see versionbytes.h).
#include "tools/export/versionbytes.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "lib/dos/dosfile.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

enum : size_t { WINDOW_MIN = 64 * 1024 };

}  // namespace

size_t ExportWindowFor(long length) {
  return std::max<size_t>(WINDOW_MIN, length > 0 ? size_t(length) : 0);
}

ErrorCode ReadEachVersionFrom(VcfHandle* vcf, const ArchiveHistory& h, bool expand,
                              const VersionSink& sink, const VersionSalvage* salvage) {
  LineRecords records;
  // The line records' data are part of the file: one block for them, not a
  // chain of ever larger ones left behind in the heap.
  long length = DosFileLength(vcf->Stream);
  if (length > 0) records.Coded.reserve(size_t(length));
  VersionText text;
  // Address table -> the first entry read from it. Without keyword values a
  // version's bytes depend on its table alone, and reading the table again
  // would pass the same checks on the same bytes of this one open.
  std::unordered_map<uint32_t, size_t> firstOfTable;
  for (size_t k = 0; k < h.Versions.size(); k++) {
    const VersionHdr& vh = h.Versions[k].Hdr;
    if (!expand) {
      auto seen = firstOfTable.find(vh.lAddrHdr);
      if (seen != firstOfTable.end()) {
        std::string none;
        sink(k, seen->second, &none);
        continue;
      }
    }
    ErrorCode rc = salvage ? salvage->Check(k) : 0;
    if (!rc) {
      // The values retrieval by revision fills in: the revision, the
      // version's branch, no label.
      VersionSpec spec{};
      spec.Flags = VS_BY_REVISION;
      spec.Revision = vh.Revision;
      CopyBounded(spec.Branch, vh.Branch, 16);
      rc = ReadVersionFrom(vcf, vh, &spec, expand, &records, &text);
    }
    if (rc) {
      if (!salvage) return rc;
      salvage->LeaveOut(k, rc);
      continue;
    }
    if (!expand) firstOfTable.emplace(vh.lAddrHdr, k);
    sink(k, k, &text.Bytes);
  }
  return 0;
}

ErrorCode ReadEveryVersion(const char* vcfPath, const ArchiveHistory& h, bool expand,
                           std::vector<std::string>* out) {
  out->clear();
  VcfHandle vcf;
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &vcf);
  if (rc) return rc;
  DosSetBuffer(vcf.Stream, ExportWindowFor(DosFileLength(vcf.Stream)));
  rc = ReadEachVersionFrom(&vcf, h, expand, [out](size_t k, size_t same, std::string* bytes) {
    std::string copy = same != k ? (*out)[same] : std::move(*bytes);
    out->push_back(std::move(copy));
  });
  ErrorCode closeRc = VcfClose(&vcf);
  return rc ? rc : closeRc;
}
