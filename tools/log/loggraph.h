// The graph of a history's parent links, newest first, as the listing draws
// it at the left of its entries: one lane per line of descent, at most
// LOG_MAX_LANES of them side by side, the rest folded into one column to
// their right, so that every row is bounded however the versions fork.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/store/history.h"

// Lanes drawn side by side. A lane that finds no room beyond them is folded
// into one column to their right, drawn ':' while it holds any lane: a
// version on it has its '*' there, and the folded lanes that lead to a
// version on a drawn lane join it in one row of their own, from that column.
enum : size_t { LOG_MAX_LANES = 16, LOG_FOLDED = LOG_MAX_LANES };

// One entry's rows: those that join lanes into it, its own row and the row
// that carries the lanes on below it. Each lane is two columns wide.
struct LogGraphRows {
  std::vector<std::string> Joins;
  std::string Row;
  std::string Below;
  size_t Column = 0;     // the version's lane, or LOG_FOLDED
  uint16_t WaitsFor = 0;  // the revision its lane goes on to below, 0 when it ends here
};

// The state of the graph between two entries, newest first. A lane waits
// for the revision of the parent of the version above it; a parent counts
// only when it is listed further down, so every lane ends at the first
// entry below with that revision.
struct LogGraphWalk {
  const ArchiveHistory* History = nullptr;
  const std::vector<int>* Parents = nullptr;  // by entry
  std::vector<bool> ListedBelow;  // by entry
  std::vector<uint16_t> Lanes;    // drawn lanes: the revision waited for, 0 free
  std::unordered_map<uint16_t, uint32_t> FoldedWaits;  // revision -> folded lanes
  size_t Folded = 0;                                   // lanes in the folded column
};

// The walk over order (entry indexes newest first), with parents by entry
// (HistoryParents); h and parents must outlive it.
LogGraphWalk LogGraphStart(const ArchiveHistory& h, const std::vector<int>& parents,
                           const std::vector<size_t>& order);
// The rows of entry k, the next in the walk's order.
void LogGraphStep(LogGraphWalk* w, size_t k, LogGraphRows* out);
// The width of the widest row of the graph of order.
size_t LogGraphWidth(const ArchiveHistory& h, const std::vector<int>& parents,
                     const std::vector<size_t>& order);
