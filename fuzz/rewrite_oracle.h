// What the rewriting fuzz targets (deletion and labels) check after each
// rewrite of an arbitrary file:
//   - on failure the version control file holds exactly the input, and no
//     work file is left behind (except after 700 and 701, where the swap
//     keeps it by design);
//   - on success from a sound input (every invariant of the format holds),
//     the result is sound as well and every version that stays reads the
//     same lines;
//   - on success from an unsound input that every reader can still read
//     (FixtureLoad), the result can still be read: a rewrite may keep a
//     fault it was not asked to mend, but never makes the file worse.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixture/fixture.h"

// The name the targets give the version control file, and the copy of the
// input kept for comparison.
extern const char kRewritePath[];
extern const char kRewriteInput[];

// Writes the input under both names and drops old work and temporary files.
void RewriteStage(const uint8_t* data, size_t size);

// Checks the outcome of a rewrite that returned rc. On success from a sound
// input fills *before and *after (loaded archives) and returns true so the
// target can check its own change; otherwise returns false.
bool RewriteCheck(uint16_t rc, FixtureArchive* before, FixtureArchive* after);

// Stored lines of revision in a, or an empty list with found false.
std::vector<std::string> RewriteLines(const FixtureArchive& a, uint16_t revision);
