// Versions per month and branch, counted and drawn (see webactivity.h).
#include "tools/web/webactivity.h"

#include <algorithm>
#include <cstdio>

#include "lib/dos/doscon.h"
#include "tools/web/webhtml.h"

namespace {

// The picture's measures, in pixels.
enum : uint32_t {
  LEFT = 44,      // the scale's labels
  TOP = 12,
  PLOT = 160,     // the bars' height at the top of the scale
  STEP = 12,      // one month
  BAR = 9,
  BELOW = 22,     // the years
  LEGEND_ROW = 18,
  LEGEND_ITEM = 180,
  MIN_WIDTH = 400,
};

// Indexed by band number in BandsOf, which sets apart at most ACTIVITY_SHOWN bands, so the array
// needs at least that many entries; raising ACTIVITY_SHOWN means adding colours here.
const char* const kColors[] = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759",
                               "#76b7b2", "#edc948", "#b07aa1", "#ff9da7"};
const char kOtherColor[] = "#9c9c9c";

// Folds only a to z. Bytes of code page 437 above 127 stay as they are, so accented letters still
// differ by case.
std::string Upper(const char* s) {
  std::string out;
  for (; *s; s++) out += (*s >= 'a' && *s <= 'z') ? char(*s - 'a' + 'A') : *s;
  return out;
}

// Undoes the month key of ActivityAdd: 24289 is 2024 * 12 + 1 and gives "2024-02".
std::string MonthName(uint32_t month) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u", month / 12 % 10000, month % 12 + 1);
  return text;
}

std::string Num(uint64_t n) { return std::to_string(n); }

// One band of the stacked bars: the series it draws (a slot of the counts'
// vectors each) and how it is named and coloured.
struct Band {
  std::vector<size_t> Slots;
  // Already HTML, as ActivitySvg inserts it into tooltip and legend without escaping.
  std::string LabelHtml;
  bool Italic = false;
  const char* Color = kOtherColor;
};

// The main line and the busiest branches apart, the main line first, the
// rest as one band on top.
std::vector<Band> BandsOf(const ActivityCounts& c) {
  // Indexes are sorted, not the series themselves, because a series' position is also its slot in
  // every month's vector.
  std::vector<size_t> order(c.Series.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  // Stable, so branches with equal totals keep the order in which they were met.
  std::stable_sort(order.begin(), order.end(), [&c](size_t a, size_t b) {
    bool mainA = c.Series[a].Name.empty(), mainB = c.Series[b].Name.empty();
    return mainA != mainB ? mainA : c.Series[a].Total > c.Series[b].Total;
  });
  size_t groups = order.size() + (c.OtherTotal > 0 ? 1 : 0);
  // The merged band takes one of the ACTIVITY_SHOWN places: 8 series alone are all drawn apart,
  // but 9 leave 7 apart and merge the last 2.
  size_t apart = groups > ACTIVITY_SHOWN ? ACTIVITY_SHOWN - 1 : order.size();
  std::vector<size_t> shown(order.begin(), order.begin() + long(apart));
  std::vector<Band> bands;
  for (size_t k = 0; k < shown.size(); k++) {
    Band b;
    b.Slots.push_back(shown[k]);
    const std::string& name = c.Series[shown[k]].Name;
    b.LabelHtml = name.empty() ? "main line" : HtmlText(name);
    b.Italic = name.empty();
    b.Color = kColors[k];
    bands.push_back(b);
  }
  if (apart < order.size() || c.OtherTotal > 0) {
    Band rest;
    for (size_t k = apart; k < order.size(); k++) rest.Slots.push_back(order[k]);
    // Added even when no version was counted there; BandCount passes over slots a month does not
    // have.
    rest.Slots.push_back(ACTIVITY_BRANCHES);
    rest.LabelHtml = "other branches";
    rest.Italic = true;
    bands.push_back(rest);
  }
  return bands;
}

// A month's vector reaches only to the highest slot counted in that month, so a slot past its end
// counts as zero.
uint64_t BandCount(const Band& b, const std::vector<uint32_t>& month) {
  uint64_t n = 0;
  for (size_t s : b.Slots) {
    if (s < month.size()) n += month[s];
  }
  return n;
}

// A step of the scale (1, 2 or 5 times a power of ten) that divides top
// into at most four parts.
uint64_t ScaleStep(uint64_t top) {
  // For a top of 37, steps 1, 2 and 5 reach only 4, 8 and 20; 10 reaches 40 and is returned. A top
  // of 0 gives 1.
  uint64_t step = 1;
  for (;;) {
    for (uint64_t m : {1, 2, 5}) {
      if (top <= step * m * 4) return step * m;
    }
    step *= 10;
  }
}

}  // namespace

void ActivityAdd(ActivityCounts* counts, uint32_t lDate, const char* branch) {
  DosTime t;
  DosLocalTime(lDate, &t);
  // A month out of range counts as January and a negative year as year 0, so the unsigned key
  // cannot wrap.
  int monthOfYear = (t.month >= 1 && t.month <= 12) ? t.month : 1;
  uint32_t month = uint32_t(t.year < 0 ? 0 : t.year) * 12 + uint32_t(monthOfYear - 1);
  std::string folded = Upper(branch);
  size_t slot = 0;
  while (slot < counts->Series.size() && counts->Series[slot].Folded != folded) slot++;
  // A new branch takes the next free slot and keeps it, which keeps the vectors of earlier months
  // valid. Once all slots are taken, further branches share slot ACTIVITY_BRANCHES.
  if (slot == counts->Series.size()) {
    if (slot < ACTIVITY_BRANCHES) {
      counts->Series.push_back({branch, folded, 0});
    } else {
      slot = ACTIVITY_BRANCHES;
    }
  }
  if (slot < ACTIVITY_BRANCHES) {
    counts->Series[slot].Total++;
  } else {
    counts->OtherTotal++;
  }
  std::vector<uint32_t>& m = counts->Months[month];
  if (m.size() <= slot) m.resize(slot + 1, 0);
  m[slot]++;
}

std::string ActivitySvg(const ActivityCounts& c) {
  if (c.Months.empty()) return "<p class=\"activity-none\">No versions yet.</p>\n";
  std::vector<Band> bands = BandsOf(c);
  uint32_t first = c.Months.begin()->first;
  uint32_t last = c.Months.rbegin()->first;
  uint64_t highest = 0;
  // The tallest bar is the sum over all slots of a month. Each month entry holds at least one
  // version, so top is at least 1 and y never divides by zero.
  for (const auto& m : c.Months) {
    uint64_t n = 0;
    for (uint32_t v : m.second) n += v;
    highest = std::max(highest, n);
  }
  uint64_t step = ScaleStep(highest);
  // Rounded up to a whole step, so the highest scale line lies at or above the tallest bar: 37
  // with step 10 gives 40.
  uint64_t top = (highest + step - 1) / step * step;
  // Months without versions take up width too. 30 months make 44 + 360 + 8 = 412 pixels, which
  // leaves room for two legend items per row.
  uint32_t months = last - first + 1;
  uint32_t width = std::max<uint32_t>(MIN_WIDTH, LEFT + months * STEP + 8);
  uint32_t perRow = std::max<uint32_t>(1, (width - LEFT) / LEGEND_ITEM);
  uint32_t rows = uint32_t((bands.size() + perRow - 1) / perRow);
  uint32_t base = TOP + PLOT;
  uint32_t height = base + BELOW + rows * LEGEND_ROW + 4;
  // SVG's y grows downwards: 0 lies at 172 and top at 12.
  auto y = [&](uint64_t n) { return double(base) - double(n) * PLOT / double(top); };
  char at[64];

  std::string svg = "<svg class=\"activity\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) +
                    "\" height=\"" + Num(height) + "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) +
                    "\" role=\"img\" aria-label=\"Versions per month by branch\" font-family=\"sans-serif\" "
                    "font-size=\"10\">\n";
  // The scale.
  for (uint64_t n = 0; n <= top; n += step) {
    std::snprintf(at, sizeof at, "%.1f", y(n));
    svg += "<line x1=\"" + Num(LEFT) + "\" y1=\"" + at + "\" x2=\"" + Num(width - 4) + "\" y2=\"" + at +
           "\" stroke=\"" + (n == 0 ? "#777" : "#ddd") + "\" stroke-width=\"1\"/>\n";
    svg += "<text x=\"" + Num(LEFT - 6) + "\" y=\"" + at + "\" dy=\"3\" text-anchor=\"end\" fill=\"#444\">" +
           Num(n) + "</text>\n";
  }
  // The bars, each band stacked on those below it.
  for (uint32_t i = 0; i < months; i++) {
    uint32_t month = first + i;
    uint32_t x = LEFT + 2 + i * STEP;
    // The first month also gets its year, except from October on, when the next January's label
    // would start at most 36 pixels further right.
    if (month % 12 == 0 || (i == 0 && month % 12 < 9)) {
      svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(base + 14) + "\" fill=\"#444\">" +
             Num(month / 12) + "</text>\n";
    }
    auto found = c.Months.find(month);
    if (found == c.Months.end()) continue;
    uint64_t below = 0;
    for (const Band& b : bands) {
      uint64_t n = BandCount(b, found->second);
      if (n == 0) continue;
      char box[96];
      // The rectangle starts at its upper edge. With top 40, 20 versions above 10 run from y 52
      // for 80 pixels, ending at 132 where the band below begins.
      std::snprintf(box, sizeof box, "x=\"%u\" y=\"%.1f\" width=\"%u\" height=\"%.1f\"", unsigned(x),
                    y(below + n), unsigned(BAR), y(below) - y(below + n));
      svg += std::string("<rect ") + box + " fill=\"" + b.Color + "\"><title>" + MonthName(month) + " " +
             b.LabelHtml + ": " + Num(n) + (n == 1 ? " version" : " versions") + "</title></rect>\n";
      below += n;
    }
  }
  // The legend.
  for (size_t k = 0; k < bands.size(); k++) {
    uint32_t lx = LEFT + uint32_t(k % perRow) * LEGEND_ITEM;
    uint32_t ly = base + BELOW + uint32_t(k / perRow) * LEGEND_ROW;
    svg += "<rect x=\"" + Num(lx) + "\" y=\"" + Num(ly) + "\" width=\"12\" height=\"12\" fill=\"" +
           bands[k].Color + "\"/>\n";
    svg += "<text x=\"" + Num(lx + 18) + "\" y=\"" + Num(ly + 10) + "\" fill=\"#222\"" +
           (bands[k].Italic ? " font-style=\"italic\"" : "") + ">" + bands[k].LabelHtml + "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}
