// Grouping the versions of many files into changesets, and the order in
// which the changesets become commits.
//
// Versions are taken by date (then file, then revision). A version joins the
// open changeset of its branch and comment when its date lies within the
// window of that changeset's latest date and the changeset holds no version
// of its file yet; otherwise it opens a new changeset. Commits come out
// parents first, the earlier date first where the parents leave the choice;
// a version dated before its parent (a clock set wrong) is noted. Where
// changesets so made would each need another first (a loop: two files whose
// comments interleave), the versions of those changesets alone are grouped
// again, each taken right after its parent and joining only a changeset
// opened after its parent's, which always has an order; every other
// changeset stays as it was.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CsVersion {
  uint32_t File = 0;       // which file (any numbering)
  uint16_t Revision = 0;
  uint32_t Date = 0;       // seconds since 1970
  std::string Branch;      // compared as given: the caller folds the case
  std::string Comment;     // compared byte for byte
  int32_t Parent = -1;     // index of the parent version in the same list, or -1
};

struct Changeset {
  std::vector<uint32_t> Members;  // version indices, in the order they joined
  uint32_t Date = 0;              // the latest member's date
  std::string Branch;
  std::string Comment;
};

// Changesets that each needed another first, grouped again.
struct CsLoop {
  std::vector<uint32_t> Versions;  // those whose parent was in one of them, in date order
  uint32_t Changesets = 0;         // how many there were
  uint32_t Commits = 0;            // how many commits their versions became
};

struct Grouping {
  std::vector<Changeset> Commits;     // in commit order
  std::vector<uint32_t> CommitOf;     // per version: its commit's position
  std::vector<uint32_t> BeforeParent; // versions dated before their parent
  std::vector<CsLoop> Loops;          // in the order of their first changeset
};

// Groups versions with the given window (seconds). Every version ends up in
// exactly one commit, and every version's parent in an earlier commit
// (parent links that form a cycle, which no sound archive holds, are placed
// in date order at the end, the cycle broken there).
void GroupChangesets(const std::vector<CsVersion>& versions, uint32_t window, Grouping* out);
