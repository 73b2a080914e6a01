// Feeding the difference engine the pairs of equal lines of two lists (see
// findmatch.h).
#include "tools/diff/findmatch.h"

#include <cstdlib>
#include <cstring>

#include "tools/diff/diffngin.h"

namespace {

// The positions of B in order of their addresses, positions with the same
// address in increasing order: two stable passes of twelve bits each over
// the 24-bit addresses. Returns the sorted positions, followed by room for
// as many more that the caller may use (the passes' spare half, which is
// already in memory), or nullptr when memory runs out.
uint16_t* SortByAddress(const LineAddrList* b) {
  uint32_t n = b->count;
  uint16_t* order = static_cast<uint16_t*>(malloc((n ? n : 1) * 2 * sizeof(uint16_t)));
  if (!order) return nullptr;
  uint16_t* spare = order + (n ? n : 1);
  // Both counts in one pass: how many addresses have each low digit does
  // not depend on the order they come in, nor does it for the high digit.
  static uint32_t start[2][4097];
  memset(start, 0, sizeof start);
  for (uint32_t j = 0; j < n; ++j) {
    start[0][(b->addresses[j] & 0xFFF) + 1]++;
    start[1][((b->addresses[j] >> 12) & 0xFFF) + 1]++;
  }
  for (unsigned d = 0; d < 4096; ++d) {
    start[0][d + 1] += start[0][d];
    start[1][d + 1] += start[1][d];
  }
  for (uint32_t j = 0; j < n; ++j) {
    spare[start[0][b->addresses[j] & 0xFFF]++] = static_cast<uint16_t>(j);
  }
  for (uint32_t k = 0; k < n; ++k) {
    order[start[1][(b->addresses[spare[k]] >> 12) & 0xFFF]++] = spare[k];
  }
  return order;
}

}  // namespace

ErrorCode FindMatches(VcfHandle* h, const LineAddrList* a, const LineAddrList* b) {
  uint32_t range = VcfRangePerChain(&h->Hdr);
  for (uint16_t j = 0; j < b->count; ++j) {
    if (!InChains(b->addresses[j], h->Hdr.lLinesStart, range)) return 600;
  }
  uint16_t* order = SortByAddress(b);
  if (!order) return 202;
  const uint32_t n = b->count;
  const uint32_t* addrB = b->addresses;
  const uint32_t* addrA = a->addresses;
  auto addrAt = [&](uint32_t k) { return addrB[order[k]]; };
  // One bit per position of B, in the sort's spare half: set where B holds
  // that line only there.
  uint16_t* once = order + (n ? n : 1);
  memset(once, 0, (n + 15) / 16 * sizeof(uint16_t));
  for (uint32_t k = 0; k < n;) {
    uint32_t addr = addrAt(k), e = k + 1;
    while (e < n && addrAt(e) == addr) ++e;
    if (e == k + 1) once[order[k] >> 4] |= static_cast<uint16_t>(1u << (order[k] & 15));
    k = e;
  }
  auto heldOnce = [once](uint32_t j) { return (once[j >> 4] >> (j & 15)) & 1; };
  // First sorted index whose address is not below x, searched outward from
  // the hint.
  auto lowerBound = [&](uint32_t x, uint32_t hint) {
    uint32_t lo, hi;  // addrAt(lo - 1) < x <= addrAt(hi), with 0 and n as limits
    if (hint >= n || addrAt(hint) >= x) {
      hi = hint < n ? hint : n;
      uint32_t step = 1;
      lo = hi;
      while (lo > 0 && addrAt(lo - 1) >= x) {
        hi = lo - 1;
        lo = hi > step ? hi - step : 0;
        step *= 2;
      }
    } else {
      lo = hint + 1;
      uint32_t step = 1;
      hi = lo;
      while (hi < n && addrAt(hi) < x) {
        lo = hi + 1;
        hi = lo + step < n ? lo + step : n;
        step *= 2;
      }
    }
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (addrAt(mid) < x) lo = mid + 1; else hi = mid;
    }
    return lo;
  };
  // Runs found lately by search, by address: lines that A holds many times
  // (blank lines, braces) find theirs again at once.
  struct RunRec {
    uint32_t addr;
    uint32_t from;
    uint32_t to;
  };
  static RunRec recent[256];
  memset(recent, 0, sizeof recent);
  uint32_t hint = 0;  // where the run of the next line searched should start
  // The run of the positions of B holding addr: [*from, *to).
  auto runOf = [&](uint32_t addr, uint32_t* from, uint32_t* to) {
    RunRec& r = recent[addr & 255];
    if (r.addr != addr) {
      uint32_t lo = lowerBound(addr, hint);
      uint32_t hi = lo < n && addrAt(lo) == addr ? lowerBound(addr + 1, lo) : lo;
      r = RunRec{addr, lo, hi};
    }
    *from = r.from;
    *to = r.to;
    if (*from >= hint) hint = *to;
  };
  ErrorCode err = 0;
  const uint32_t count = a->count;
  // The runs of a stretch of lines along a diagonal, as the engine takes
  // them: 0 for a line that B holds once.
  static uint32_t runs[256];
  // The position in B to try next: one on from the last line that matched
  // there, else where the engine's newest run would go on.
  uint32_t j = 0xFFFFFFFF;
  for (uint32_t i = 0; i < count;) {
    uint32_t addr = addrA[i];
    if (addr == 0) {
      ++i;
      continue;
    }
    if (j >= n || addrB[j] != addr) j = DiffNextOnRun();
    uint32_t from, to;
    if (j < n && addrB[j] == addr) {
      uint32_t k = 0;
      while (k < 256 && i + k < count && j + k < n && addrA[i + k] == addrB[j + k]) {
        if (heldOnce(j + k)) {
          runs[k] = 0;
        } else {
          runOf(addrA[i + k], &from, &to);
          runs[k] = from | (to - from) << 16;
        }
        ++k;
      }
      if (!DiffAddRows(static_cast<uint16_t>(i), static_cast<uint16_t>(j), k, runs, order)) {
        err = 202;
        break;
      }
      i += k;
      j += k;
      continue;
    }
    if (!InChains(addr, h->Hdr.lLinesStart, range)) {
      err = 600;
      break;
    }
    runOf(addr, &from, &to);
    if (from < to && !DiffAddLine(static_cast<uint16_t>(i), from, &order[from], to - from)) {
      err = 202;
      break;
    }
    ++i;
    j = 0xFFFFFFFF;
  }
  free(order);
  return err;
}
