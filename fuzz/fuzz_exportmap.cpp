// Fuzz target: the map of an earlier export as an incremental run reads it
// (/a). A map that is taken must be exactly the lines it gives back (but
// those of versions left out), with
// the run's first mark above all of them. Its versions, each file's one
// after another and every third commit on a branch, are then planned as an
// incremental run with a new version per file: every new version must be in
// exactly one new commit, every earlier commit keep its mark, and a branch
// that goes on from an earlier head start from an earlier commit.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "tools/export/exportmap.h"

namespace {

const char kPath[] = "FUZZ.MAP";

void PlanOver(const PriorMap& prior) {
  std::vector<CsVersion> versions;
  std::vector<std::string> paths;
  std::map<std::string, uint32_t> fileOf;
  std::map<uint32_t, int32_t> last;  // file -> its latest version
  std::map<uint32_t, uint16_t> top;  // file -> its highest revision
  for (const PriorVersion& pv : prior.Versions) {
    auto f = fileOf.emplace(pv.Path, uint32_t(paths.size())).first;
    if (f->second == paths.size()) paths.push_back(pv.Path);
    CsVersion v;
    v.File = f->second;
    v.Revision = pv.Revision;
    v.Date = pv.Mark;
    v.Branch = pv.Mark % 3 == 0 ? "b" : "";
    v.Comment = std::to_string(pv.Mark);
    auto l = last.find(v.File);
    v.Parent = l != last.end() ? l->second : -1;
    last[v.File] = int32_t(versions.size());
    top[v.File] = std::max(top[v.File], v.Revision);
    versions.push_back(v);
  }
  size_t earlier = versions.size();
  for (const auto& t : top) {
    if (t.second == 65535) continue;
    CsVersion v;
    v.File = t.first;
    v.Revision = uint16_t(t.second + 1);
    v.Date = UINT32_MAX - 1000 + t.first % 1000;
    v.Comment = "new";
    v.Parent = last[t.first];
    versions.push_back(v);
  }
  IncrementInput in;
  in.Prior = &prior;
  in.Versions = &versions;
  std::vector<uint32_t> rank(paths.size());
  for (size_t f = 0; f < rank.size(); f++) rank[f] = uint32_t(f);
  in.FileRank = &rank;
  in.Paths = &paths;
  PlanLabel label;
  label.Name = "L";
  for (size_t v = 0; v < versions.size() && v < 3; v++) label.Versions.push_back(uint32_t(v));
  if (!label.Versions.empty()) in.Labels.push_back(label);
  Increment inc;
  PlanIncrement(in, &inc);
  const Grouping& g = inc.Groups;
  if (inc.EarlierMark.size() != g.Commits.size()) FuzzFail("a commit without its mark entry");
  std::vector<int> placed(versions.size(), 0);
  size_t earlierCommits = 0;
  for (size_t c = 0; c < g.Commits.size(); c++) {
    bool old = inc.EarlierMark[c] != 0;
    if (old && earlierCommits != c) FuzzFail("an earlier commit after a new one");
    if (old) earlierCommits++;
    for (uint32_t v : g.Commits[c].Members) {
      if (v >= versions.size()) continue;  // a version of the map no longer stored
      if ((v < earlier) != old) FuzzFail("a version in a commit of the other run");
      if (g.CommitOf[v] != c) FuzzFail("member and commit disagree");
      placed[v]++;
    }
  }
  for (size_t v = 0; v < versions.size(); v++) {
    if (placed[v] != 1) FuzzFail("a version placed other than once");
  }
  const ExportPlan& plan = inc.Plan;
  for (size_t c = earlierCommits; c < g.Commits.size(); c++) {
    if (plan.From[c] >= int32_t(c)) FuzzFail("a commit from a later one");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWriteFile(kPath, data, size);
  PriorMap prior;
  if (!PriorMapRead(kPath, &prior)) return 0;
  // Less the lines of versions left out ("-"), which are not carried on.
  std::string in(reinterpret_cast<const char*>(data), size), kept;
  for (size_t at = 0; at < in.size();) {
    size_t end = in.find('\n', at) + 1;
    if (in.compare(end - 3, 3, "\t-\n") != 0) kept += in.substr(at, end - at);
    at = end;
  }
  if (PriorMapText(prior) != kept) FuzzFail("a map taken is not the lines it gives back");
  if (PriorMapFirstMark(prior) <= prior.HighestMark) FuzzFail("a first mark not above the map's");
  PlanOver(prior);
  return 0;
}
