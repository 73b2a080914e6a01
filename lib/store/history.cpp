// Reading an archive's history whole, a version's address list, and a whole
// version's bytes.
#include "lib/store/history.h"

#include <algorithm>
#include <cstdio>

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
  // The addresses and their closing byte in one read, checked as
  // ReadLineAddr checks them one by one: the running checksum after the last
  // address is minus the sum of all address bytes.
  size_t n = size_t(ah.AddrCount) * LINE_ADDR_SIZE;
  std::vector<uint8_t> raw(n + 1);
  if (DosRead(h->Stream, raw.data(), n + 1) != n + 1) return 804;
  if (BlockCheckSum(raw.data(), n + 1, 0) != 0) {
    std::fputs("Line addresses are corrupt\n", stdout);
    return 803;
  }
  out->resize(ah.AddrCount);
  for (size_t i = 0; i < ah.AddrCount; i++) (*out)[i] = GetU24(&raw[i * LINE_ADDR_SIZE]);
  return 0;
}

// The address table at the stream position, checked in the order that
// retrieval checks it entry by entry: a short entry is 804, the closing
// byte is checked with the last entry, and an entry outside the line area
// prints the two lines of figures and gives 600.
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
    uint32_t idx = VcfChainIdx(lAddr, h->Hdr.lLinesStart, range);
    if (idx >= CHAIN_COUNT) {
      std::printf("ChainIdx = %d\n", (int)idx);
      std::printf("lAddr = %ld lLinesStart = %ld lRangePerChain = %ld lFileSize = %ld\n",
                  (long)lAddr, (long)h->Hdr.lLinesStart, (long)range, (long)h->Hdr.lFileSize);
      return 600;
    }
    out->push_back(lAddr);
  }
  return 0;
}

// The coded data of each distinct address, read in the order given; data of
// the k-th is coded[starts[k], starts[k + 1]).
static ErrorCode ReadCodedLines(VcfHandle* h, const std::vector<uint32_t>& distinct,
                                std::string* coded, std::vector<size_t>* starts) {
  starts->assign(1, 0);
  for (uint32_t lAddr : distinct) {
    ErrorCode rc = SeekTo(h, lAddr);
    LineHdr lh{};
    if (!rc) rc = ReadLineHdr(h, &lh);
    if (rc) return rc;
    size_t at = coded->size();
    coded->resize(at + lh.Len);
    rc = ReadLineData(h, &lh, reinterpret_cast<uint8_t*>(&(*coded)[0]) + at, lh.Len, nullptr);
    if (rc) return rc;
    starts->push_back(coded->size());
  }
  return 0;
}

ErrorCode ReadVersionText(const char* vcfPath, VersionSpec* spec, bool expand, VersionText* out) {
  *out = VersionText();
  VcfHandle h;
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &h);
  if (rc) return rc;
  DosSetBuffer(h.Stream, RETRIEVE_WINDOW);
  uint32_t offset = 0;
  rc = SelectVersion(&h, spec, &out->Hdr, &offset);
  if (!rc) {
    CopyBounded(spec->Branch, out->Hdr.Branch, 16);
    spec->Revision = out->Hdr.Revision;
    rc = SeekTo(&h, out->Hdr.lAddrHdr);
  }
  if (!rc) rc = ReadRetrievalTable(&h, &out->Addresses);
  KeywordValues kv;
  if (!rc) rc = BuildKeywordValues(&kv, &h, spec, out->Hdr.lDate, expand ? 1 : 0);
  // Retrieval reads chain by chain, each chain in ascending order; that is
  // ascending order of offset, except in a header whose line area ends
  // before it starts, where offsets below the area's start wrap into the
  // last chains.
  uint32_t range = VcfRangePerChain(&h.Hdr);
  std::vector<uint32_t> distinct(out->Addresses);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<uint32_t> readOrder(distinct);
  std::stable_sort(readOrder.begin(), readOrder.end(), [&](uint32_t x, uint32_t y) {
    return VcfChainIdx(x, h.Hdr.lLinesStart, range) < VcfChainIdx(y, h.Hdr.lLinesStart, range);
  });
  std::string coded;
  std::vector<size_t> starts;
  if (!rc) rc = ReadCodedLines(&h, readOrder, &coded, &starts);
  ErrorCode closeRc = VcfClose(&h);
  if (!rc) rc = closeRc;
  if (rc) {
    *out = VersionText();
    return rc;
  }
  static uint8_t area[EXPAND_AREA_SIZE];
  out->Ends.reserve(out->Addresses.size());
  // Where each distinct address's data lies among what was read.
  std::vector<uint32_t> slot(distinct.size());
  for (size_t r = 0; r < readOrder.size(); r++) {
    slot[size_t(std::lower_bound(distinct.begin(), distinct.end(), readOrder[r]) - distinct.begin())] =
        uint32_t(r);
  }
  for (uint32_t lAddr : out->Addresses) {
    size_t k = slot[size_t(std::lower_bound(distinct.begin(), distinct.end(), lAddr) - distinct.begin())];
    const uint8_t* data = reinterpret_cast<const uint8_t*>(coded.data()) + starts[k];
    uint16_t n = ExpandLine(&kv, area, sizeof area, data, uint16_t(starts[k + 1] - starts[k]));
    out->Bytes.append(reinterpret_cast<const char*>(area), n);
    out->Ends.push_back(out->Bytes.size());
  }
  return 0;
}

ErrorCode RetrieveVersionBytes(const char* vcfPath, VersionSpec* spec, bool expand,
                               std::string* out) {
  VersionText text;
  ErrorCode rc = ReadVersionText(vcfPath, spec, expand, &text);
  if (!rc) *out += text.Bytes;
  return rc;
}
