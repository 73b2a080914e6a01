// Feeding the difference engine with two address lists and reading its
// chain back.
#include "tools/log/chain.h"

#include <algorithm>

#include "tools/diff/diffngin.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// Positions 0..n-1 of b in ascending order of their addresses (24 bits),
// equal addresses in ascending position: two stable counting passes of 12
// bits each.
std::vector<uint16_t> SortByAddress(const uint32_t* b, uint32_t n) {
  std::vector<uint16_t> order(n), spare(n);
  std::vector<uint32_t> start(4097);
  for (unsigned shift = 0; shift < 24; shift += 12) {
    std::fill(start.begin(), start.end(), 0);
    const bool first = shift == 0;
    for (uint32_t k = 0; k < n; k++) {
      uint32_t j = first ? k : order[k];
      start[((b[j] >> shift) & 0xFFF) + 1]++;
    }
    for (unsigned d = 0; d < 4096; d++) start[d + 1] += start[d];
    for (uint32_t k = 0; k < n; k++) {
      uint32_t j = first ? k : order[k];
      spare[start[(b[j] >> shift) & 0xFFF]++] = uint16_t(j);
    }
    order.swap(spare);
  }
  return order;
}

// The run of sorted positions that hold each address: an open-addressing
// table of the distinct addresses (at most half full).
struct RunTable {
  struct Slot {
    uint32_t Addr = 0;
    uint32_t From = 0;
    uint32_t To = 0;  // 0: empty (a run is never empty)
  };
  std::vector<Slot> Slots;
  uint32_t Mask = 0;
};

uint32_t SlotOf(const RunTable& t, uint32_t addr) {
  uint32_t s = (addr * 2654435761u) & t.Mask;
  while (t.Slots[s].To != 0 && t.Slots[s].Addr != addr) s = (s + 1) & t.Mask;
  return s;
}

RunTable BuildRuns(const uint32_t* b, const std::vector<uint16_t>& order) {
  RunTable t;
  uint32_t size = 16;
  while (size < 2 * order.size()) size *= 2;
  t.Slots.resize(size);
  t.Mask = size - 1;
  for (uint32_t k = 0; k < order.size();) {
    uint32_t addr = b[order[k]];
    uint32_t end = k + 1;
    while (end < order.size() && b[order[end]] == addr) end++;
    RunTable::Slot& slot = t.Slots[SlotOf(t, addr)];
    slot.Addr = addr;
    slot.From = k;
    slot.To = end;
    k = end;
  }
  return t;
}

// Every pair (i, j) with a[i] == b[j], i ascending and j ascending for one i:
// the positions of b sorted by address give each address its ascending run
// of positions, whose start also names the line for the engine.
ErrorCode FeedPairs(const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
  std::vector<uint16_t> order = SortByAddress(b, nb);
  RunTable runs = BuildRuns(b, order);
  for (uint32_t i = 0; i < na; i++) {
    const RunTable::Slot& slot = runs.Slots[SlotOf(runs, a[i])];
    if (slot.To == 0) continue;
    if (!DiffAddLine(uint16_t(i), slot.From, &order[slot.From], size_t(slot.To - slot.From))) {
      return 202;
    }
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
