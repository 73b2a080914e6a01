// Concurrent vlcat /o runs into one directory, with real processes.
//
// Three loops check out A.C, B.C and C.C with /f into the same OUT again
// and again, each loop its own file, so every run's result is known: each
// run must succeed and leave its file holding exactly its version (never
// another run's bytes, never a cut copy), and at the end OUT holds the
// three files and nothing else, no temporary file of any run. A fourth
// part has three loops write the same X.C from three archive directories:
// a run succeeds or says 0105, and the file always holds one of the three
// versions whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixture/fixture.h"
#include "tests/stress/spawn.h"
#include "tests/stress/stressfiles.h"
#include "tests/support/runprog.h"

#ifdef VLCAT_PATH
namespace {

namespace fs = std::filesystem;

const int kRuns = 40;         // runs per loop
const int kLines = 4000;      // lines per version: a copy takes a while to write

// A single-version archive of source whose lines all name it.
FixtureSpec BigSpec(const std::string& source, const std::string& tag) {
  FixtureSpec s;
  s.SourceName = source;
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; i++) {
    lines.push_back(tag + " line " + std::to_string(i) + " of the version asked for\r\n");
  }
  s.Versions.push_back(StressVersion(1, lines));
  return s;
}

std::string Joined(const FixtureSpec& s) {
  std::string out;
  for (const std::string& l : s.Versions[0].Lines) out += l;
  return out;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class StressCat : public ::testing::Test {
 protected:
  void SetUp() override { opts_.cwd = dir_.path(); }
  TempDir dir_;
  SpawnOptions opts_;
  std::mutex mu_;
  std::vector<std::string> wrong_;
  void Wrong(const std::string& what) {
    std::lock_guard<std::mutex> lock(mu_);
    wrong_.push_back(what);
  }
};

TEST_F(StressCat, StressConcurrentCopiesIntoOneDirectory) {
  const std::vector<std::string> names{"A.C", "B.C", "C.C"};
  std::map<std::string, std::string> want;
  for (const std::string& n : names) {
    FixtureSpec s = BigSpec(n, n);
    ASSERT_TRUE(WriteArchive(dir_.path(), s));
    want[n] = Joined(s);
  }
  fs::create_directory(dir_.file("OUT"));
  std::vector<std::thread> loops;
  for (const std::string& n : names) {
    loops.emplace_back([&, n] {
      for (int i = 0; i < kRuns; i++) {
        SpawnResult r = Spawn(VLCAT_PATH, {"/oOUT", "/f", n}, opts_);
        std::string what = n + " run " + std::to_string(i);
        if (r.exitCode != 0 || !r.out.empty() || !r.err.empty()) {
          Wrong(what + ": " + Describe(r));
        } else if (ReadFileBytes(dir_.file("OUT/" + n)) != want[n]) {
          Wrong(what + ": exit 0 and another file than the version asked for");
        }
      }
    });
  }
  for (std::thread& t : loops) t.join();
  for (const std::string& w : wrong_) ADD_FAILURE() << w;
  EXPECT_EQ(Entries(dir_.file("OUT")), names);
}

TEST_F(StressCat, StressConcurrentCopiesOfOneName) {
  const std::vector<std::string> dirs{"V1", "V2", "V3"};
  std::vector<std::string> versions;
  for (const std::string& d : dirs) {
    FixtureSpec s = BigSpec("X.C", d);
    ASSERT_TRUE(WriteArchive(dir_.path(), s));
    fs::rename(dir_.file("VLVCS"), dir_.file(d));
    versions.push_back(Joined(s));
  }
  fs::create_directory(dir_.file("OUT"));
  std::vector<std::thread> loops;
  for (const std::string& d : dirs) {
    loops.emplace_back([&, d] {
      for (int i = 0; i < kRuns; i++) {
        SpawnResult r = Spawn(VLCAT_PATH, {"/oOUT", "/f", "/d" + d, "X.C"}, opts_);
        std::string what = d + " run " + std::to_string(i);
        bool refused = r.exitCode == 1 && r.err == "0105: Cannot create source file X.C\n";
        if (!refused && (r.exitCode != 0 || !r.out.empty() || !r.err.empty())) {
          Wrong(what + ": " + Describe(r));
          continue;
        }
        std::string got = ReadFileBytes(dir_.file("OUT/X.C"));
        if (std::find(versions.begin(), versions.end(), got) == versions.end()) {
          Wrong(what + ": X.C holds none of the versions whole (" + std::to_string(got.size()) +
                " bytes)");
        }
      }
    });
  }
  for (std::thread& t : loops) t.join();
  for (const std::string& w : wrong_) ADD_FAILURE() << w;
  EXPECT_EQ(Entries(dir_.file("OUT")), std::vector<std::string>{"X.C"});
}

}  // namespace
#endif  // VLCAT_PATH
