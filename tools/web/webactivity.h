// The project's activity over time: versions per month and branch, counted
// as the archives are read one after another, and drawn as stacked bars in
// inline SVG with a legend.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum : size_t {
  // Branches counted apart; versions of further branches are counted as
  // "other branches", so that the counts stay small however many a
  // project's history names.
  ACTIVITY_BRANCHES = 64,
  // Bands drawn apart (the main line and the busiest branches); the rest
  // are drawn as one.
  ACTIVITY_SHOWN = 8,
};

struct ActivitySeries {
  std::string Name;    // the branch as first met (code page 437); "" the main line
  std::string Folded;  // Name in upper case: branches compare without regard to case
  uint64_t Total = 0;
};

struct ActivityCounts {
  std::vector<ActivitySeries> Series;  // in the order met, at most ACTIVITY_BRANCHES
  uint64_t OtherTotal = 0;             // versions of branches beyond those
  // Month (year * 12 + month - 1, local time) -> versions by series, the
  // last slot for the other branches.
  std::map<uint32_t, std::vector<uint32_t>> Months;
};

// Counts one version, dated lDate (seconds since 1970, shown in local time
// as the utilities show dates), of branch (empty: the main line).
void ActivityAdd(ActivityCounts* counts, uint32_t lDate, const char* branch);

// The picture of the counts: an <svg> element with a bar per month from the
// first to the last, each bar stacked by branch with a tooltip, the year
// below each January, the scale at the left and a legend; a paragraph
// saying so when nothing was counted.
std::string ActivitySvg(const ActivityCounts& counts);
