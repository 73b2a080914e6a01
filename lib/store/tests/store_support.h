// Shared helpers of the store tests: a temporary directory per test, DOS
// paths inside it, and raw byte access to the files written there.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture/fixture.h"
#include "tests/support/runprog.h"

class StoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  // A path in the temporary directory, separated by backslashes.
  std::string Path(const std::string& name) const { return dir.path() + "\\" + name; }
  std::string Host(const std::string& name) const { return dir.file(name); }
  std::string Bytes(const std::string& name) const { return ReadFileBytes(Host(name)); }
  void Put(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(Host(name), bytes);
  }
};

// A small text archive: three versions, two labels, a description, a shared
// table, a repeated line.
FixtureSpec SampleSpec();

// Raw header bytes with the checksum recomputed after a change.
void ResealHeader(std::string* file);

std::string Str(const std::vector<int>& bytes);
