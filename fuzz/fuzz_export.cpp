// Fuzz target: a version control file as the export reads it. Its history
// read whole, then every version in one open, with and without keyword
// values, must give what retrieval gives version by version: the same bytes
// for every version before the first failure and the same error. The
// versions are then grouped into commits and planned onto refs, which must
// place every version exactly once, each after its parent, with every tag
// on an existing commit or on one of its own.
//
// The export's own path follows, in one open: the check (vlcheck's); when
// it passes, every version must read; when it fails, salvage (/x) hands on
// each version at most once, and every version it hands on must be what
// retrieval gives for it.
//
// Each input is read as it is and, when that changes it, once more with its
// checksums made right (FuzzFixChecksums).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/dos/dosfile.h"
#include "lib/store/history.h"
#include "tools/check/checkapi.h"
#include "tools/export/changeset.h"
#include "tools/export/refplan.h"
#include "tools/export/salvage.h"
#include "tools/export/versionbytes.h"

namespace {

const char kPath[] = "FUZZ.VCF";

bool UniqueRevisions(const ArchiveHistory& h) {
  std::vector<bool> seen(65536, false);
  for (const HistoryVersion& v : h.Versions) {
    if (v.Hdr.Revision == 0 || seen[v.Hdr.Revision]) return false;
    seen[v.Hdr.Revision] = true;
  }
  return true;
}

void CompareWithRetrieval(const ArchiveHistory& h, bool expand) {
  std::vector<std::string> want;
  ErrorCode wantRc = 0;
  for (const HistoryVersion& v : h.Versions) {
    VersionSpec spec{};
    spec.Flags = VS_BY_REVISION;
    spec.Revision = v.Hdr.Revision;
    std::string bytes;
    wantRc = RetrieveVersionBytes(kPath, &spec, expand, &bytes);
    if (wantRc) break;
    want.push_back(bytes);
  }
  std::vector<std::string> got;
  ErrorCode gotRc = ReadEveryVersion(kPath, h, expand, &got);
  if (gotRc != wantRc) FuzzFail("one-open read gives another error than retrieval");
  if (got != want) FuzzFail("one-open read gives other bytes than retrieval");
}

// What git check-ref-format asks of one component of a ref name.
bool GitTakesRefPart(const std::string& r) {
  if (r.empty() || r == "@" || r[0] == '.' || r.back() == '.') return false;
  if (r.size() >= 5 && r.compare(r.size() - 5, 5, ".lock") == 0) return false;
  if (r.find("..") != std::string::npos || r.find("@{") != std::string::npos) return false;
  for (unsigned char c : r) {
    if (c <= ' ' || c == 0x7f || std::strchr("~^:?*[\\/", c)) return false;
  }
  return true;
}

std::string FoldAscii(std::string s) {
  for (char& c : s) c = LowerAscii(c);
  return s;
}

// Every ref valid, none HEAD, no two alike without regard to ASCII case
// (branches and tags together: a tag named like a branch is ambiguous).
void CheckRefs(const ExportPlan& plan) {
  std::vector<std::string> refs = plan.BranchRefs;
  for (const PlanTag& t : plan.Tags) refs.push_back(t.Ref);
  std::vector<std::string> folded;
  for (const std::string& r : refs) {
    if (!GitTakesRefPart(r)) FuzzFail("a ref git refuses");
    folded.push_back(FoldAscii(r));
    if (folded.back() == "head") FuzzFail("a ref named HEAD");
  }
  std::sort(folded.begin(), folded.end());
  if (std::adjacent_find(folded.begin(), folded.end()) != folded.end()) FuzzFail("two refs alike");
}

void Plan(const ArchiveHistory& h) {
  std::vector<CsVersion> versions;
  for (size_t k = 0; k < h.Versions.size(); k++) {
    const VersionHdr& vh = h.Versions[k].Hdr;
    CsVersion v;
    v.File = uint32_t(k % 3);  // as if three files shared the history
    v.Revision = vh.Revision;
    v.Date = vh.lDate;
    v.Branch = std::string(vh.Branch, strnlen(vh.Branch, 17));
    v.Comment = h.Versions[k].Comment;
    int p = HistoryParentOf(h, k);
    v.Parent = (p >= 0 && size_t(p) < k) ? p : -1;
    versions.push_back(v);
  }
  Grouping g;
  GroupChangesets(versions, h.Hdr.lLineCount % 1000, &g);
  std::vector<int> placed(versions.size(), 0);
  for (size_t c = 0; c < g.Commits.size(); c++) {
    for (uint32_t v : g.Commits[c].Members) {
      if (v >= versions.size() || g.CommitOf[v] != c) FuzzFail("member and commit disagree");
      placed[v]++;
      int32_t p = versions[v].Parent;
      if (p >= 0 && g.CommitOf[size_t(p)] >= c) FuzzFail("a parent in a later commit");
    }
  }
  for (int n : placed) {
    if (n != 1) FuzzFail("a version placed other than once");
  }
  PlanInput in;
  std::vector<std::string> paths{"A", "B", "C"};
  in.Versions = &versions;
  in.Groups = &g;
  in.Paths = &paths;
  for (const CsVersion& v : versions) in.BranchSpelling[v.Branch] = v.Branch;
  PlanLabel all;
  all.Name = "ALL";
  for (size_t k = 0; k < versions.size() && k < 3; k++) all.Versions.push_back(uint32_t(k));
  if (!all.Versions.empty()) in.Labels.push_back(all);
  // Labels named like the branches (and like HEAD) must not take their refs.
  for (const auto& b : in.BranchSpelling) {
    if (all.Versions.empty() || in.Labels.size() > 8) break;
    PlanLabel like = all;
    like.Name = b.second.empty() ? "HEAD" : b.second;
    in.Labels.push_back(like);
  }
  ExportPlan plan;
  PlanRefs(in, &plan);
  CheckRefs(plan);
  for (const PlanTag& t : plan.Tags) {
    if (t.Commit >= int32_t(g.Commits.size())) FuzzFail("a tag past the last commit");
    if (t.Commit < 0 && t.Versions.size() != all.Versions.size()) FuzzFail("own tag commit");
  }
}

// The check, then the versions as the export takes them, in one open.
void CheckAndSalvage(bool expand) {
  VcfHandle vcf;
  if (VcfOpen(kPath, VCF_READ, &vcf) != 0) return;
  DosSetBuffer(vcf.Stream, ExportWindowFor(DosFileLength(vcf.Stream)));
  CheckOptions options;
  options.SetWindows = false;
  CheckResult checked;
  ErrorCode checkRc = CheckArchive(&vcf, options, &checked);
  ArchiveHistory h;
  bool badDescription = checked.Stage == CHECK_HEADER && checkRc == 803;
  uint32_t badLabels = 0;
  ErrorCode rc = checkRc ? SalvageHistory(&vcf, &h, &badDescription, &badLabels)
                         : ReadHistoryFrom(&vcf, &h);
  if (!checkRc && rc) FuzzFail("a history the check passed does not read");
  if (rc || !UniqueRevisions(h)) {
    CheckRelease();
    VcfClose(&vcf);
    return;
  }
  std::vector<int> handed(h.Versions.size(), 0);
  std::vector<bool> leftOut(h.Versions.size(), false);
  std::vector<std::string> bytes(h.Versions.size());
  SalvageState found;
  if (checkRc) SalvageFromCheck(checked, checkRc, &found);
  VersionSalvage salvage;
  salvage.Check = [&](size_t k) {
    const char* why = "";
    return SalvageVersion(&vcf, h.Versions[k].Hdr, &found, &why);
  };
  salvage.LeaveOut = [&](size_t k, ErrorCode) {
    handed[k]++;
    leftOut[k] = true;
  };
  rc = ReadEachVersionFrom(&vcf, h, expand,
                           [&](size_t k, size_t same, std::string* b) {
                             handed[k]++;
                             bytes[k] = same != k ? bytes[same] : *b;
                           },
                           checkRc ? &salvage : nullptr);
  CheckRelease();
  VcfClose(&vcf);
  if (!checkRc && rc) FuzzFail("an archive the check passed does not read");
  for (int n : handed) {
    if (n != 1) FuzzFail("a version handed on other than once");
  }
  // Every version salvage handed on is what retrieval gives.
  for (size_t k = 0; checkRc && k < h.Versions.size(); k++) {
    VersionSpec spec{};
    spec.Flags = VS_BY_REVISION;
    spec.Revision = h.Versions[k].Hdr.Revision;
    std::string want;
    ErrorCode wantRc = RetrieveVersionBytes(kPath, &spec, expand, &want);
    if (!leftOut[k] && (wantRc != 0 || want != bytes[k])) {
      FuzzFail("salvage hands on other bytes than retrieval");
    }
  }
}

void ReadAll() {
  CheckAndSalvage(false);
  CheckAndSalvage(true);
  CopyBounded(MessageArgs.VcfPath, kPath, 96);
  ArchiveHistory h;
  if (ReadArchiveHistory(kPath, &h) != 0 || !UniqueRevisions(h)) return;
  CompareWithRetrieval(h, false);
  CompareWithRetrieval(h, true);
  Plan(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzAsIsAndFixed(kPath, data, size, ReadAll);
  return 0;
}
