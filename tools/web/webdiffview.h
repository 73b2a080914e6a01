// The tables of the diff page: the hunks of two versions with their lines
// of context, side by side or unified, every line numbered on its side and
// marked by class as context, removed, added or changed.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tools/diff/versiondiff.h"

// The table of the hunks appended to *html, side by side (old on the left)
// or unified. Each hunk is a <tbody class="hunk"> with data-a and data-b,
// the numbers vldiff gives it, and a heading row in vldiff's words.
void DiffTableSideBySide(const std::vector<VersionHunk>& hunks, std::string* html);
void DiffTableUnified(const std::vector<VersionHunk>& hunks, std::string* html);

// A stored line as it is shown, appended to *html: its line end dropped,
// code page 437 as escaped UTF-8 (HtmlText).
void AppendDiffLine(std::string_view line, std::string* html);
