// The comparison of two address lists and its hunks (see versiondiff.h).
#include "tools/diff/versiondiff.h"

#include <algorithm>
#include <cstring>

#include "lib/dos/dosfile.h"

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

namespace {

// Lines [From, To) of one version's addresses, to be decoded into *Into.
struct LineWant {
  const uint32_t* Addresses;
  uint32_t From, To;
  std::vector<std::string_view>* Into;
};

// A line decoded: where its bytes lie in the comparison's Text.
struct TextSpan {
  size_t Start;
  uint16_t Len;
};

// The line at addr decoded onto the end of *text, *span telling where: 600
// for an address outside the line area, else DecodeStoredLine's errors.
ErrorCode DecodeOnto(VcfHandle* h, const KeywordValues* values, uint32_t range, uint32_t addr,
                     std::vector<char>* text, TextSpan* span) {
  static uint8_t decoded[kDecodedLineRoom];
  if (!InChains(addr, h->Hdr.lLinesStart, range)) return 600;
  uint16_t n = 0;
  ErrorCode err = DecodeStoredLine(h, values, addr, decoded, &n);
  if (err) return err;
  *span = TextSpan{text->size(), n};
  text->insert(text->end(), decoded, decoded + n);
  return 0;
}

// A window that holds many line records: read in ascending order, most of
// them come from memory.
constexpr size_t kLinesWindow = size_t{32} << 10;

// The wants decoded into *text: each distinct line once, in the order of
// the records in the file, then every line wanted made a view of it.
ErrorCode DecodeWants(VcfHandle* h, const KeywordValues* values,
                      const std::vector<LineWant>& wants, std::vector<char>* text) {
  // Every line wanted as (address, its place among all the lines wanted),
  // in the order of the addresses.
  std::vector<std::pair<uint32_t, uint32_t>> order;
  for (const LineWant& w : wants) {
    for (uint32_t k = w.From; k < w.To; ++k) order.push_back({w.Addresses[k], uint32_t(order.size())});
  }
  std::sort(order.begin(), order.end());
  std::vector<TextSpan> spans(order.size());
  uint32_t range = VcfRangePerChain(&h->Hdr);
  DosSetBuffer(h->Stream, kLinesWindow);
  ErrorCode err = 0;
  for (size_t k = 0; k < order.size() && !err; ++k) {
    if (k > 0 && order[k - 1].first == order[k].first) {
      spans[order[k].second] = spans[order[k - 1].second];
    } else {
      err = DecodeOnto(h, values, range, order[k].first, text, &spans[order[k].second]);
    }
  }
  DosSetBuffer(h->Stream, VCF_STREAM_BUFFER);
  if (err) return err;
  size_t place = 0;
  for (const LineWant& w : wants) {
    w.Into->reserve(w.To - w.From);
    for (uint32_t k = w.From; k < w.To; ++k, ++place) {
      w.Into->emplace_back(text->data() + spans[place].Start, spans[place].Len);
    }
  }
  return 0;
}

// The hunks of the chain between a and b with their lines and context
// lines decoded.
ErrorCode GatherHunks(VcfHandle* h, const KeywordValues* values, const LineAddrList* a,
                      const LineAddrList* b, uint32_t context, VersionComparison* out) {
  std::vector<HunkSpan> spans;
  HunkCursor cursor;
  ErrorCode err = StartChain(h, a, b, &cursor);
  HunkSpan span;
  while (!err && NextHunk(&cursor, &span)) spans.push_back(span);
  EndChain();
  if (err) return err;
  out->Hunks.resize(spans.size());
  std::vector<LineWant> wants;
  uint32_t shownTo = 0;  // A's lines before this are shown already
  for (size_t k = 0; k < spans.size(); ++k) {
    const HunkSpan& s = spans[k];
    VersionHunk& hunk = out->Hunks[k];
    hunk.FirstA = s.FromA + 1;
    hunk.FirstB = s.FromB + 1;
    wants.push_back(LineWant{a->addresses, s.FromA, s.ToA, &hunk.Removed});
    wants.push_back(LineWant{b->addresses, s.FromB, s.ToB, &hunk.Added});
    uint32_t next = k + 1 < spans.size() ? spans[k + 1].FromA : a->count;
    uint32_t start = s.FromA > shownTo + context ? s.FromA - context : shownTo;
    uint32_t end = s.ToA + context < next ? s.ToA + context : next;
    wants.push_back(LineWant{a->addresses, start, s.FromA, &hunk.Before});
    wants.push_back(LineWant{a->addresses, s.ToA, end, &hunk.After});
    shownTo = end;
  }
  return DecodeWants(h, values, wants, &out->Text);
}

}  // namespace

ErrorCode CompareStoredVersions(VcfHandle* h, VersionSpec* first, VersionSpec* second,
                                const KeywordValues* values, bool binary, uint32_t context,
                                VersionComparison* out) {
  *out = VersionComparison{};
  LineAddrList a = {nullptr, 0}, b = {nullptr, 0};
  ErrorCode err = LoadVersionPair(h, first, second, &a, &b, &out->Missing);
  if (err) return err;
  out->CountA = a.count;
  out->CountB = b.count;
  if (SameLines(&a, &b)) {
    out->Identical = true;
  } else if (binary) {
    out->Different = true;
  } else {
    err = GatherHunks(h, values, &a, &b, context, out);
  }
  ReleaseLineList(&b);
  ReleaseLineList(&a);
  return err;
}
