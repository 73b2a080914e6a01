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

// The whole archive in the stream's window (up to lib/dos's limit), so the
// seeks between tables and line records are served from memory.
enum : size_t { WINDOW_MIN = 64 * 1024 };

}  // namespace

ErrorCode ReadEachVersion(const char* vcfPath, const ArchiveHistory& h, bool expand,
                          const VersionSink& sink) {
  VcfHandle vcf;
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &vcf);
  if (rc) return rc;
  long length = DosFileLength(vcf.Stream);
  DosSetBuffer(vcf.Stream, std::max<size_t>(WINDOW_MIN, length > 0 ? size_t(length) : 0));
  LineRecords records;
  // The line records' data are part of the file: one block for them, not a
  // chain of ever larger ones left behind in the heap.
  if (length > 0) records.Coded.reserve(size_t(length));
  VersionText text;
  // Address table -> the first entry read from it. Without keyword values a
  // version's bytes depend on its table alone, and reading the table again
  // would pass the same checks on the same bytes of this one open.
  std::unordered_map<uint32_t, size_t> firstOfTable;
  for (size_t k = 0; !rc && k < h.Versions.size(); k++) {
    const VersionHdr& vh = h.Versions[k].Hdr;
    if (!expand) {
      auto seen = firstOfTable.find(vh.lAddrHdr);
      if (seen != firstOfTable.end()) {
        std::string none;
        sink(k, seen->second, &none);
        continue;
      }
    }
    // The values retrieval by revision fills in: the revision, the
    // version's branch, no label.
    VersionSpec spec{};
    spec.Flags = VS_BY_REVISION;
    spec.Revision = vh.Revision;
    CopyBounded(spec.Branch, vh.Branch, 16);
    rc = ReadVersionFrom(&vcf, vh, &spec, expand, &records, &text);
    if (rc) break;
    if (!expand) firstOfTable.emplace(vh.lAddrHdr, k);
    sink(k, k, &text.Bytes);
  }
  ErrorCode closeRc = VcfClose(&vcf);
  return rc ? rc : closeRc;
}

ErrorCode ReadEveryVersion(const char* vcfPath, const ArchiveHistory& h, bool expand,
                           std::vector<std::string>* out) {
  out->clear();
  return ReadEachVersion(vcfPath, h, expand, [out](size_t k, size_t same, std::string* bytes) {
    std::string copy = same != k ? (*out)[same] : std::move(*bytes);
    out->push_back(std::move(copy));
  });
}
