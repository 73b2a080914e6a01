// The lanes of the history graph and its rows of text.
#include "tools/log/loggraph.h"

#include <algorithm>

namespace {

// A row of lanes alone, with no version on it.
enum : size_t { NO_STAR = LOG_FOLDED + 1 };

// The folded column after the drawn lanes, when it holds a lane or the
// version (mark '*').
void AddFolded(std::string* row, char mark) {
  if (mark == ' ') return;
  row->resize(2 * LOG_MAX_LANES, ' ');
  *row += mark;
  *row += ' ';
}

// The lanes with star ('*', a lane, LOG_FOLDED or NO_STAR) where the version is.
std::string LaneRow(const LogGraphWalk& w, size_t star) {
  std::string row;
  for (size_t c = 0; c < w.Lanes.size(); c++) {
    row += c == star ? '*' : w.Lanes[c] ? '|' : ' ';
    row += ' ';
  }
  AddFolded(&row, star == LOG_FOLDED ? '*' : w.Folded > 0 ? ':' : ' ');
  return row;
}

// Lane m joins lane col (col < m): "|/", "|_|/", "| |/"; m may be the folded
// column, which stays ':' while it still holds other lanes.
std::string JoinRow(const LogGraphWalk& w, size_t col, size_t m, size_t foldedLeft) {
  std::vector<uint16_t> lanes = w.Lanes;
  if (m == LOG_FOLDED) lanes.resize(LOG_MAX_LANES, 0);
  std::string row;
  for (size_t c = 0; c < lanes.size(); c++) {
    if (c == m) {
      row += ' ';
    } else if (c > col && c < m) {
      row += lanes[c] ? '|' : '_';
    } else {
      row += lanes[c] ? '|' : ' ';
    }
    row += (c >= col && c + 1 < m) ? '_' : (c + 1 == m) ? '/' : ' ';
  }
  AddFolded(&row, foldedLeft > 0 ? ':' : ' ');
  return row;
}

void TrimLanes(std::vector<uint16_t>* lanes) {
  while (!lanes->empty() && lanes->back() == 0) lanes->pop_back();
}

}  // namespace

LogGraphWalk LogGraphStart(const ArchiveHistory& h, const std::vector<int>& parents,
                           const std::vector<size_t>& order) {
  LogGraphWalk w;
  w.History = &h;
  w.Parents = &parents;
  w.ListedBelow.assign(h.Versions.size(), false);
  for (size_t k : order) w.ListedBelow[k] = true;
  return w;
}

void LogGraphStep(LogGraphWalk* w, size_t k, LogGraphRows* out) {
  const ArchiveHistory& h = *w->History;
  w->ListedBelow[k] = false;
  uint16_t rev = h.Versions[k].Hdr.Revision;
  out->Joins.clear();
  uint32_t foldedHere = 0;
  auto waits = w->FoldedWaits.find(rev);
  if (waits != w->FoldedWaits.end()) {
    foldedHere = waits->second;
    w->FoldedWaits.erase(waits);
  }
  size_t col = w->Lanes.size();
  for (size_t c = 0; c < w->Lanes.size(); c++) {
    if (w->Lanes[c] != rev) continue;
    if (col == w->Lanes.size()) {
      col = c;
      continue;
    }
    out->Joins.push_back(JoinRow(*w, col, c, w->Folded));
    w->Lanes[c] = 0;
  }
  if (col < w->Lanes.size()) {
    if (foldedHere > 0) {
      w->Folded -= foldedHere;
      out->Joins.push_back(JoinRow(*w, col, LOG_FOLDED, w->Folded));
    }
  } else if (foldedHere > 0) {
    // The folded lanes meet at their version, which goes on in the column.
    w->Folded -= foldedHere;
    col = LOG_FOLDED;
  } else {
    col = 0;
    while (col < w->Lanes.size() && w->Lanes[col] != 0) col++;
    if (col == w->Lanes.size()) {
      if (col < LOG_MAX_LANES) {
        w->Lanes.push_back(0);
      } else {
        col = LOG_FOLDED;
      }
    }
  }
  out->Row = LaneRow(*w, col);
  int p = (*w->Parents)[k];
  uint16_t waitFor = (p >= 0 && w->ListedBelow[size_t(p)]) ? h.Versions[size_t(p)].Hdr.Revision : 0;
  if (col == LOG_FOLDED) {
    if (waitFor) {
      w->FoldedWaits[waitFor]++;
      w->Folded++;
    }
  } else {
    w->Lanes[col] = waitFor;
  }
  TrimLanes(&w->Lanes);
  out->Below = LaneRow(*w, NO_STAR);
  out->Column = col;
  out->WaitsFor = waitFor;
}

size_t LogGraphWidth(const ArchiveHistory& h, const std::vector<int>& parents,
                     const std::vector<size_t>& order) {
  LogGraphWalk w = LogGraphStart(h, parents, order);
  LogGraphRows rows;
  size_t width = 0;
  for (size_t k : order) {
    LogGraphStep(&w, k, &rows);
    for (const std::string& j : rows.Joins) width = std::max(width, j.size());
    width = std::max(width, rows.Row.size());
  }
  return width;
}
