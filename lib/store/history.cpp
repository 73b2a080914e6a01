// Reading an archive's history whole, a version's address list, and a whole
// version's bytes.
#include "lib/store/history.h"

#include <cstdio>

#include "lib/dos/dosfile.h"
#include "lib/frame/misc.h"
#include "lib/store/getapi.h"
#include "lib/store/vcfread.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

// The history part of an archive is read front to back; a wide window saves
// most of the reads.
enum : size_t { HISTORY_BUFFER = 64 * 1024 };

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

ErrorCode RetrieveVersionBytes(const char* vcfPath, VersionSpec* spec, bool expand,
                               std::string* out) {
  VersionLines* lines = nullptr;
  ErrorCode rc = RetrieveVersion(&lines, vcfPath, spec, expand ? 1 : 0, nullptr);
  if (rc) return rc;
  const char* text = nullptr;
  uint16_t len = 0;
  // Walked by the cursor rather than ended at the first empty line: a
  // damaged record may decode to nothing, and the lines after it still count.
  while (lines->Cursor) {
    NextVersionLine(lines, &text, &len);
    out->append(text, len);
  }
  return ReleaseVersion(lines);
}
