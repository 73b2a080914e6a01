// The difference engine's chain between two versions' address lists: which
// lines a version carries over from its parent, and how many lines it adds
// and removes. Lines are equal exactly when their line addresses are, as
// the difference tool compares stored versions.
#pragma once
#include <cstdint>
#include <vector>

#include "lib/frame/except.h"

// One run of the chain: lines A[A..A+Length) equal B[B..B+Length).
struct ChainRun {
  uint32_t A = 0;
  uint32_t B = 0;
  uint32_t Length = 0;
};

// The engine's chain between list a (the parent) and list b (the version),
// fed with every pair of equal lines in the order the difference tool feeds
// them, so that the chain is the one it prints. 202 when the engine runs out
// of nodes or memory.
ErrorCode ChainBetween(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                       std::vector<ChainRun>* runs);

// Lines of b not in the chain (*added) and lines of a not in it (*removed).
// Every longest chain has the same length, so the lines the two lists start
// and end with in common are counted at once and only the rest goes to the
// engine. 202 as ChainBetween.
ErrorCode CountChanges(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                       uint32_t* added, uint32_t* removed);
