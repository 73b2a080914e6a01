// Shared by the end-to-end tests of vllog, vlcat and vlexport: archives
// built by the fixture builder in a temporary directory, the real programs
// run there (TZ=UTC, no VLUSERNAME), the histories most tests use, and
// damage done to an archive file.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture/fixture.h"
#include "tests/support/runprog.h"

// A version with the given parent (0: none), lines and comment, dated rev
// days after 1 January 1980 00:00 UTC.
FixtureVersion HistVersion(uint16_t rev, uint16_t parent, std::vector<std::string> lines,
                           std::string comment = "", std::string branch = "");

// The history most tests use: locking in use, a description and comments
// with bytes above 127 and CR LF, labels (one naming no stored version),
// a branch FIX forked from revision 1, a lock on revision 3 and keywords:
//   1        a b c                 REL1
//   2 <- 1   a B c
//   3 <- 1   a b c d   FIX, JOHN   BETA
//   4 <- 2   a B $Revision:$
//   5 <- 3   a b d     FIX
FixtureSpec ForkedHistory();

// An archive with r1 ("base") and versions 2..n ("line N"), each a child
// of parent(rev): forks as wide or chains as long as a test needs.
FixtureSpec ForkOf(uint16_t n, uint16_t (*parent)(uint16_t));

// A change to an archive's bytes, given its records as FixtureLoad reads
// them.
typedef void (*ArchiveDamage)(std::string* bytes, const FixtureArchive& a);
// Loads the archive file at path, applies damage to its bytes and writes
// them back. Returns FixtureLoad's error (nothing is changed then) or 0.
uint16_t DamageArchive(const std::string& path, ArchiveDamage damage);

class HistoryTest : public ::testing::Test {
 protected:
  // Writes the archive of source file name into VLVCS (or dir).
  void Archive(const FixtureSpec& spec, const std::string& name = "FOO.C",
               const std::string& dir = "VLVCS");
  // Host path of the archive of name in dir, by the naming rule.
  std::string VcfFile(const std::string& name, const std::string& dir = "VLVCS") const;
  // How Run runs a program: in dir, TZ=UTC, no VLUSERNAME.
  RunOptions Options() const;
  // The same with the test shim at shim preloaded (tests/support).
  RunOptions Preloading(const char* shim) const;
  RunResult Run(const char* program, const std::vector<std::string>& args) const;
  // The same with the shell command rewrite run at the program's second
  // open of a path that holds match (tests/support/openshim.cpp).
  RunResult RunRewritingAtSecondOpen(const char* program, const std::vector<std::string>& args,
                                     const std::string& match, const std::string& rewrite) const;
  void Expect(const char* program, const std::vector<std::string>& args, const std::string& out,
              const std::string& err, int exitCode, const std::string& what) const;
  TempDir dir_;
};
