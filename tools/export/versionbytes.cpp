// Every version of an archive in one open (see versionbytes.h).
#include "tools/export/versionbytes.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "lib/dos/dosfile.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/compress.h"
#include "lib/store/vcf.h"
#include "lib/store/vcfread.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// The whole archive in the stream's window (up to lib/dos's limit), so the
// seeks between tables and line records are served from memory.
enum : size_t { WINDOW_MIN = 64 * 1024 };

struct ArchiveReader {
  VcfHandle h;
  uint32_t range = 1;
  std::unordered_map<uint32_t, std::string> coded;  // line record offset -> coded data
  uint8_t data[65536];                              // one record's coded data (Len is 16-bit)
  uint8_t decoded[EXPAND_AREA_SIZE];
};

// The address table at lAddrHdr, entry by entry as retrieval reads it, each
// address checked against the line area as it comes.
ErrorCode ReadAddresses(ArchiveReader* r, uint32_t lAddrHdr, std::vector<uint32_t>* addrs) {
  addrs->clear();
  ErrorCode rc = SeekTo(&r->h, lAddrHdr);
  AddrHdr ah{};
  if (!rc) rc = ReadAddrHdr(&r->h, &ah);
  uint8_t running = 0;
  const FileHdr& fh = r->h.Hdr;
  for (uint32_t i = 0; !rc && i < ah.AddrCount; i++) {
    uint32_t lAddr = 0;
    rc = ReadLineAddr(&r->h, &lAddr, &running, i + 1 == ah.AddrCount);
    if (rc) break;
    uint32_t idx = VcfChainIdx(lAddr, fh.lLinesStart, r->range);
    if (idx >= CHAIN_COUNT) {
      std::printf("ChainIdx = %d\n", (int)idx);
      std::printf("lAddr = %ld lLinesStart = %ld lRangePerChain = %ld lFileSize = %ld\n",
                  (long)lAddr, (long)fh.lLinesStart, (long)r->range, (long)fh.lFileSize);
      return 600;
    }
    addrs->push_back(lAddr);
  }
  return rc;
}

// Reads the line records of addrs not read before in retrieval's order:
// chain by chain, each chain by ascending offset (which is not the order of
// the offsets where a lying header makes low offsets wrap into the last
// chains), so that a damaged archive fails with retrieval's error.
ErrorCode LoadLines(ArchiveReader* r, const std::vector<uint32_t>& addrs) {
  std::vector<std::pair<uint32_t, uint32_t>> missing;  // (chain, offset)
  for (uint32_t a : addrs) {
    if (!r->coded.count(a)) missing.push_back({VcfChainIdx(a, r->h.Hdr.lLinesStart, r->range), a});
  }
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  for (const auto& m : missing) {
    uint32_t a = m.second;
    ErrorCode rc = SeekTo(&r->h, a);
    LineHdr lh{};
    if (!rc) rc = ReadLineHdr(&r->h, &lh);
    if (!rc) rc = ReadLineData(&r->h, &lh, r->data, sizeof r->data, nullptr);
    if (rc) return rc;
    r->coded[a].assign(reinterpret_cast<const char*>(r->data), lh.Len);
  }
  return 0;
}

ErrorCode VersionBytes(ArchiveReader* r, const VersionHdr& vh, bool expand, std::string* out) {
  std::vector<uint32_t> addrs;
  ErrorCode rc = ReadAddresses(r, vh.lAddrHdr, &addrs);
  if (rc) return rc;
  // The values retrieval by revision fills in: the revision, the version's
  // branch, no label.
  VersionSpec spec{};
  spec.Flags = VS_BY_REVISION;
  spec.Revision = vh.Revision;
  CopyBounded(spec.Branch, vh.Branch, 16);
  KeywordValues kv;
  rc = BuildKeywordValues(&kv, &r->h, &spec, vh.lDate, expand ? 1 : 0);
  if (!rc) rc = LoadLines(r, addrs);
  if (rc) return rc;
  for (uint32_t a : addrs) {
    const std::string& c = r->coded[a];
    uint16_t n = ExpandLine(&kv, r->decoded, sizeof r->decoded,
                            reinterpret_cast<const uint8_t*>(c.data()), uint16_t(c.size()));
    out->append(reinterpret_cast<const char*>(r->decoded), n);
  }
  return 0;
}

}  // namespace

ErrorCode ReadEveryVersion(const char* vcfPath, const ArchiveHistory& h, bool expand,
                           std::vector<std::string>* out) {
  out->clear();
  ArchiveReader* r = new ArchiveReader();
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &r->h);
  if (rc) {
    delete r;
    return rc;
  }
  long length = DosFileLength(r->h.Stream);
  DosSetBuffer(r->h.Stream, std::max<size_t>(WINDOW_MIN, length > 0 ? size_t(length) : 0));
  r->range = VcfRangePerChain(&r->h.Hdr);
  for (size_t k = 0; !rc && k < h.Versions.size(); k++) {
    std::string bytes;
    rc = VersionBytes(r, h.Versions[k].Hdr, expand, &bytes);
    if (!rc) out->push_back(std::move(bytes));
  }
  ErrorCode closeRc = VcfClose(&r->h);
  delete r;
  return rc ? rc : closeRc;
}
