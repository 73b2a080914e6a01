// What the rewriting fuzz targets (deletion and labels) share: taking the
// input apart and staging it, reading the staged file's revisions, and the
// checks after each rewrite of an arbitrary file:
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

// Takes a rewriting target's input apart: the last byte is the target's
// choice, the bytes before it the version control file, whose checksums are
// made right first (FuzzFixChecksums) when the choice has bit 7 set; the
// file is then staged (RewriteStage). False for an empty input: nothing is
// staged and the target has nothing to do.
bool RewriteTakeInput(const uint8_t* data, size_t size, uint8_t* choice);

// Revisions of the staged file's version entries in file order, as far as
// they read soundly, at most `most` of them.
std::vector<uint16_t> RewriteRevisions(size_t most);

// Checks the outcome of a rewrite that returned rc. On success from a sound
// input fills *before and *after (loaded archives) and returns true so the
// target can check its own change; otherwise returns false.
bool RewriteCheck(uint16_t rc, FixtureArchive* before, FixtureArchive* after);

// Stored lines of revision in a, or an empty list with found false.
std::vector<std::string> RewriteLines(const FixtureArchive& a, uint16_t revision);
