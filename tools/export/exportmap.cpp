// The earlier run's map and the commits of an incremental run (see
// exportmap.h).
#include "tools/export/exportmap.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "lib/dos/dosfile.h"
#include "lib/frame/except.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// Longest line taken: a path and two numbers. A longer one is no map of ours.
enum : size_t { LINE_MAX_BYTES = 4096 };

void Refuse(const PriorMap& map, size_t line, const std::string& why) {
  std::fprintf(stderr, "vlexport: %s line %zu: %s\n", map.File.c_str(), line, why.c_str());
  AppState.ErrorReported = 1;
}

// Decimal digits without a leading zero, at most max; false otherwise.
bool ReadNumber(const std::string& text, uint32_t max, uint32_t* out) {
  if (text.empty() || text.size() > 10 || text[0] == '0') return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n > max) return false;
  *out = uint32_t(n);
  return true;
}

// Line number of each version met so far, exported or left out.
using LinesSeen = std::map<std::pair<std::string, uint16_t>, size_t>;

// Line number of the map (without its line end); "" when it is a sound
// version line, else why not.
std::string TakeLine(const std::string& line, size_t number, LinesSeen* seen, PriorMap* map) {
  if (seen->size() == PRIOR_LINES_MAX) {
    return "more than " + std::to_string(uint32_t(PRIOR_LINES_MAX)) + " lines";
  }
  size_t b = line.rfind('\t');
  size_t a = b == std::string::npos || b == 0 ? std::string::npos : line.rfind('\t', b - 1);
  if (a == std::string::npos || a == 0) return "not PATH<TAB>REVISION<TAB>:MARK";
  PriorVersion v;
  v.Path = line.substr(0, a);
  std::string rev = line.substr(a + 1, b - a - 1);
  std::string mark = line.substr(b + 1);
  uint32_t n = 0;
  if (!ReadNumber(rev, 65535, &n)) return "revision \"" + rev + "\" is not a number from 1 to 65535";
  v.Revision = uint16_t(n);
  // "-": a version salvage left out, which git does not hold.
  bool leftOut = mark == "-";
  if (!leftOut &&
      (mark.size() < 2 || mark[0] != ':' || !ReadNumber(mark.substr(1), PRIOR_MARK_MAX, &v.Mark))) {
    return "mark \"" + mark + "\" is not :1 to :" + std::to_string(uint32_t(PRIOR_MARK_MAX)) +
           " or -";
  }
  auto key = std::make_pair(v.Path, v.Revision);
  auto first = seen->find(key);
  if (first != seen->end()) {
    return v.Path + " revision " + rev + " is on line " + std::to_string(first->second) + " already";
  }
  seen->emplace(key, number);
  if (leftOut) return "";
  map->IndexOf.emplace(key, uint32_t(map->Versions.size()));
  map->HighestMark = std::max(map->HighestMark, v.Mark);
  map->Versions.push_back(std::move(v));
  return "";
}

}  // namespace

bool PriorMapRead(const std::string& file, PriorMap* out) {
  *out = PriorMap();
  out->File = file;
  DosFile* f = DosOpen(file.c_str(), DOS_OPEN_READ, false);
  if (!f) {
    CopyBounded(AppState.CurrentFile, file.c_str(), 96);
    ReportError(100);
    return false;
  }
  std::string line;
  size_t number = 0;
  std::string why;
  LinesSeen seen;
  char buf[65536];
  for (;;) {
    size_t n = DosRead(f, buf, sizeof buf);
    for (size_t i = 0; i < n && why.empty(); i++) {
      if (buf[i] != '\n') {
        if (line.size() == LINE_MAX_BYTES) why = "longer than " + std::to_string(LINE_MAX_BYTES) + " bytes";
        line += buf[i];
        continue;
      }
      number++;
      why = TakeLine(line, number, &seen, out);
      line.clear();
    }
    if (!why.empty()) {
      number += line.empty() ? 0 : 1;
      break;
    }
    if (n < sizeof buf) {
      if (DosFileError(f)) {
        number++;
        why = "cannot be read";
      } else if (!line.empty()) {
        number++;
        why = "has no line end: the map is cut short";
      }
      break;
    }
  }
  DosClose(f);
  if (why.empty()) return true;
  Refuse(*out, number, why);
  return false;
}

uint32_t PriorMapFirstMark(const PriorMap& prior) {
  // At most PRIOR_MARK_MAX + PRIOR_LINES_MAX + 1: 32 bits keep room for
  // more than two thousand million marks of the run.
  return prior.HighestMark + uint32_t(prior.Versions.size()) + 1;
}

std::string PriorMapText(const PriorMap& prior) {
  std::string text;
  for (const PriorVersion& v : prior.Versions) {
    text += v.Path + "\t" + std::to_string(v.Revision) + "\t:" + std::to_string(v.Mark) + "\n";
  }
  return text;
}

std::vector<bool> PriorMapWanted(const PriorMap* prior, const std::string& path,
                                 const ArchiveHistory& h) {
  std::vector<bool> wanted(h.Versions.size(), true);
  if (!prior) return wanted;
  std::set<uint16_t> labelled;
  for (const LabelRec& rec : h.Labels) labelled.insert(rec.Revision);
  std::set<uint32_t> tables;
  for (const HistoryVersion& v : h.Versions) {
    uint16_t r = v.Hdr.Revision;
    if (labelled.count(r) || !prior->IndexOf.count({path, r})) tables.insert(v.Hdr.lAddrHdr);
  }
  for (size_t k = 0; k < h.Versions.size(); k++) wanted[k] = tables.count(h.Versions[k].Hdr.lAddrHdr) > 0;
  return wanted;
}

namespace {

// The earlier commits, one per mark of the map in mark order, with the
// versions read now; a map line no longer stored stays in its commit's tree
// as a version of its own (appended to *versions), so that no label is
// placed on a tree that git holds otherwise. A commit none of whose
// versions is stored any more has no known branch and is left out.
void EarlierCommits(const IncrementInput& in, const std::vector<uint32_t>& markOf,
                    const std::vector<bool>& matched, std::vector<CsVersion>* versions,
                    std::vector<std::string>* paths, Grouping* g, std::set<uint32_t>* goneWhole) {
  const PriorMap& prior = *in.Prior;
  std::map<uint32_t, std::vector<uint32_t>> members;  // mark -> stored versions
  for (size_t v = 0; v < markOf.size(); v++) {
    if (markOf[v]) members[markOf[v]].push_back(uint32_t(v));
  }
  std::map<std::string, uint32_t> fileOf;
  for (size_t f = 0; f < paths->size(); f++) fileOf[(*paths)[f]] = uint32_t(f);
  for (size_t i = 0; i < prior.Versions.size(); i++) {
    const PriorVersion& pv = prior.Versions[i];
    auto m = members.find(pv.Mark);
    if (matched[i]) continue;
    if (m == members.end()) {
      goneWhole->insert(pv.Mark);
      continue;
    }
    auto f = fileOf.find(pv.Path);
    if (f == fileOf.end()) {
      f = fileOf.emplace(pv.Path, uint32_t(paths->size())).first;
      paths->push_back(pv.Path);
    }
    CsVersion gone;
    gone.File = f->second;
    gone.Revision = pv.Revision;
    gone.Branch = (*versions)[m->second.front()].Branch;
    m->second.push_back(uint32_t(versions->size()));
    versions->push_back(gone);
  }
  g->CommitOf.assign(versions->size(), 0);
  for (const auto& m : members) {
    Changeset cs;
    const CsVersion& first = (*versions)[m.second.front()];
    cs.Branch = first.Branch;
    cs.Comment = first.Comment;
    for (uint32_t v : m.second) {
      cs.Members.push_back(v);
      cs.Date = std::max(cs.Date, (*versions)[v].Date);
      g->CommitOf[v] = uint32_t(g->Commits.size());
    }
    g->Commits.push_back(std::move(cs));
  }
}

// The new versions grouped by themselves, appended to g after the earlier
// commits; a parent exported earlier is outside the grouping.
void NewCommits(const IncrementInput& in, const std::vector<bool>& earlier, uint32_t window,
                Grouping* g) {
  const std::vector<CsVersion>& vs = *in.Versions;
  std::vector<uint32_t> fresh;
  std::vector<int32_t> at(vs.size(), -1);
  for (size_t v = 0; v < vs.size(); v++) {
    if (earlier[v]) continue;
    at[v] = int32_t(fresh.size());
    fresh.push_back(uint32_t(v));
  }
  std::vector<CsVersion> sub;
  for (uint32_t v : fresh) {
    CsVersion c = vs[v];
    c.File = (*in.FileRank)[c.File];  // versions of one date by path
    c.Parent = c.Parent >= 0 ? at[size_t(c.Parent)] : -1;
    sub.push_back(std::move(c));
  }
  Grouping ng;
  GroupChangesets(sub, window, &ng);
  uint32_t base = uint32_t(g->Commits.size());
  for (size_t s = 0; s < sub.size(); s++) g->CommitOf[fresh[s]] = base + ng.CommitOf[s];
  for (Changeset& cs : ng.Commits) {
    for (uint32_t& m : cs.Members) m = fresh[m];
    g->Commits.push_back(std::move(cs));
  }
  for (uint32_t v : ng.BeforeParent) g->BeforeParent.push_back(fresh[v]);
  for (CsLoop& loop : ng.Loops) {
    for (uint32_t& v : loop.Versions) v = fresh[v];
    g->Loops.push_back(std::move(loop));
  }
}

// The notes of all minus those the earlier part alone gives, in order:
// the earlier run gave those.
std::vector<std::string> NewNotes(const std::vector<std::string>& all,
                                  const std::vector<std::string>& earlier) {
  std::multiset<std::string> said(earlier.begin(), earlier.end());
  std::vector<std::string> out;
  for (const std::string& n : all) {
    auto it = said.find(n);
    if (it != said.end()) {
      said.erase(it);
    } else {
      out.push_back(n);
    }
  }
  return out;
}

}  // namespace

void PlanIncrement(const IncrementInput& in, Increment* out) {
  *out = Increment();
  const PriorMap& prior = *in.Prior;
  const std::vector<CsVersion>& vs = *in.Versions;
  std::vector<uint32_t> markOf(vs.size(), 0);
  std::vector<bool> matched(prior.Versions.size(), false);
  out->Earlier.assign(vs.size(), false);
  for (size_t v = 0; v < vs.size(); v++) {
    auto it = prior.IndexOf.find({(*in.Paths)[vs[v].File], vs[v].Revision});
    if (it == prior.IndexOf.end()) continue;
    markOf[v] = prior.Versions[it->second].Mark;
    matched[it->second] = true;
    out->Earlier[v] = true;
  }
  std::set<std::pair<std::string, uint16_t>> leftOut;
  if (in.LeftOut) leftOut.insert(in.LeftOut->begin(), in.LeftOut->end());
  for (size_t i = 0; i < prior.Versions.size(); i++) {
    if (matched[i]) continue;
    const PriorVersion& pv = prior.Versions[i];
    if (leftOut.count({pv.Path, pv.Revision})) continue;
    out->Notes.push_back(pv.Path + " revision " + std::to_string(pv.Revision) + " of " +
                         prior.File + " is no longer stored: its commit :" +
                         std::to_string(pv.Mark) + " stays as exported");
  }
  // What the ref plan takes of the versions (not their comments), with the
  // versions of the map no longer stored appended.
  std::vector<CsVersion> versions(vs.size());
  for (size_t v = 0; v < vs.size(); v++) {
    versions[v].File = vs[v].File;
    versions[v].Revision = vs[v].Revision;
    versions[v].Date = vs[v].Date;
    versions[v].Branch = vs[v].Branch;
    versions[v].Parent = vs[v].Parent;
  }
  std::vector<std::string> paths = *in.Paths;
  Grouping& g = out->Groups;
  std::set<uint32_t> goneWhole;  // marks of commits none of whose versions is stored
  EarlierCommits(in, markOf, matched, &versions, &paths, &g, &goneWhole);
  size_t earlierCommits = g.Commits.size();
  // The map is outside input: an earlier version whose parent is new, or in
  // a commit not before its own (no run of ours writes that), derives from
  // nothing in the plan, so that every branch starts from an earlier commit.
  for (size_t v = 0; v < vs.size(); v++) {
    int32_t p = versions[v].Parent;
    if (!out->Earlier[v] || p < 0) continue;
    if (!out->Earlier[size_t(p)] || g.CommitOf[size_t(p)] >= g.CommitOf[v]) versions[v].Parent = -1;
  }
  for (const Changeset& cs : g.Commits) out->EarlierMark.push_back(markOf[cs.Members.front()]);
  Grouping before = g;  // the earlier commits alone
  NewCommits(in, out->Earlier, in.Window, &g);
  out->EarlierMark.resize(g.Commits.size(), 0);

  // Labels of the earlier versions alone, as the earlier run placed them;
  // the others are written again.
  PlanInput pin;
  pin.Versions = &versions;
  pin.Paths = &paths;
  pin.BranchSpelling = in.BranchSpelling;
  std::vector<bool> again;
  for (const PlanLabel& label : in.Labels) {
    bool fresh = false;
    for (uint32_t v : label.Versions) fresh = fresh || !out->Earlier[v];
    again.push_back(fresh);
    if (!fresh) pin.Labels.push_back(label);
  }
  pin.Groups = &before;
  ExportPlan earlierPlan;
  PlanRefs(pin, &earlierPlan);
  // The tags of the labels written again, named besides those of the
  // others, which git holds: no new branch or tag takes their names.
  pin.Groups = &g;
  pin.Labels.clear();
  for (size_t l = 0; l < in.Labels.size(); l++) {
    if (again[l]) pin.Labels.push_back(in.Labels[l]);
  }
  for (const PlanTag& tag : earlierPlan.Tags) pin.TakenRefs.push_back(tag.Ref);
  ExportPlan& plan = out->Plan;
  PlanRefs(pin, &plan);
  plan.Notes = NewNotes(plan.Notes, earlierPlan.Notes);
  // A label of earlier versions alone that tags an earlier commit is
  // written again as well, in the order of the labels: to the commit it
  // tagged that is no change to git, and one added or moved since onto
  // versions exported before gets its tag. (One that needs a commit of its
  // own is taken as the earlier run wrote it.)
  std::vector<PlanTag> tags;
  size_t fresh = 0, kept = 0;
  for (size_t l = 0; l < in.Labels.size(); l++) {
    if (again[l]) {
      tags.push_back(std::move(plan.Tags[fresh++]));
    } else if (earlierPlan.Tags[kept++].Commit >= 0) {
      tags.push_back(std::move(earlierPlan.Tags[kept - 1]));
    }
  }
  plan.Tags = std::move(tags);
  out->Notes.insert(out->Notes.end(), plan.Notes.begin(), plan.Notes.end());

  // Each branch the earlier run made goes on from its head.
  std::vector<int32_t> head(plan.BranchRefs.size(), -1);
  for (size_t c = 0; c < earlierCommits; c++) head[plan.CommitBranch[c]] = int32_t(c);
  std::vector<bool> continued(plan.BranchRefs.size(), false);
  for (size_t c = earlierCommits; c < g.Commits.size(); c++) {
    uint32_t b = plan.CommitBranch[c];
    if (head[b] < 0 || continued[b]) continue;
    continued[b] = true;
    plan.FirstOnBranch[c] = true;
    plan.From[c] = head[b];
  }
  // Such a commit may have headed a branch that now goes on from before it.
  uint32_t lowest = UINT32_MAX;
  for (size_t b = 0; b < head.size(); b++) {
    if (continued[b]) lowest = std::min(lowest, out->EarlierMark[size_t(head[b])]);
  }
  for (uint32_t mark : goneWhole) {
    if (mark < lowest) continue;
    out->Notes.push_back("commit :" + std::to_string(mark) + " of " + prior.File +
                         " holds no version still stored: a branch it heads goes on from the "
                         "branch's latest commit that does, which git takes with --force");
  }
}
