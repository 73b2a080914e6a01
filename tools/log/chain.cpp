// Feeding the difference engine with two address lists and reading its
// chain back.
#include "tools/log/chain.h"

#include <algorithm>

#include "tools/diff/diffngin.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// Every pair (i, j) with a[i] == b[j], i ascending and j ascending for one i:
// the positions of b sorted by address give each address its ascending run
// of positions, which also names the line for the engine.
ErrorCode FeedPairs(const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
  std::vector<uint16_t> order(nb);
  for (uint32_t j = 0; j < nb; j++) order[j] = uint16_t(j);
  std::stable_sort(order.begin(), order.end(),
                   [b](uint16_t x, uint16_t y) { return b[x] < b[y]; });
  std::vector<uint32_t> sorted(nb);
  for (uint32_t k = 0; k < nb; k++) sorted[k] = b[order[k]];
  for (uint32_t i = 0; i < na; i++) {
    auto lo = std::lower_bound(sorted.begin(), sorted.end(), a[i]);
    auto hi = std::upper_bound(lo, sorted.end(), a[i]);
    if (lo == hi) continue;
    uint32_t from = uint32_t(lo - sorted.begin());
    if (!DiffAddLine(uint16_t(i), from, &order[from], size_t(hi - lo))) return 202;
  }
  return 0;
}

// The chain between a[0..na) and b[0..nb), positions counted from the lists'
// starts; appended to *runs, shifted by offset.
ErrorCode EngineChain(const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb,
                      uint32_t offsetA, uint32_t offsetB, std::vector<ChainRun>* runs) {
  if (na == 0 || nb == 0) return 0;
  DiffInit();
  ErrorCode rc = FeedPairs(a, na, b, nb);
  if (!rc) {
    DiffSelect();
    uint16_t i = 0, j = 0, len = 0;
    while (DiffNextRun(&i, &j, &len)) {
      ChainRun r;
      r.A = offsetA + i;
      r.B = offsetB + j;
      r.Length = len;
      runs->push_back(r);
    }
  }
  DiffFree();
  return rc;
}

}  // namespace

ErrorCode ChainBetween(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                       std::vector<ChainRun>* runs) {
  runs->clear();
  if (a == b) {
    if (!a.empty()) runs->push_back(ChainRun{0, 0, uint32_t(a.size())});
    return 0;
  }
  return EngineChain(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()), 0, 0, runs);
}

ErrorCode CountChanges(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                       uint32_t* added, uint32_t* removed) {
  uint32_t na = uint32_t(a.size()), nb = uint32_t(b.size());
  uint32_t head = 0;
  while (head < na && head < nb && a[head] == b[head]) head++;
  uint32_t tail = 0;
  while (tail < na - head && tail < nb - head && a[na - 1 - tail] == b[nb - 1 - tail]) tail++;
  std::vector<ChainRun> runs;
  ErrorCode rc = EngineChain(a.data() + head, na - head - tail, b.data() + head,
                             nb - head - tail, head, head, &runs);
  if (rc) return rc;
  uint32_t common = head + tail;
  for (const ChainRun& r : runs) common += r.Length;
  *added = nb - common;
  *removed = na - common;
  return 0;
}
