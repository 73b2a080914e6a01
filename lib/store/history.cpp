// Reading an archive's history whole, a version's address list, and a whole
// version's bytes.
#include "lib/store/history.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "lib/dos/dosfile.h"
#include "lib/frame/misc.h"
#include "lib/frame/string.h"
#include "lib/store/compress.h"
#include "lib/store/vcfread.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

// The history part of an archive is read front to back; a wide window saves
// most of the reads.
enum : size_t { HISTORY_BUFFER = 64 * 1024 };
// A version's line records lie anywhere in the line area, read in ascending
// order: most seeks land in a window this wide.
enum : size_t { RETRIEVE_WINDOW = 1024 * 1024 };

// Reads a description or comment block of len bytes into *text.
static ErrorCode ReadText(VcfHandle* h, uint16_t len, std::string* text) {
  text->assign(len, '\0');
  if (len == 0) return 0;
  return ReadBlock(h, &(*text)[0], len, len);
}

ErrorCode ReadHistoryFrom(VcfHandle* h, ArchiveHistory* out) {
  out->Hdr = h->Hdr;
  out->Description.clear();
  out->Labels.clear();
  out->Versions.clear();
  ErrorCode rc = SeekTo(h, FILE_HDR_SIZE);
  if (!rc) rc = ReadText(h, h->Hdr.DescLen, &out->Description);
  if (!rc) rc = SeekLabels(h);
  for (uint32_t i = 0; !rc && i < h->Hdr.LabelCount; i++) {
    LabelRec rec{};
    rc = ReadLabelRec(h, &rec);
    if (!rc) out->Labels.push_back(rec);
  }
  if (!rc) rc = SeekVersions(h);
  for (uint32_t i = 0; !rc && i < h->Hdr.VersionCount; i++) {
    HistoryVersion v;
    v.Offset = uint32_t(DosTell(h->Stream));
    rc = ReadVersionHdr(h, &v.Hdr);
    if (!rc) rc = ReadText(h, v.Hdr.CommentLen, &v.Comment);
    if (!rc) out->Versions.push_back(std::move(v));
  }
  return rc;
}

int HistoryFindRevision(const ArchiveHistory& h, uint16_t rev) {
  if (rev == 0) return -1;
  for (size_t k = 0; k < h.Versions.size(); k++) {
    if (h.Versions[k].Hdr.Revision == rev) return int(k);
  }
  return -1;
}

int HistoryParentOf(const ArchiveHistory& h, size_t v) {
  const VersionHdr& hdr = h.Versions[v].Hdr;
  if (hdr.ParentRevision == hdr.Revision) return -1;
  return HistoryFindRevision(h, hdr.ParentRevision);
}

std::vector<int> HistoryParents(const ArchiveHistory& h) {
  // The first entry of each revision, as HistoryFindRevision finds it.
  std::vector<int> first(size_t(UINT16_MAX) + 1, -1);
  for (size_t k = h.Versions.size(); k-- > 0;) first[h.Versions[k].Hdr.Revision] = int(k);
  std::vector<int> parents(h.Versions.size(), -1);
  for (size_t k = 0; k < h.Versions.size(); k++) {
    const VersionHdr& v = h.Versions[k].Hdr;
    if (v.ParentRevision != 0 && v.ParentRevision != v.Revision) parents[k] = first[v.ParentRevision];
  }
  return parents;
}

ErrorCode ReadArchiveHistory(const char* vcfPath, ArchiveHistory* out) {
  VcfHandle h;
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &h);
  if (rc) return rc;
  DosSetBuffer(h.Stream, HISTORY_BUFFER);
  rc = ReadHistoryFrom(&h, out);
  ErrorCode closeRc = VcfClose(&h);
  return rc ? rc : closeRc;
}

ErrorCode ReadVersionAddresses(VcfHandle* h, uint32_t lAddrHdr, std::vector<uint32_t>* out) {
  out->clear();
  ErrorCode rc = SeekTo(h, lAddrHdr);
  AddrHdr ah{};
  if (!rc) rc = ReadAddrHdr(h, &ah);
  if (rc || ah.AddrCount == 0) return rc;
  std::vector<uint8_t> raw(size_t(ah.AddrCount) * LINE_ADDR_SIZE + 1);
  rc = ReadLineAddrs(h, raw.data(), ah.AddrCount);
  if (rc) return rc;
  out->resize(ah.AddrCount);
  for (size_t i = 0; i < ah.AddrCount; i++) (*out)[i] = GetU24(&raw[i * LINE_ADDR_SIZE]);
  return 0;
}

// The address table at the stream position, checked in the order that
// retrieval checks it entry by entry: a short entry is 804, the closing
// byte is checked with the last entry, and an entry outside the line area
// gives LineChainOf's 600.
static ErrorCode ReadRetrievalTable(VcfHandle* h, std::vector<uint32_t>* out) {
  AddrHdr ah{};
  ErrorCode rc = ReadAddrHdr(h, &ah);
  if (rc || ah.AddrCount == 0) return rc;
  size_t n = ah.AddrCount;
  std::vector<uint8_t> raw(n * LINE_ADDR_SIZE + 1);
  size_t got = DosRead(h->Stream, raw.data(), raw.size());
  uint32_t range = VcfRangePerChain(&h->Hdr);
  uint8_t running = 0;
  out->reserve(n);
  for (size_t i = 0; i < n; i++) {
    const uint8_t* entry = &raw[i * LINE_ADDR_SIZE];
    if (got < (i + 1) * LINE_ADDR_SIZE) return 804;
    uint32_t lAddr = GetU24(entry);
    running = BlockCheckSum(entry, LINE_ADDR_SIZE, running);
    if (i + 1 == n) {
      if (got < raw.size()) return 804;
      if (BlockCheckSum(&raw[n * LINE_ADDR_SIZE], 1, running) != 0) {
        std::fputs("Line addresses are corrupt\n", stdout);
        return 803;
      }
    }
    uint32_t chain = 0;
    rc = LineChainOf(h, range, lAddr, &chain);
    if (rc) return rc;
    out->push_back(lAddr);
  }
  return 0;
}

// Reads the line records of addrs that *records does not hold yet, in
// retrieval's order: chain by chain, each chain by ascending offset. That is
// ascending order of offset, except in a header whose line area ends before
// it starts, where offsets below the area's start wrap into the last chains;
// reading in retrieval's order makes a damaged archive fail with
// retrieval's error.
static ErrorCode LoadLineRecords(VcfHandle* h, const std::vector<uint32_t>& addrs,
                                 LineRecords* records) {
  uint32_t range = VcfRangePerChain(&h->Hdr);
  std::vector<std::pair<uint32_t, uint32_t>> missing;  // (chain, offset)
  for (uint32_t a : addrs) {
    if (!records->At.count(a)) missing.push_back({VcfChainIdx(a, h->Hdr.lLinesStart, range), a});
  }
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  records->At.reserve(records->At.size() + missing.size());
  for (const auto& m : missing) {
    uint32_t a = m.second;
    ErrorCode rc = SeekTo(h, a);
    LineHdr lh{};
    if (!rc) rc = ReadLineHdr(h, &lh);
    if (rc) return rc;
    size_t at = records->Coded.size();
    records->Coded.resize(at + lh.Len);
    rc = ReadLineData(h, &lh, reinterpret_cast<uint8_t*>(&records->Coded[0]) + at, lh.Len, nullptr);
    if (rc) return rc;
    records->At[a] = LineRecords::Span{at, lh.Len};
  }
  return 0;
}

ErrorCode ReadVersionFrom(VcfHandle* h, const VersionHdr& vh, const VersionSpec* spec, bool expand,
                          LineRecords* records, VersionText* out) {
  *out = VersionText();
  out->Hdr = vh;
  ErrorCode rc = SeekTo(h, vh.lAddrHdr);
  if (!rc) rc = ReadRetrievalTable(h, &out->Addresses);
  KeywordValues kv;
  if (!rc) rc = BuildKeywordValues(&kv, h, spec, vh.lDate, expand ? 1 : 0);
  if (!rc) rc = LoadLineRecords(h, out->Addresses, records);
  if (rc) {
    *out = VersionText();
    return rc;
  }
  static uint8_t area[EXPAND_AREA_SIZE];
  const uint8_t* coded = reinterpret_cast<const uint8_t*>(records->Coded.data());
  out->Ends.reserve(out->Addresses.size());
  for (uint32_t lAddr : out->Addresses) {
    const LineRecords::Span& s = records->At.find(lAddr)->second;
    uint16_t n = ExpandLine(&kv, area, sizeof area, coded + s.Start, s.Len);
    out->Bytes.append(reinterpret_cast<const char*>(area), n);
    out->Ends.push_back(out->Bytes.size());
  }
  return 0;
}

ErrorCode ReadVersionTextFrom(VcfHandle* h, VersionSpec* spec, bool expand, VersionText* out) {
  *out = VersionText();
  DosSetBuffer(h->Stream, RETRIEVE_WINDOW);
  VersionHdr vh{};
  uint32_t offset = 0;
  ErrorCode rc = SelectVersion(h, spec, &vh, &offset);
  if (!rc) {
    CopyBounded(spec->Branch, vh.Branch, 16);
    spec->Revision = vh.Revision;
    LineRecords records;
    rc = ReadVersionFrom(h, vh, spec, expand, &records, out);
  }
  if (rc) *out = VersionText();
  return rc;
}

ErrorCode ReadVersionText(const char* vcfPath, VersionSpec* spec, bool expand, VersionText* out) {
  *out = VersionText();
  VcfHandle h;
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &h);
  if (rc) return rc;
  rc = ReadVersionTextFrom(&h, spec, expand, out);
  ErrorCode closeRc = VcfClose(&h);
  if (!rc) rc = closeRc;
  if (rc) *out = VersionText();
  return rc;
}

ErrorCode RetrieveVersionBytes(const char* vcfPath, VersionSpec* spec, bool expand,
                               std::string* out) {
  VersionText text;
  ErrorCode rc = ReadVersionText(vcfPath, spec, expand, &text);
  if (!rc) *out += text.Bytes;
  return rc;
}
