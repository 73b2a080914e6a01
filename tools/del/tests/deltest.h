// Shared helpers of the vldel tests: building archives in a temporary
// directory, running the program, and checking a file after a deletion
// against the file before it. Records are patched in place with the fixture
// library's patchers (fixturepatch.h).
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lib/store/vcf.h"
#include "tests/fixture/fixture.h"
#include "tests/fixture/fixturepatch.h"
#include "tests/support/runprog.h"

namespace deltest {

// A version with the parent rev - 1, a date and the given lines.
FixtureVersion Version(uint16_t rev, std::vector<std::string> lines, std::string comment = "",
                       std::string branch = "");

// Text lines "prefix0\r\n", "prefix1\r\n", ...
std::vector<std::string> Numbered(const std::string& prefix, int count);

// Writes spec as dir/VLVCS/<archive> (FOO.C_V when empty) and returns its
// host path.
std::string Build(const TempDir& dir, const FixtureSpec& spec, const std::string& archive = "");

// Loads a file whole; fails the test when it cannot.
FixtureArchive Load(const std::string& path);

// Runs vldel in dir with args and env added; standard input is not a
// terminal.
RunResult RunDel(const TempDir& dir, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {});

// Runs vlcheck in dir with args.
RunResult RunCheck(const TempDir& dir, const std::vector<std::string>& args);

// Checks everything a deletion of revision `removed` promises: the file is
// sound (checksums, counts, sizes, no gap); every use count equals the real
// number of uses and no unused line is stored; the versions are the old ones
// less the removed one, in order, with the removed version's children moved
// to its parent and all other fields unchanged; each remaining version
// reads back exactly the lines it had; the labels are the old ones less
// those of the removed revision, in order; the description is unchanged.
void ExpectDeleted(const FixtureArchive& before, const std::string& path, uint16_t removed);

// Replaces a read-only file's content.
void Overwrite(const std::string& path, const std::string& bytes);

bool Exists(const std::string& path);

}  // namespace deltest
