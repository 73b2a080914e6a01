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
  std::vector<bool> offCycle;               // per version: placed off a cycle of parents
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

// Per changeset: the changesets that must come before it, those holding a
// parent of one of its members (itself too, where one of its members is
// the parent of another: a loop as well). A version placed off a cycle of
// parents needs only a changeset opened before its own.
std::vector<std::vector<uint32_t>> Needs(const GroupState& g) {
  std::vector<std::vector<uint32_t>> needs(g.sets.size());
  for (size_t s = 0; s < g.sets.size(); s++) {
    std::set<uint32_t> deps;
    for (uint32_t v : g.sets[s].Members) {
      int32_t p = (*g.versions)[v].Parent;
      if (p < 0) continue;
      uint32_t d = g.setOf[size_t(p)];
      if (g.offCycle[v] && d >= s) continue;
      deps.insert(d);
    }
    needs[s].assign(deps.begin(), deps.end());
  }
  return needs;
}

// Changesets in an order where each comes after those it needs; among those
// free to go, the earliest date, then the one opened first. Changesets on a
// loop of needs, and those after them, are left out.
std::vector<uint32_t> CommitOrder(const GroupState& g, const std::vector<std::vector<uint32_t>>& needs) {
  size_t n = g.sets.size();
  std::vector<std::vector<uint32_t>> dependents(n);
  std::vector<uint32_t> waiting(n, 0);
  for (size_t s = 0; s < n; s++) {
    for (uint32_t d : needs[s]) dependents[d].push_back(uint32_t(s));
    waiting[s] = uint32_t(needs[s].size());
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

// The loops of needs: each strongly connected group of changesets that
// cannot be ordered (two or more, or one that needs itself), its changesets
// ascending, the loops by their first changeset. Tarjan's algorithm, with
// an explicit stack so that a long chain cannot exhaust the call stack.
std::vector<std::vector<uint32_t>> Loops(const std::vector<std::vector<uint32_t>>& needs) {
  size_t n = needs.size();
  std::vector<uint32_t> index(n, NONE), low(n, 0);
  std::vector<bool> onStack(n, false);
  std::vector<uint32_t> stack;
  std::vector<std::pair<uint32_t, size_t>> calls;  // (changeset, next need to visit)
  std::vector<std::vector<uint32_t>> loops;
  uint32_t counter = 0;
  for (size_t root = 0; root < n; root++) {
    if (index[root] != NONE) continue;
    calls.push_back({uint32_t(root), 0});
    while (!calls.empty()) {
      uint32_t v = calls.back().first;
      size_t& next = calls.back().second;
      if (next == 0 && index[v] == NONE) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        onStack[v] = true;
      }
      if (next < needs[v].size()) {
        uint32_t w = needs[v][next++];
        if (index[w] == NONE) {
          calls.push_back({w, 0});
        } else if (onStack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      calls.pop_back();
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[v]);
      if (low[v] != index[v]) continue;
      std::vector<uint32_t> group;
      uint32_t w;
      do {
        w = stack.back();
        stack.pop_back();
        onStack[w] = false;
        group.push_back(w);
      } while (w != v);
      bool self = std::find(needs[v].begin(), needs[v].end(), v) != needs[v].end();
      if (group.size() < 2 && !self) continue;
      std::sort(group.begin(), group.end());
      loops.push_back(std::move(group));
    }
  }
  std::sort(loops.begin(), loops.end());
  return loops;
}

// Places the given versions (in date order) parents first: a version whose
// parent is not placed yet waits for it and goes right after it, and joins
// only a changeset opened after its parent's. Versions left waiting on a
// cycle of parents go in date order, the cycle broken there.
void PlaceParentsFirst(const std::vector<uint32_t>& byDate, GroupState* g) {
  const std::vector<CsVersion>& versions = *g->versions;
  std::map<uint32_t, std::vector<uint32_t>> waitingFor;
  for (uint32_t v : byDate) {
    int32_t p = versions[v].Parent;
    if (p >= 0 && g->setOf[size_t(p)] == NONE) {
      waitingFor[uint32_t(p)].push_back(v);
      continue;
    }
    std::vector<uint32_t> stack{v};
    while (!stack.empty()) {
      uint32_t w = stack.back();
      stack.pop_back();
      Place(g, w, true);
      auto kids = waitingFor.find(w);
      if (kids == waitingFor.end()) continue;
      for (size_t k = kids->second.size(); k-- > 0;) stack.push_back(kids->second[k]);
      waitingFor.erase(kids);
    }
  }
  for (uint32_t v : byDate) {
    if (g->setOf[v] != NONE) continue;
    g->offCycle[v] = true;
    Place(g, v, true);
  }
}

// Groups the versions of each loop's changesets again, parents first, into
// changesets of their own (no other changeset is joined, so that no new
// loop can form through one), and drops the changesets so emptied. The
// changesets outside the loops stay as they are.
void BreakLoops(const std::vector<std::vector<uint32_t>>& loops, const std::vector<uint32_t>& rank,
                GroupState* g, std::vector<CsLoop>* notes) {
  const std::vector<CsVersion>& versions = *g->versions;
  for (const std::vector<uint32_t>& loop : loops) {
    std::set<uint32_t> inLoop(loop.begin(), loop.end());
    CsLoop note;
    note.Changesets = uint32_t(loop.size());
    std::vector<uint32_t> members;
    for (uint32_t s : loop) {
      for (uint32_t v : g->sets[s].Members) {
        int32_t p = versions[v].Parent;
        if (p >= 0 && inLoop.count(g->setOf[size_t(p)])) note.Versions.push_back(v);
        members.push_back(v);
      }
    }
    auto byRank = [&](uint32_t a, uint32_t b) { return rank[a] < rank[b]; };
    std::sort(members.begin(), members.end(), byRank);
    std::sort(note.Versions.begin(), note.Versions.end(), byRank);
    for (uint32_t s : loop) g->sets[s].Members.clear();
    for (uint32_t v : members) g->setOf[v] = NONE;
    g->open.clear();
    size_t before = g->sets.size();
    PlaceParentsFirst(members, g);
    note.Commits = uint32_t(g->sets.size() - before);
    notes->push_back(std::move(note));
  }
  std::vector<uint32_t> renumbered(g->sets.size(), NONE);
  size_t kept = 0;
  for (size_t s = 0; s < g->sets.size(); s++) {
    if (g->sets[s].Members.empty()) continue;
    renumbered[s] = uint32_t(kept);
    if (kept != s) g->sets[kept] = std::move(g->sets[s]);
    kept++;
  }
  g->sets.resize(kept);
  g->files.clear();
  g->open.clear();
  for (uint32_t& s : g->setOf) s = renumbered[s];
}

}  // namespace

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
  g.offCycle.assign(n, false);
  out->Loops.clear();
  for (uint32_t v : byDate) Place(&g, v, false);
  std::vector<std::vector<uint32_t>> needs = Needs(g);
  std::vector<uint32_t> order = CommitOrder(g, needs);
  if (order.size() != g.sets.size()) {
    std::vector<uint32_t> rank(n);
    for (size_t i = 0; i < n; i++) rank[byDate[i]] = uint32_t(i);
    BreakLoops(Loops(needs), rank, &g, &out->Loops);
    // Complete now: within a loop every need points to a changeset opened
    // earlier, and the needs between loops and the rest are those of the
    // loops as wholes, which form no cycle.
    order = CommitOrder(g, Needs(g));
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
