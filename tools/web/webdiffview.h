// The tables of the diff page: the hunks of two versions with a few lines
// of context, side by side or unified, every line numbered on its side and
// marked by class as context, removed, added or changed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/diff/versiondiff.h"

// Lines of context shown before and after each hunk.
constexpr uint32_t kDiffContext = 3;

// A hunk and the unchanged lines around it (decoded, with their line ends):
// Before ends where the hunk starts on both sides, After starts where it
// ends.
struct HunkInContext {
  const VersionHunk* Hunk = nullptr;
  std::vector<std::string> Before;
  std::vector<std::string> After;
};

// The table of the hunks, side by side (old on the left) or unified. Each
// hunk is a <tbody class="hunk"> with data-a and data-b, the numbers vldiff
// gives it, and a heading row in vldiff's words.
std::string DiffTableSideBySide(const std::vector<HunkInContext>& hunks);
std::string DiffTableUnified(const std::vector<HunkInContext>& hunks);

// A stored line as it is shown: its line end dropped, code page 437 as
// escaped UTF-8.
std::string DiffLineHtml(const std::string& line);
