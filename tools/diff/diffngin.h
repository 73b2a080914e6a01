// Difference engine: finds the lines two line lists have in common, in order.
//
// The caller reports every pair (line i of list A, line j of list B) that
// holds the same stored line; the engine keeps a tree of runs (stretches of
// lines equal in both lists, each below the longest chain it can follow) and
// afterwards hands back one chain of runs, a longest common subsequence of
// the two lists. The tree and the chosen chain, tie-breaks included, are
// those of the plain tree walk described with each call below; the engine
// gets there without walking the tree for every pair. A row of A whose only
// change is to lengthen the newest run by one line costs a few nanoseconds,
// so two similar files of 65,000 lines, half of them blank, fed by
// DiffAddRows and DiffAddLine with named lines, cost about a
// millisecond; fed pair by pair, the cost is a few nanoseconds per pair.
// Runs that can no longer be part of the chosen chain are let go
// of as a comparison goes on, so two unrelated 65,000-line texts, which make
// tens of millions of runs, are compared in a few seconds and well under a
// hundred MB.
//
// There is one engine per process; it serves one comparison at a time.
// Calling order for one comparison:
//   DiffInit; DiffAddMatch (or DiffAddLine, DiffAddRows) for the pairs;
//   DiffSelect;
//   DiffNextRun until it returns 0; DiffFree.
#ifndef VL_TOOLS_DIFF_DIFFNGIN_H
#define VL_TOOLS_DIFF_DIFFNGIN_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Empties the engine for a new comparison: no runs, best length and best
// line 0. Nodes a previous comparison left behind are released.
void DiffInit();

// Records that line i of A equals line j of B (both counted from 0). Pairs
// must come in increasing order of i and, for the same i, of j; a pair that
// breaks this order, or repeats the previous one, is ignored. A line number
// of 65535 cannot be recorded (lines are numbered from 1 in 16 bits).
// Returns 1, or 0 when a new run is needed and the node limit is reached or
// memory cannot be had; the tree then stays as it was and the caller is
// expected to give up the comparison (DiffFree).
int DiffAddMatch(uint16_t i, uint16_t j);

// Same as DiffAddMatch (i, js[0]), ..., DiffAddMatch (i, js[n - 1]), with
// js in strictly increasing order, but without looking at the pairs that
// cannot change the tree; cost grows with the changes, not with n. The
// caller can keep one list of positions in B per distinct line and pass it
// for every line of A that holds that line. Returns 1, or 0 when any of
// those DiffAddMatch calls would have returned 0.
int DiffAddLine(uint16_t i, const uint16_t* js, size_t n);

// Same as DiffAddLine (i, js, n), for a caller that names the line: every
// call with the same line in one comparison passes the same positions (the
// positions of that line in B). A line that B holds many times (blank lines)
// then costs in proportion to the changes it makes, not to the tree.
int DiffAddLine(uint16_t i, uint32_t line, const uint16_t* js, size_t n);

// Rows i .. i + k - 1 of A along the diagonal from position j of B, at
// once: row i + q is DiffAddMatch (i + q, j + q) when runs[q] is 0 (a line
// that B holds once), else DiffAddLine (i + q, from, positions + from, n)
// with from the low and n the high half of runs[q], n >= 1 (the line named
// by the start of its positions in one array of them all). Rows that only
// lengthen the newest run cost next to nothing. Returns 1, or 0 when any of
// those calls would have returned 0 (or a line number passes 65535).
int DiffAddRows(uint16_t i, uint16_t j, uint32_t k, const uint32_t* runs, const uint16_t* positions);

// The position in B (from 0) that would lengthen the run made or lengthened
// last into the line of A after it, or 0xFFFFFFFF when there is none yet. A
// guess for the caller: similar texts mostly go on along that diagonal.
uint32_t DiffNextOnRun();

// Chooses the chain to report (the first, in depth-first order with the
// newest child first, of the longest root-to-leaf chains) and puts the
// cursor before its first run.
void DiffSelect();

// Hands out the next run of the chosen chain: its first line in A (*i) and
// in B (*j), both from 0, and its number of lines (*length). Returns 1, or 0
// when the chain is used up (the outputs are then left alone).
int DiffNextRun(uint16_t* i, uint16_t* j, uint16_t* length);

// Releases every run; the engine is empty afterwards.
void DiffFree();

// Diagnostic listing of the tree on standard output: one line per node,
// depth first, "parent-address node-address  A<a>, B<b> - <length>", then
// the totals. A comparison that made more nodes than the collection
// threshold lists the nodes still held.
void DiffDump();

// Upper bound on the number of runs (nodes) one comparison may make; beyond
// it DiffAddMatch returns 0, as it does when memory runs out. The default
// sets no bound: a comparison has at most 65535 * 65535 pairs, and nodes
// that can no longer matter are let go of as the comparison goes on, so
// memory follows the nodes that still can (two unrelated 65,000-line texts
// hold at most a few tens of MB). Tests lower it to reach the failure path.
constexpr uint32_t kDiffDefaultNodeLimit = 0xFFFFFFFFu;
void DiffSetNodeLimit(uint32_t limit);
uint32_t DiffNodeLimit();

// How many nodes the engine holds before it lets go of those that can no
// longer be part of the chosen chain; 0 restores the default (about a
// million). Below it the whole tree is kept. For tests.
void DiffSetCollectThreshold(uint32_t n);

// How many positions in B make a named line (DiffAddLine with a line) take
// the frequent-line path; 0 restores the default. For tests.
void DiffSetFrequentLineThreshold(size_t n);

// One node of the tree as seen by DiffNodesPreorder: the run (a and b from
// 1, as in the tree) and its depth below the root (children of the root
// have depth 1). Preorder plus depth fixes the tree, sibling order included.
struct DiffNodeInfo {
  uint16_t a;
  uint16_t b;
  uint16_t length;
  uint32_t depth;
};

// The tree in depth-first order, children newest first (for tests and
// diagnostics); as DiffDump, the nodes still held.
std::vector<DiffNodeInfo> DiffNodesPreorder();

#endif  // VL_TOOLS_DIFF_DIFFNGIN_H
