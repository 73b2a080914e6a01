// Changeset grouping and commit order (see changeset.h).
#include "tools/export/changeset.h"

#include <algorithm>
#include <map>
#include <queue>
#include <set>
#include <utility>

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

constexpr uint32_t NONE = UINT32_MAX;

struct GroupState {
  const std::vector<CsVersion>* versions;
  uint32_t window;
  std::vector<Changeset> sets;              // in the order they were opened
  std::vector<std::set<uint32_t>> files;    // per set: the files it holds
  std::vector<uint32_t> setOf;              // per version
  std::map<std::pair<std::string, std::string>, uint32_t> open;  // (branch, comment)
};

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Puts version v into the open changeset of its branch and comment, or into
// a new one; with parentsFirst, only into one opened after its parent's.
void Place(GroupState* g, uint32_t v, bool parentsFirst) {
  const CsVersion& ver = (*g->versions)[v];
  uint32_t after = ver.Parent >= 0 ? g->setOf[size_t(ver.Parent)] : NONE;
  auto key = std::make_pair(ver.Branch, ver.Comment);
  auto it = g->open.find(key);
  uint32_t s = NONE;
  if (it != g->open.end()) {
    uint32_t c = it->second;
    if (Distance(ver.Date, g->sets[c].Date) <= g->window && !g->files[c].count(ver.File) &&
        (!parentsFirst || after == NONE || c > after)) {
      s = c;
    }
  }
  if (s == NONE) {
    s = uint32_t(g->sets.size());
    g->sets.emplace_back();
    g->files.emplace_back();
    g->sets[s].Branch = ver.Branch;
    g->sets[s].Comment = ver.Comment;
    g->sets[s].Date = ver.Date;
    g->open[key] = s;
  }
  Changeset& cs = g->sets[s];
  cs.Members.push_back(v);
  cs.Date = std::max(cs.Date, ver.Date);
  g->files[s].insert(ver.File);
  g->setOf[v] = s;
}

// Changesets in an order where each comes after those holding its members'
// parents; among those free to go, the earliest date, then the one opened
// first. With earlierOnly, only dependencies on changesets opened earlier
// count (all of them, after parentsFirst placing, but for versions placed
// off a cycle of parents), so this places them all; otherwise every one
// counts, and changesets on a cycle of dependencies are left out.
std::vector<uint32_t> CommitOrder(const GroupState& g, bool earlierOnly) {
  size_t n = g.sets.size();
  std::vector<std::vector<uint32_t>> dependents(n);
  std::vector<uint32_t> waiting(n, 0);
  for (size_t s = 0; s < n; s++) {
    std::set<uint32_t> deps;
    for (uint32_t v : g.sets[s].Members) {
      int32_t p = (*g.versions)[v].Parent;
      if (p < 0) continue;
      uint32_t d = g.setOf[size_t(p)];
      // Otherwise a parent in the changeset itself waits for it forever: a
      // cycle too.
      if (!earlierOnly || d < s) deps.insert(d);
    }
    for (uint32_t d : deps) dependents[d].push_back(uint32_t(s));
    waiting[s] = uint32_t(deps.size());
  }
  using Entry = std::pair<uint32_t, uint32_t>;  // (date, set)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> ready;
  for (size_t s = 0; s < n; s++) {
    if (waiting[s] == 0) ready.push({g.sets[s].Date, uint32_t(s)});
  }
  std::vector<uint32_t> order;
  order.reserve(n);
  while (!ready.empty()) {
    uint32_t s = ready.top().second;
    ready.pop();
    order.push_back(s);
    for (uint32_t d : dependents[s]) {
      if (--waiting[d] == 0) ready.push({g.sets[d].Date, d});
    }
  }
  return order;
}

}  // namespace

// Every version in date order, as it comes: the order of commits must then
// be found among all dependencies; false when they form a cycle.
bool GroupInDateOrder(const std::vector<uint32_t>& byDate, GroupState* g,
                      std::vector<uint32_t>* order) {
  for (uint32_t v : byDate) Place(g, v, false);
  *order = CommitOrder(*g, false);
  return order->size() == g->sets.size();
}

// A version whose parent is not placed yet waits for it, and goes right
// after it: the grouping then always has an order.
void GroupParentsFirst(const std::vector<uint32_t>& byDate, GroupState* g,
                       std::vector<uint32_t>* order) {
  const std::vector<CsVersion>& versions = *g->versions;
  std::vector<std::vector<uint32_t>> waitingFor(versions.size());
  for (uint32_t v : byDate) {
    int32_t p = versions[v].Parent;
    if (p >= 0 && g->setOf[size_t(p)] == NONE) {
      waitingFor[size_t(p)].push_back(v);
      continue;
    }
    std::vector<uint32_t> stack{v};
    while (!stack.empty()) {
      uint32_t w = stack.back();
      stack.pop_back();
      Place(g, w, true);
      std::vector<uint32_t>& kids = waitingFor[w];
      for (size_t k = kids.size(); k-- > 0;) stack.push_back(kids[k]);
      kids.clear();
    }
  }
  // Versions left over wait on a cycle of parents; they go in date order.
  for (uint32_t v : byDate) {
    if (g->setOf[v] == NONE) Place(g, v, true);
  }
  *order = CommitOrder(*g, true);
}

void GroupChangesets(const std::vector<CsVersion>& versions, uint32_t window, Grouping* out) {
  size_t n = versions.size();
  GroupState g;
  g.versions = &versions;
  g.window = window;
  g.setOf.assign(n, NONE);
  out->BeforeParent.clear();

  std::vector<uint32_t> byDate(n);
  for (size_t i = 0; i < n; i++) byDate[i] = uint32_t(i);
  std::stable_sort(byDate.begin(), byDate.end(), [&](uint32_t a, uint32_t b) {
    const CsVersion& x = versions[a];
    const CsVersion& y = versions[b];
    if (x.Date != y.Date) return x.Date < y.Date;
    if (x.File != y.File) return x.File < y.File;
    return x.Revision < y.Revision;
  });
  for (size_t v = 0; v < n; v++) {
    int32_t p = versions[v].Parent;
    if (p >= 0 && versions[v].Date < versions[size_t(p)].Date) out->BeforeParent.push_back(uint32_t(v));
  }
  std::vector<uint32_t> order;
  if (!GroupInDateOrder(byDate, &g, &order)) {
    g.sets.clear();
    g.files.clear();
    g.open.clear();
    g.setOf.assign(n, NONE);
    GroupParentsFirst(byDate, &g, &order);
  }
  std::vector<uint32_t> position(g.sets.size());
  out->Commits.clear();
  out->Commits.reserve(order.size());
  for (size_t i = 0; i < order.size(); i++) {
    position[order[i]] = uint32_t(i);
    out->Commits.push_back(std::move(g.sets[order[i]]));
  }
  out->CommitOf.assign(n, 0);
  for (size_t v = 0; v < n; v++) out->CommitOf[v] = position[g.setOf[v]];
}
