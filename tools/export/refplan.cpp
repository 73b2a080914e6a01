// Ref names, branch starts, trees and tags (see refplan.h).
#include "tools/export/refplan.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "lib/frame/cp437.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// What the tree of every commit holds: per branch, where it starts and, per
// file, the commits that changed the file with the version each wrote.
struct TreeIndex {
  std::vector<uint32_t> branchOf;   // per commit
  std::vector<int32_t> baseOf;      // per branch: the commit it starts from
  std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>> writes;
};

// The version of file that the tree of commit pos holds, or -1.
int32_t FileAt(const TreeIndex& t, uint32_t pos, uint32_t file) {
  for (;;) {
    uint32_t b = t.branchOf[pos];
    auto it = t.writes.find({b, file});
    if (it != t.writes.end()) {
      const auto& w = it->second;
      auto after = std::upper_bound(w.begin(), w.end(), std::make_pair(pos, UINT32_MAX));
      if (after != w.begin()) return int32_t((after - 1)->second);
    }
    if (t.baseOf[b] < 0) return -1;
    pos = uint32_t(t.baseOf[b]);
  }
}


// ASCII and the Latin-1 letters (all that code page 437 has of Latin
// capitals: C3 80-9E in UTF-8, but for the multiplication sign) made small.
std::string Lower(std::string s) {
  for (size_t i = 0; i < s.size(); i++) {
    char& c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '\xc3' && i + 1 < s.size()) {
      unsigned char next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9e && next != 0x97) s[i + 1] = char(next + 0x20);
      i++;
    }
  }
  return s;
}

// The names no ref may take: "HEAD" is what git resolves first, so a
// branch or tag of that name would never be reached by it.
std::set<std::string> Reserved() { return {"head"}; }

// A ref name not yet taken, by a branch or a tag (without regard to case, so
// that the refs also live side by side on file systems that fold case, and
// no tag is named like a branch, which git calls ambiguous): the name, else
// the name with "-2", "-3"... appended.
std::string Unique(const std::string& name, std::set<std::string>* taken) {
  std::string candidate = name;
  for (int n = 2; taken->count(Lower(candidate)); n++) candidate = name + "-" + std::to_string(n);
  taken->insert(Lower(candidate));
  return candidate;
}

std::string Printable(const std::string& s) { return Cp437ToUtf8(s.data(), s.size()); }

std::string VersionText(const PlanInput& in, uint32_t v) {
  const CsVersion& ver = (*in.Versions)[v];
  return (*in.Paths)[ver.File] + " revision " + std::to_string(ver.Revision);
}

void PlanBranches(const PlanInput& in, ExportPlan* out, TreeIndex* t, std::set<std::string>* taken) {
  const Grouping& g = *in.Groups;
  size_t n = g.Commits.size();
  std::map<std::string, uint32_t> ids;
  // main first, so that a branch named "main" is the one renamed.
  out->BranchRefs.push_back(Unique("main", taken));
  ids[""] = 0;
  out->CommitBranch.assign(n, 0);
  out->FirstOnBranch.assign(n, false);
  out->From.assign(n, -1);
  for (size_t c = 0; c < n; c++) {
    const std::string& key = g.Commits[c].Branch;
    auto it = ids.find(key);
    if (it == ids.end()) {
      auto sp = in.BranchSpelling.find(key);
      std::string spelled = sp != in.BranchSpelling.end() ? sp->second : key;
      std::string ref = Unique(RefSafeName(spelled), taken);
      if (ref != Printable(spelled)) {
        out->Notes.push_back("branch \"" + Printable(spelled) + "\" becomes refs/heads/" + ref);
      }
      it = ids.emplace(key, uint32_t(out->BranchRefs.size())).first;
      out->BranchRefs.push_back(ref);
    }
    out->CommitBranch[c] = it->second;
  }
  t->branchOf = out->CommitBranch;
  t->baseOf.assign(out->BranchRefs.size(), -1);
  std::vector<bool> started(out->BranchRefs.size(), false);
  std::vector<uint32_t> alive(out->BranchRefs.size(), 0);
  out->TreeSize.assign(n, 0);
  for (size_t c = 0; c < n; c++) {
    uint32_t b = out->CommitBranch[c];
    const Changeset& cs = g.Commits[c];
    if (!started[b]) {
      started[b] = true;
      out->FirstOnBranch[c] = true;
      int32_t from = -1;
      for (uint32_t v : cs.Members) {
        int32_t p = (*in.Versions)[v].Parent;
        if (p >= 0) from = std::max(from, int32_t(g.CommitOf[size_t(p)]));
      }
      out->From[c] = from;
      t->baseOf[b] = from;
      alive[b] = from >= 0 ? out->TreeSize[size_t(from)] : 0;
      if (from < 0 && b != 0) {
        out->Notes.push_back("branch " + out->BranchRefs[b] +
                             " derives from no stored version: it starts with no parent");
      }
    }
    for (uint32_t v : cs.Members) {
      uint32_t file = (*in.Versions)[v].File;
      auto& w = t->writes[{b, file}];
      bool own = !w.empty();
      if (!own) {
        // The file's first version on this branch: new to the tree unless
        // the branch's start holds it; its parent should be what it holds.
        int32_t base = t->baseOf[b];
        int32_t held = base >= 0 ? FileAt(*t, uint32_t(base), file) : -1;
        if (held < 0) alive[b]++;
        int32_t p = (*in.Versions)[v].Parent;
        if (p >= 0 && held != p) {
          out->Notes.push_back(
              "branch " + out->BranchRefs[b] + ": " + VersionText(in, v) + " derives from revision " +
              std::to_string((*in.Versions)[size_t(p)].Revision) +
              (held >= 0 ? ", the branch starts from a commit holding revision " +
                               std::to_string((*in.Versions)[size_t(held)].Revision)
                         : ", the branch starts from a commit without the file"));
        }
      }
      int32_t p = (*in.Versions)[v].Parent;
      if (own && p >= 0 && int32_t(w.back().second) != p) {
        // Derived from a version the branch does not hold at that point
        // (brought over from another branch): git shows it as a change of
        // the branch's own version.
        out->Notes.push_back("branch " + out->BranchRefs[b] + ": " + VersionText(in, v) +
                             " derives from revision " +
                             std::to_string((*in.Versions)[size_t(p)].Revision) +
                             ", the branch holds revision " +
                             std::to_string((*in.Versions)[w.back().second].Revision));
      }
      w.push_back({uint32_t(c), v});
    }
    out->TreeSize[c] = alive[b];
  }
}

void PlanTags(const PlanInput& in, const TreeIndex& t, ExportPlan* out, std::set<std::string>* taken) {
  const Grouping& g = *in.Groups;
  for (const PlanLabel& label : in.Labels) {
    PlanTag tag;
    tag.Label = label.Name;
    tag.Ref = Unique(RefSafeName(label.Name), taken);
    if (tag.Ref != Printable(label.Name)) {
      out->Notes.push_back("label \"" + Printable(label.Name) + "\" becomes refs/tags/" + tag.Ref);
    }
    uint32_t first = 0;
    for (uint32_t v : label.Versions) {
      first = std::max(first, g.CommitOf[v]);
      tag.Date = std::max(tag.Date, (*in.Versions)[v].Date);
    }
    // The first commit from the last labelled version on whose tree is
    // exactly the labelled versions.
    for (size_t c = first; c < g.Commits.size() && tag.Commit < 0; c++) {
      if (out->TreeSize[c] != label.Versions.size()) continue;
      bool all = true;
      for (uint32_t v : label.Versions) {
        if (FileAt(t, uint32_t(c), (*in.Versions)[v].File) != int32_t(v)) {
          all = false;
          break;
        }
      }
      if (all) tag.Commit = int32_t(c);
    }
    if (tag.Commit < 0) {
      tag.Versions = label.Versions;
      std::sort(tag.Versions.begin(), tag.Versions.end(), [&](uint32_t a, uint32_t b) {
        return (*in.Versions)[a].File < (*in.Versions)[b].File;
      });
      tag.Parent = label.Versions.empty() ? -1 : int32_t(first);
      // Never before its parent, whose date may be that of a later version
      // of another file.
      if (tag.Parent >= 0) tag.Date = std::max(tag.Date, g.Commits[first].Date);
      out->Notes.push_back("label \"" + Printable(label.Name) +
                           "\" matches no commit's files: tag " + tag.Ref +
                           " is a commit of its own holding its " +
                           std::to_string(label.Versions.size()) + " labelled revisions");
    }
    out->Tags.push_back(std::move(tag));
  }
}

}  // namespace

std::string RefSafeName(const std::string& name) {
  std::string s;
  for (unsigned char c : name) {
    if (c >= 0x80) {
      s += Cp437ToUtf8(reinterpret_cast<const char*>(&c), 1);
      continue;
    }
    bool bad = c <= ' ' || c == 0x7f || c == '~' || c == '^' || c == ':' || c == '?' ||
               c == '*' || c == '[' || c == '\\' || c == '/';
    s.push_back(bad ? '_' : char(c));
  }
  for (size_t i = 1; i < s.size(); i++) {
    if (s[i - 1] == '.' && s[i] == '.') s[i] = '_';
    if (s[i - 1] == '@' && s[i] == '{') s[i] = '_';
  }
  if (s.empty() || s == "@") return "_";
  if (s[0] == '.' || s[0] == '-') s[0] = '_';
  if (s.back() == '.') s.back() = '_';
  if (s.size() >= 5 && s.compare(s.size() - 5, 5, ".lock") == 0) s[s.size() - 5] = '_';
  return s;
}

void PlanRefs(const PlanInput& in, ExportPlan* out) {
  *out = ExportPlan();
  TreeIndex t;
  std::set<std::string> taken = Reserved();
  for (const std::string& r : in.TakenRefs) taken.insert(Lower(r));
  PlanBranches(in, out, &t, &taken);
  PlanTags(in, t, out, &taken);
}
