// The chain between two address lists: the engine's chain as the difference
// tool takes it, and counts of added and removed lines that agree with it
// whatever the lists start and end with.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/diff/diffngin.h"
#include "tools/log/chain.h"

namespace {

// Letters stand for line addresses; equal letters for one stored line.
std::vector<uint32_t> Lines(const std::string& letters) {
  std::vector<uint32_t> out;
  for (char c : letters) out.push_back(uint32_t(1000 + c));
  return out;
}

std::string Runs(const std::vector<ChainRun>& runs) {
  std::string out;
  for (const ChainRun& r : runs) {
    out += "(" + std::to_string(r.A) + "," + std::to_string(r.B) + "," + std::to_string(r.Length) + ")";
  }
  return out;
}

TEST(Chain, ChainOfKnownPairs) {
  struct Case {
    const char* a;
    const char* b;
    const char* runs;
  } cases[] = {
      {"abc", "abc", "(0,0,3)"},
      {"abcd", "abxd", "(0,0,2)(3,3,1)"},
      {"aaa", "aa", "(0,0,2)"},
      {"xabcx", "abc", "(1,0,3)"},
      {"ab", "ba", "(1,0,1)"},
      {"abc", "xyz", ""},
      {"", "abc", ""},
      {"abc", "", ""},
  };
  for (const Case& c : cases) {
    std::vector<ChainRun> runs;
    ASSERT_EQ(ChainBetween(Lines(c.a), Lines(c.b), &runs), 0) << c.a << " " << c.b;
    EXPECT_EQ(Runs(runs), c.runs) << c.a << " " << c.b;
  }
}

// The counts, taken with the common start and end set aside, equal those of
// the engine's chain over the whole lists.
TEST(Chain, CountsAgreeWithTheWholeChain) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; round++) {
    std::string a, b;
    int alphabet = 2 + round % 6;
    for (int n = int(rng() % 40); n > 0; n--) a += char('a' + rng() % alphabet);
    b = a;
    for (int edits = int(rng() % 5); edits > 0; edits--) {
      size_t at = b.empty() ? 0 : rng() % b.size();
      if (rng() % 2 && !b.empty()) {
        b.erase(at, 1 + rng() % 3);
      } else {
        b.insert(at, std::string(1 + rng() % 3, char('a' + rng() % alphabet)));
      }
    }
    std::vector<ChainRun> runs;
    ASSERT_EQ(ChainBetween(Lines(a), Lines(b), &runs), 0);
    uint32_t common = 0;
    for (const ChainRun& r : runs) common += r.Length;
    uint32_t added = 0, removed = 0;
    ASSERT_EQ(CountChanges(Lines(a), Lines(b), &added, &removed), 0);
    EXPECT_EQ(added, b.size() - common) << a << " -> " << b;
    EXPECT_EQ(removed, a.size() - common) << a << " -> " << b;
  }
}

// The chain is the one the engine selects when it is given every pair one
// by one, in order of i and then j: the plainest feeding there is.
TEST(Chain, ChainIsTheEnginesForEveryPair) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; round++) {
    std::string a, b;
    int alphabet = 2 + round % 9;
    for (int n = int(rng() % 60); n > 0; n--) a += char('a' + rng() % alphabet);
    for (int n = int(rng() % 60); n > 0; n--) b += char('a' + rng() % alphabet);
    if (round % 2) b = a.substr(0, a.size() / 2) + b.substr(0, 5) + a.substr(a.size() / 2);
    DiffInit();
    for (size_t i = 0; i < a.size(); i++) {
      for (size_t j = 0; j < b.size(); j++) {
        if (a[i] == b[j]) {
          ASSERT_EQ(DiffAddMatch(uint16_t(i), uint16_t(j)), 1);
        }
      }
    }
    DiffSelect();
    std::vector<ChainRun> want;
    uint16_t i = 0, j = 0, len = 0;
    while (DiffNextRun(&i, &j, &len)) want.push_back(ChainRun{i, j, len});
    DiffFree();
    std::vector<ChainRun> runs;
    ASSERT_EQ(ChainBetween(Lines(a), Lines(b), &runs), 0);
    EXPECT_EQ(Runs(runs), Runs(want)) << a << " / " << b;
  }
}

}  // namespace
