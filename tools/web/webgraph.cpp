// The history graph drawn from the lanes of the listing's graph walk.
#include "tools/web/webgraph.h"

#include <algorithm>
#include <unordered_map>

#include "tools/log/loggraph.h"
#include "tools/web/webhtml.h"

namespace {

enum : uint32_t {
  LANE_WIDTH = 14,
  MARGIN = 8,
  DOT_RADIUS = 4,
};

// A lane's colour by its column; the folded column is grey and dashed.
const char* const kLaneColours[] = {"#23395d", "#c0392b", "#27ae60", "#8e44ad",
                                    "#d68910", "#138d90", "#b03a7a", "#5d6d7e"};
const char kFoldedColour[] = "#909090";

uint32_t LaneX(size_t column) { return MARGIN + uint32_t(column) * LANE_WIDTH; }

const char* Colour(size_t column) {
  return column == LOG_FOLDED ? kFoldedColour : kLaneColours[column % 8];
}

std::string Num(uint64_t n) { return std::to_string(n); }

}  // namespace

std::string WebGraphSvg(const LogHistory& log, const std::vector<uint32_t>& rowLines,
                        const std::string& key) {
  const ArchiveHistory& h = log.History;
  size_t n = log.Entries.size();
  std::vector<size_t> order(n);
  for (size_t r = 0; r < n; r++) order[r] = log.Entries[r].Index;

  // Each row's lane, the revision its lane goes on to, and the y of its dot.
  std::vector<size_t> column(n);
  std::vector<uint16_t> waits(n);
  // Heights add up in 64 bits: a comment may hold thousands of lines.
  std::vector<uint64_t> y(n);
  LogGraphWalk walk = LogGraphStart(h, log.Parents, order);
  LogGraphRows rows;
  uint64_t top = 0;
  size_t widest = 0;
  // The rows of each revision, top down: a lane ends at the first row
  // below its version that holds the revision it waits for.
  std::unordered_map<uint16_t, std::vector<size_t>> rowsOf;
  for (size_t r = 0; r < n; r++) {
    LogGraphStep(&walk, order[r], &rows);
    column[r] = rows.Column;
    waits[r] = rows.WaitsFor;
    widest = std::max(widest, rows.Column);
    y[r] = top + WEB_GRAPH_PAD + WEB_GRAPH_LINE / 2;
    top += uint64_t(rowLines[r]) * WEB_GRAPH_LINE + 2 * WEB_GRAPH_PAD;
    rowsOf[h.Versions[order[r]].Hdr.Revision].push_back(r);
  }
  uint32_t width = LaneX(widest) + MARGIN;

  std::string svg = "<svg class=\"graph\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    Num(width) + "\" height=\"" + Num(top) + "\" viewBox=\"0 0 " + Num(width) +
                    " " + Num(top) + "\" role=\"img\" aria-label=\"Branch graph\">\n";
  svg += "<g fill=\"none\" stroke-width=\"2\">\n";
  for (size_t r = 0; r < n; r++) {
    if (!waits[r]) continue;
    const std::vector<size_t>& below = rowsOf[waits[r]];
    auto end = std::upper_bound(below.begin(), below.end(), r);
    if (end == below.end()) continue;  // the walk waits only for rows below
    size_t p = *end;
    uint32_t x1 = LaneX(column[r]), x2 = LaneX(column[p]);
    // Down its own lane, then across to the parent in the last half line.
    std::string d = "M" + Num(x1) + " " + Num(y[r]);
    if (x1 == x2) {
      d += "V" + Num(y[p]);
    } else {
      d += "V" + Num(y[p] - WEB_GRAPH_LINE / 2) + "L" + Num(x2) + " " + Num(y[p]);
    }
    svg += "<path d=\"" + d + "\" stroke=\"" + Colour(column[r]) + "\"";
    if (column[r] == LOG_FOLDED) svg += " stroke-dasharray=\"3 3\"";
    svg += "/>\n";
  }
  svg += "</g>\n";
  for (size_t r = 0; r < n; r++) {
    uint16_t rev = h.Versions[order[r]].Hdr.Revision;
    std::string dot = "<circle cx=\"" + Num(LaneX(column[r])) + "\" cy=\"" + Num(y[r]) +
                      "\" r=\"" + Num(DOT_RADIUS) + "\" fill=\"" + Colour(column[r]) +
                      "\"><title>revision " + Num(rev) + "</title></circle>";
    // Revision 0 is never selected: its dot links nowhere.
    svg += rev ? "<a href=\"" + HtmlEscape(LinkText(key, rev)) + "\">" + dot + "</a>\n" : dot + "\n";
  }
  svg += "</svg>";
  return svg;
}
