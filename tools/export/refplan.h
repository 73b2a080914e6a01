// Branches and labels made into git refs: valid ref names, where each
// branch starts, what every commit's tree holds, and which commit each label
// tags (or that it needs a commit of its own).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/export/changeset.h"

// A name (code page 437) made into a valid ref name component in UTF-8:
// letters of the code page above ASCII as UTF-8; bytes that git refuses in
// refs (control characters, blanks, ~ ^ : ? * [ \ /, DEL) become '_', as do
// a leading '.' or '-', a trailing '.', each '.' of "..", the '{' of "@{"
// and a trailing ".lock"'s dot; an empty name or "@" becomes "_".
std::string RefSafeName(const std::string& name);

// One label across every file that carries it (names equal without regard
// to case are one label).
struct PlanLabel {
  std::string Name;                // its spelling where first met
  std::vector<uint32_t> Versions;  // the labelled versions, one per file
};

struct PlanTag {
  std::string Ref;                 // name under refs/tags/
  std::string Label;               // the label as spelled
  int32_t Commit = -1;             // the commit it tags, or -1: one of its own
  std::vector<uint32_t> Versions;  // for a commit of its own: its files
  int32_t Parent = -1;             // and that commit's parent (-1: none)
  uint32_t Date = 0;               // and its date: the latest labelled version's, or
                                   // the parent's where that is later
};

struct ExportPlan {
  std::vector<std::string> BranchRefs;  // per branch (index): name under refs/heads/
  std::vector<uint32_t> CommitBranch;   // per commit: its branch
  std::vector<bool> FirstOnBranch;      // per commit
  std::vector<int32_t> From;            // per commit: a branch's first commit's parent, or -1
  std::vector<uint32_t> TreeSize;       // per commit: files in its tree
  std::vector<PlanTag> Tags;            // in the order the labels were given
  std::vector<std::string> Notes;       // what standard error should say, in order
};

struct PlanInput {
  const std::vector<CsVersion>* Versions = nullptr;
  const Grouping* Groups = nullptr;
  const std::vector<std::string>* Paths = nullptr;  // per file, for notes (UTF-8)
  std::map<std::string, std::string> BranchSpelling; // folded name -> as first met
  std::vector<PlanLabel> Labels;
  std::vector<std::string> TakenRefs;  // names that refs of the repository hold already
};

// The refs of every branch ("" is main) and tag, none named "HEAD" and no
// two alike without regard to case (a tag named like a branch is renamed,
// and every renaming is a note), the parent of each branch's first
// commit (the latest commit that holds the parent of one of its versions),
// the tree sizes and the tags.
void PlanRefs(const PlanInput& in, ExportPlan* out);
