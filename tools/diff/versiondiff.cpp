// The comparison of two address lists and its hunks (see versiondiff.h).
#include "tools/diff/versiondiff.h"

#include <cstring>

#include "lib/store/vcfread.h"
#include "tools/diff/diffngin.h"
#include "tools/diff/findmatch.h"

ErrorCode LoadVersionPair(VcfHandle* h, VersionSpec* first, VersionSpec* second, LineAddrList* a,
                          LineAddrList* b, int* missing) {
  *missing = 0;
  ErrorCode err = LoadVersionLines(h, first, a);
  if (err) {
    if (VersionNotStored(err)) *missing = 1;
    return err;
  }
  err = LoadVersionLines(h, second, b);
  if (err) {
    ReleaseLineList(a);
    if (VersionNotStored(err)) *missing = 2;
  }
  return err;
}

bool SameLines(const LineAddrList* a, const LineAddrList* b) {
  return a->count == b->count &&
         memcmp(a->addresses, b->addresses, sizeof(uint32_t) * a->count) == 0;
}

ErrorCode StartChain(VcfHandle* h, const LineAddrList* a, const LineAddrList* b,
                     HunkCursor* cursor) {
  *cursor = HunkCursor{0, 0, a->count, b->count, false};
  DiffInit();
  ErrorCode err = FindMatches(h, a, b);
  if (err) {
    cursor->Done = true;
    return err;
  }
  DiffSelect();
  return 0;
}

bool NextHunk(HunkCursor* cursor, HunkSpan* span) {
  while (!cursor->Done) {
    uint16_t runA, runB, runLen;
    uint32_t toA = cursor->CountA, toB = cursor->CountB, length = 0;
    if (DiffNextRun(&runA, &runB, &runLen)) {
      toA = runA;
      toB = runB;
      length = runLen;
    } else {
      // The end of both lists closes the last hunk.
      cursor->Done = true;
    }
    bool gap = toA != cursor->NextA || toB != cursor->NextB;
    *span = HunkSpan{cursor->NextA, toA, cursor->NextB, toB};
    cursor->NextA = toA + length;
    cursor->NextB = toB + length;
    if (gap) return true;
  }
  return false;
}

void EndChain() { DiffFree(); }

namespace {

uint8_t CodedLine[CODED_LINE_MAX];

}  // namespace

ErrorCode DecodeStoredLine(VcfHandle* h, const KeywordValues* values, uint32_t lAddr, uint8_t* out,
                           uint16_t* len) {
  LineHdr line;
  ErrorCode err = ReadLineAt(h, &line, CodedLine, sizeof CodedLine, lAddr);
  if (err) return err;
  *len = ExpandLine(values, out, EXPAND_AREA_SIZE, CodedLine, line.Len);
  return 0;
}

ErrorCode DecodeStoredLines(VcfHandle* h, const KeywordValues* values,
                            const std::vector<uint32_t>& addresses, uint32_t from, uint32_t to,
                            std::vector<std::string>* out) {
  static uint8_t decoded[kDecodedLineRoom];
  uint32_t range = VcfRangePerChain(&h->Hdr);
  for (uint32_t k = from; k < to && k < addresses.size(); ++k) {
    if (!InChains(addresses[k], h->Hdr.lLinesStart, range)) return 600;
    uint16_t n = 0;
    ErrorCode err = DecodeStoredLine(h, values, addresses[k], decoded, &n);
    if (err) return err;
    out->emplace_back(reinterpret_cast<const char*>(decoded), n);
  }
  return 0;
}

namespace {

// The hunks of the chain between a and b with their lines decoded.
ErrorCode GatherHunks(VcfHandle* h, const KeywordValues* values, const LineAddrList* a,
                      const LineAddrList* b, VersionComparison* out) {
  HunkCursor cursor;
  ErrorCode err = StartChain(h, a, b, &cursor);
  HunkSpan span;
  while (!err && NextHunk(&cursor, &span)) {
    VersionHunk hunk;
    hunk.FirstA = span.FromA + 1;
    hunk.FirstB = span.FromB + 1;
    err = DecodeStoredLines(h, values, out->A, span.FromA, span.ToA, &hunk.Removed);
    if (!err) err = DecodeStoredLines(h, values, out->B, span.FromB, span.ToB, &hunk.Added);
    if (!err) out->Hunks.push_back(std::move(hunk));
  }
  EndChain();
  return err;
}

}  // namespace

ErrorCode CompareStoredVersions(VcfHandle* h, VersionSpec* first, VersionSpec* second,
                                const KeywordValues* values, bool binary, VersionComparison* out) {
  *out = VersionComparison{};
  LineAddrList a = {nullptr, 0}, b = {nullptr, 0};
  ErrorCode err = LoadVersionPair(h, first, second, &a, &b, &out->Missing);
  if (err) return err;
  out->A.assign(a.addresses, a.addresses + a.count);
  out->B.assign(b.addresses, b.addresses + b.count);
  if (SameLines(&a, &b)) {
    out->Identical = true;
  } else if (binary) {
    out->Different = true;
  } else {
    err = GatherHunks(h, values, &a, &b, out);
  }
  ReleaseLineList(&b);
  ReleaseLineList(&a);
  return err;
}
