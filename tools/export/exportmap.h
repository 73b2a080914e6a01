// The map of an earlier export (/m) read back for an incremental run (/a):
// the map checked line by line, which versions are new since, and the
// commits of the run laid out after the earlier ones.
//
// The map holds one line per version the earlier run exported,
// "PATH<TAB>REVISION<TAB>:MARK", and one per version salvage left out, with
// "-" for the mark (not in git: new to the next run); nothing else. What an
// incremental run needs beyond it is derived from the archives as they are
// now:
//   1. The earlier commits are the marks of the map, in the order of their
//      marks (the order they were written), each on the branch of its
//      versions. A branch's head is its commit with the highest mark.
//   2. Branch refs are named again in that order, then the new branches, so
//      that every earlier branch keeps its ref; the tags of labels not written
//      again are named as the earlier run named them, and no new branch or
//      tag takes one of their names.
//   3. A label is written again when one of its versions is new: it is then
//      new or has moved since. A label of versions that were all exported
//      before is written again when it tags an earlier commit (the same
//      commit is no change to git; a label added or moved since gets its
//      tag); one that needs a commit of its own is taken as the earlier run
//      wrote it.
//   4. The earlier run's tag commits of their own have marks above the
//      map's highest, which the map does not hold; the new marks start above
//      it by one more than the map has lines with a mark ("-" lines not
//      counted), room for that many. (A run
//      with more such tags than versions is the exception: the marks file
//      then forgets the marks of the rest, which nothing uses.)
// So a map keeps exactly the lines of every run before, and a run's map is
// the same whatever follows it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lib/store/history.h"
#include "tools/export/changeset.h"
#include "tools/export/refplan.h"

struct PriorVersion {
  std::string Path;  // UTF-8, as the map holds it
  uint16_t Revision = 0;
  uint32_t Mark = 0;  // of its commit
};

struct PriorMap {
  std::string File;                   // as named (/a)
  std::vector<PriorVersion> Versions;  // exported, in the map's order
  std::map<std::pair<std::string, uint16_t>, uint32_t> IndexOf;  // -> position in Versions
  uint32_t HighestMark = 0;
};

// The highest mark a map line may hold and the most lines a map may have,
// so that the marks of later runs stay far inside 32 bits.
enum : uint32_t { PRIOR_MARK_MAX = 0x7fffffff, PRIOR_LINES_MAX = 1u << 26 };

// Reads and checks the map at file (a DOS path). On failure says why on
// standard error, "vlexport: FILE line N: ..." for a line that is not a
// version line (or 0100 when the file cannot be opened), and returns false.
bool PriorMapRead(const std::string& file, PriorMap* out);

// The first mark of a run that follows the map's: above every mark the
// earlier run can have written.
uint32_t PriorMapFirstMark(const PriorMap& prior);

// The map's lines of exported versions as they were read, for the map of
// the run that follows (which says itself what it leaves out).
std::string PriorMapText(const PriorMap& prior);

// Per entry of h (an archive placed at path): whether its bytes are needed
// by the run, which are those of new versions and of labelled versions
// (a label written again needs them), and of every entry that shares an
// address table with one of those (they have the same bytes). Every entry
// without a prior map.
std::vector<bool> PriorMapWanted(const PriorMap* prior, const std::string& path,
                                 const ArchiveHistory& h);

struct IncrementInput {
  const PriorMap* Prior = nullptr;
  const std::vector<CsVersion>* Versions = nullptr;  // every version read
  const std::vector<uint32_t>* FileRank = nullptr;   // per file: its place in path order
  const std::vector<std::string>* Paths = nullptr;   // per file
  uint32_t Window = 300;
  std::map<std::string, std::string> BranchSpelling;
  std::vector<PlanLabel> Labels;
  // Versions salvage left out (path, revision): stored, and reported as
  // left out already, not as gone.
  const std::vector<std::pair<std::string, uint16_t>>* LeftOut = nullptr;
};

struct Increment {
  std::vector<bool> Earlier;         // per version: exported by the earlier run
  Grouping Groups;                   // the earlier commits by mark, then the new ones
  std::vector<uint32_t> EarlierMark;  // per commit: its mark, 0 for a new one
  // The refs: the first new commit of a branch that the earlier run made
  // continues from that branch's head; tags only of labels written again.
  ExportPlan Plan;
  std::vector<std::string> Notes;    // versions of the map no longer stored (not those left out), then the plan's new notes
};

// The commits and refs of an incremental run: the new versions grouped as
// a run of their own would group them, over the earlier commits.
void PlanIncrement(const IncrementInput& in, Increment* out);
