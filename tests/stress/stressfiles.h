// Archive helpers shared by the stress tests: building small archives in a
// temporary directory, reading one back whole, and checking that every
// version still retrieves its lines. Not thread-safe (the store keeps
// process-wide state): call only from the test's main thread.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixture/fixture.h"

// A version with the given revision, lines and comment.
FixtureVersion StressVersion(uint16_t rev, std::vector<std::string> lines,
                             std::string comment = "");

// Three versions of source, with the label REL1 on revision 1.
FixtureSpec StressSpec(const std::string& source);

// Host path of the archive of source (FOO.C -> dir/VLVCS/FOO.C_V).
std::string ArchivePath(const std::string& dir, const std::string& source);

// Writes the archive of spec into dir/VLVCS with the read-only attribute it
// has between rewrites. False on failure.
bool WriteArchive(const std::string& dir, const FixtureSpec& spec);

// Every problem found in the archive at path: FixtureVerify's list, then a
// different source name, different labels (revision and name, in file
// order) or a version that does not retrieve exactly the lines of spec
// (spec's versions whose revision is in revisions). Empty when sound.
std::vector<std::string> ArchiveProblems(const std::string& path, const FixtureSpec& spec,
                                         const std::vector<uint16_t>& revisions,
                                         const std::vector<std::pair<uint16_t, std::string>>& labels);

bool IsReadOnly(const std::string& path);
