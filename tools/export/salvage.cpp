// Salvage of a damaged archive (see salvage.h).
#include "tools/export/salvage.h"

#include <vector>

#include "lib/dos/dosfile.h"
#include "lib/store/vcfread.h"
#include "tools/check/checkapi.h"

// Sorts the versions of a damaged archive into those that read soundly and those that do not.
// SalvageHistory collects the version entries, SalvageFromCheck enters the record where the check
// stopped, and SalvageVersion then judges each version by its address table and lines. Results
// stay in the caller's SalvageState, so the check's finding must go in before the first version is
// judged.
[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

const char kTableWhy[] = "its address table does not read soundly";
const char kOutsideWhy[] = "a line address lies outside the line area";
const char kNoRecordWhy[] = "a line address names no line record";
const char kLineWhy[] = "a line record it needs does not read soundly";

// A line record the check did not read soundly, read once.
SalvageState::Found CheckLine(VcfHandle* h, uint32_t range, uint32_t lAddr, SalvageState* s) {
  // Answered by the check and not stored: Lines holds only what was read here or entered from the
  // check.
  if (CheckIsSoundLine(lAddr)) return {0, ""};
  auto known = s->Lines.find(lAddr);
  if (known != s->Lines.end()) return known->second;
  SalvageState::Found f{0, ""};
  uint32_t chain = 0;
  if (ErrorCode rc = LineChainOf(h, range, lAddr, &chain)) {
    f = {rc, kOutsideWhy};
  } else if (CheckLinesComplete()) {
    // The check read every record of the line area: none starts here.
    f = {803, kNoRecordWhy};
  } else {
    LineHdr lh{};
    static uint8_t data[65536];
    if (ErrorCode rc = ReadLineAt(h, &lh, data, sizeof data, lAddr)) f = {rc, kLineWhy};
  }
  // Sound results are kept too, so a line shared by several tables is read once.
  s->Lines[lAddr] = f;
  return f;
}

}  // namespace

ErrorCode SalvageHistory(VcfHandle* h, ArchiveHistory* out, bool* damagedDescription,
                         uint32_t* damagedLabels) {
  *out = ArchiveHistory();
  out->Hdr = h->Hdr;
  *damagedLabels = 0;
  ErrorCode rc = SeekTo(h, FILE_HDR_SIZE);
  if (rc) return rc;
  if (h->Hdr.DescLen != 0 && !*damagedDescription) {
    std::string text(h->Hdr.DescLen, '\0');
    if (ReadBlock(h, &text[0], text.size(), h->Hdr.DescLen) == 0) {
      out->Description = text;
    } else {
      *damagedDescription = true;
    }
  }
  // Label records are of one size: one that fails its checks is skipped.
  rc = SeekLabels(h);
  for (uint32_t i = 0; !rc && i < h->Hdr.LabelCount; i++) {
    LabelRec rec{};
    ErrorCode labelRc = ReadLabelRec(h, &rec);
    if (labelRc == 0) {
      out->Labels.push_back(rec);
    } else {
      *damagedLabels += 1;
      // The labels after a short one are not counted: with 5 labels and the third short, the count
      // rises by 1, not 3. rc stays 0, so the versions are still read.
      if (labelRc != 803) break;  // short: no more labels to be had
    }
  }
  if (!rc) rc = SeekVersions(h);
  for (uint32_t i = 0; !rc && i < h->Hdr.VersionCount; i++) {
    HistoryVersion v;
    // Taken before the read moves the stream on, so it is the entry's own start.
    v.Offset = uint32_t(DosTell(h->Stream));
    rc = ReadVersionHdr(h, &v.Hdr);
    if (!rc && v.Hdr.CommentLen != 0) {
      v.Comment.assign(v.Hdr.CommentLen, '\0');
      rc = ReadBlock(h, &v.Comment[0], v.Comment.size(), v.Hdr.CommentLen);
    }
    // An entry that fails is not added and ends the loop; those before it stay in out although an
    // error is returned.
    if (!rc) out->Versions.push_back(std::move(v));
  }
  return rc;
}

void SalvageFromCheck(const CheckResult& checked, ErrorCode rc, SalvageState* s) {
  if (checked.Stage == CHECK_ADDRESSES) s->Tables[checked.Offset] = {rc, kTableWhy};
  if (checked.Stage == CHECK_LINES) s->Lines[checked.Offset] = {rc, kLineWhy};
}

ErrorCode SalvageVersion(VcfHandle* h, const VersionHdr& vh, SalvageState* s, const char** why) {
  auto known = s->Tables.find(vh.lAddrHdr);
  if (known == s->Tables.end()) {
    SalvageState::Found f{0, ""};
    std::vector<uint32_t> addrs;
    if (CheckTablesComplete() && !CheckIsTableStart(vh.lAddrHdr)) {
      f = {803, kTableWhy};
    } else if (ErrorCode rc = ReadVersionAddresses(h, vh.lAddrHdr, &addrs)) {
      f = {rc, kTableWhy};
    }
    uint32_t range = VcfRangePerChain(&h->Hdr);
    // Stops at the first bad line, whose code and reason become the table's; the addresses after
    // it stay unjudged.
    for (size_t i = 0; f.Rc == 0 && i < addrs.size(); i++) f = CheckLine(h, range, addrs[i], s);
    // Kept under the table's address, so another version naming the same table gets this answer
    // without a read.
    known = s->Tables.emplace(vh.lAddrHdr, f).first;
  }
  *why = known->second.Why;
  return known->second.Rc;
}
