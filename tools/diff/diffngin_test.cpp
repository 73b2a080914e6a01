// Tests of the difference engine: the pinned small cases (runs and tree
// shapes), the node limit, back-to-back comparisons, the diagnostic listing,
// and a differential test against the reference engine that walks the tree
// for every pair, over thousands of random list pairs.
#include "diffngin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_literal_engine.h"

namespace {

using Seq = std::vector<int>;

Seq Letters(const std::string& s) { return Seq(s.begin(), s.end()); }

std::string Show(const std::vector<DiffNodeInfo>& nodes) {
  std::ostringstream o;
  for (const auto& n : nodes) o << "(" << n.a << "," << n.b << "," << n.length << " d" << n.depth << ")";
  return o.str();
}
std::string Show(const std::vector<LiteralRun>& runs) {
  std::ostringstream o;
  for (const auto& r : runs) o << "(" << r.i << "," << r.j << "," << r.length << ")";
  return o.str();
}

struct Outcome {
  std::vector<DiffNodeInfo> nodes;
  std::vector<LiteralRun> runs;
  bool ok = true;
};

// Positions in B of each symbol, ascending.
std::vector<std::vector<uint16_t>> PositionsOf(const Seq& a, const Seq& b) {
  std::vector<std::vector<uint16_t>> pos(a.size());
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j)
      if (a[i] == b[j]) pos[i].push_back(static_cast<uint16_t>(j));
  return pos;
}

// How the pairs reach the engine: one by one, by line of A, by named line
// with every line taking the frequent-line path, by named line with the
// usual threshold for that path, stretches of rows with a single pair each
// on one diagonal at once and the other rows by named line, or stretches
// of rows along a diagonal whatever their lines (DiffAddRows).
enum class Feed { kPairs, kLines, kNamedLines, kNamedLinesUsual, kDiagonals, kRows };
const Feed kFeeds[] = {Feed::kPairs,           Feed::kLines,     Feed::kNamedLines,
                       Feed::kNamedLinesUsual, Feed::kDiagonals, Feed::kRows};

const char* Name(Feed f) {
  switch (f) {
    case Feed::kPairs: return " by pair";
    case Feed::kLines: return " by line";
    case Feed::kNamedLines: return " by named line";
    case Feed::kNamedLinesUsual: return " by named line, usual threshold";
    case Feed::kDiagonals: return " by diagonal";
    default: return " by rows along a diagonal";
  }
}

std::vector<LiteralRun> ReadRuns() {
  std::vector<LiteralRun> runs;
  LiteralRun r;
  while (DiffNextRun(&r.i, &r.j, &r.length)) runs.push_back(r);
  return runs;
}

// One comparison on the engine; the tree is read before and the runs after
// DiffSelect, and the engine is released at the end.
// Rows fed as stretches along a diagonal (DiffAddRows): each line's
// positions in one array, the line named by where its own begin; the
// diagonal is where the newest run goes on when the row's line is there,
// else one of the line's positions. Lines that B holds once are passed
// either way.
void FeedRows(const Seq& a, const std::vector<std::vector<uint16_t>>& pos, Outcome* out) {
  std::vector<uint16_t> all;
  std::vector<uint32_t> from(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    size_t first = std::find(a.begin(), a.end(), a[i]) - a.begin();
    if (first < i) {
      from[i] = from[first];
      continue;
    }
    from[i] = static_cast<uint32_t>(all.size());
    all.insert(all.end(), pos[i].begin(), pos[i].end());
  }
  auto holds = [&](size_t row, uint32_t p) {
    return std::binary_search(pos[row].begin(), pos[row].end(), static_cast<uint16_t>(p)) && p < 65536;
  };
  for (size_t i = 0; i < a.size();) {
    if (pos[i].empty()) {
      ++i;
      continue;
    }
    uint32_t j = DiffNextOnRun();
    if (!holds(i, j)) j = pos[i][pos[i].size() / 2];
    // Now and then a row goes along whose line is not on the diagonal: for
    // a line with its positions given, the diagonal is only a guess.
    std::vector<uint32_t> runs;
    for (size_t r = i; r < a.size() && runs.size() < 40 && !pos[r].empty(); ++r) {
      bool on = holds(r, j + (r - i));
      if (!on && (r * 7 + i) % 5 != 0) break;
      uint32_t n = static_cast<uint32_t>(pos[r].size());
      runs.push_back(on && n == 1 && r % 3 != 0 ? 0 : from[r] | n << 16);
    }
    if (!DiffAddRows(static_cast<uint16_t>(i), static_cast<uint16_t>(j), static_cast<uint32_t>(runs.size()),
                     runs.data(), all.data())) {
      out->ok = false;
    }
    i += runs.size();
  }
}

// k rows from i along the diagonal from j, each a line that B holds once:
// DiffAddRows with every run 0.
int AddDiagonal(uint16_t i, uint16_t j, uint32_t k) {
  std::vector<uint32_t> runs(k, 0);
  return DiffAddRows(i, j, k, runs.data(), nullptr);
}

Outcome RunEngine(const Seq& a, const Seq& b, Feed feed) {
  Outcome out;
  DiffInit();
  auto pos = PositionsOf(a, b);
  if (feed == Feed::kRows) FeedRows(a, pos, &out);
  for (size_t i = 0; i < a.size() && feed != Feed::kRows; ++i) {
    if (feed == Feed::kDiagonals && pos[i].size() == 1) {
      size_t k = 1;
      while (i + k < a.size() && pos[i + k].size() == 1 && pos[i + k][0] == pos[i][0] + k) ++k;
      uint16_t j = pos[i][0];
      if (!AddDiagonal(static_cast<uint16_t>(i), j, static_cast<uint32_t>(k))) out.ok = false;
      i += k - 1;
    } else if (feed == Feed::kLines) {
      if (!DiffAddLine(static_cast<uint16_t>(i), pos[i].data(), pos[i].size())) out.ok = false;
    } else if (feed == Feed::kNamedLines || feed == Feed::kNamedLinesUsual ||
               feed == Feed::kDiagonals) {
      DiffSetFrequentLineThreshold(feed == Feed::kNamedLines ? 1 : 0);
      uint32_t line = static_cast<uint32_t>(a[i]);
      if (!DiffAddLine(static_cast<uint16_t>(i), line, pos[i].data(), pos[i].size())) out.ok = false;
      DiffSetFrequentLineThreshold(0);
    } else {
      for (uint16_t j : pos[i])
        if (!DiffAddMatch(static_cast<uint16_t>(i), j)) out.ok = false;
    }
  }
  out.nodes = DiffNodesPreorder();
  DiffSelect();
  out.runs = ReadRuns();
  DiffFree();
  return out;
}

Outcome RunLiteral(const Seq& a, const Seq& b, uint32_t limit = 0xFFFFFFFFu) {
  Outcome out;
  LiteralEngine lit;
  lit.SetNodeLimit(limit);
  lit.Init();
  auto pos = PositionsOf(a, b);
  for (size_t i = 0; i < a.size(); ++i)
    for (uint16_t j : pos[i])
      if (!lit.AddMatch(static_cast<uint16_t>(i), j)) out.ok = false;
  out.nodes = lit.Preorder();
  out.runs = lit.Runs();
  lit.Free();
  return out;
}

struct PinnedCase {
  const char* a;
  const char* b;
  std::vector<DiffNodeInfo> nodes;
  std::vector<LiteralRun> runs;
};

const PinnedCase kPinned[] = {
    {"abc", "abc", {{1, 1, 3, 1}}, {{0, 0, 3}}},
    {"abcd", "abxd", {{1, 1, 2, 1}, {4, 4, 1, 2}}, {{0, 0, 2}, {3, 3, 1}}},
    {"aaa", "aa", {{1, 1, 2, 1}}, {{0, 0, 2}}},
    {"xabcx", "abc", {{2, 1, 3, 1}}, {{1, 0, 3}}},
    {"ab", "ba", {{2, 1, 1, 1}, {1, 2, 1, 1}}, {{1, 0, 1}}},
    {"abc", "xyz", {}, {}},
    {"", "abc", {}, {}},
    {"abc", "", {}, {}},
    {"", "", {}, {}},
};

TEST(DiffEngine, PinnedCasesGiveTheseRunsAndTrees) {
  for (const auto& c : kPinned) {
    for (Feed feed : kFeeds) {
      SCOPED_TRACE(std::string(c.a) + " / " + c.b + Name(feed));
      Outcome got = RunEngine(Letters(c.a), Letters(c.b), feed);
      EXPECT_TRUE(got.ok);
      EXPECT_EQ(Show(got.nodes), Show(c.nodes));
      EXPECT_EQ(Show(got.runs), Show(c.runs));
    }
    Outcome lit = RunLiteral(Letters(c.a), Letters(c.b));
    EXPECT_EQ(Show(lit.nodes), Show(c.nodes)) << "reference engine, " << c.a << " / " << c.b;
    EXPECT_EQ(Show(lit.runs), Show(c.runs)) << "reference engine, " << c.a << " / " << c.b;
  }
}

TEST(DiffEngine, NoCommonLineEndsTheChainAtOnce) {
  DiffInit();
  ASSERT_EQ(DiffAddMatch(0, 0), 1);  // then a fresh comparison without it
  DiffInit();
  DiffSelect();
  uint16_t i = 7, j = 7, len = 7;
  EXPECT_EQ(DiffNextRun(&i, &j, &len), 0);
  EXPECT_EQ(i, 7);
  DiffFree();
}

TEST(DiffEngine, SecondComparisonStartsAfresh) {
  // The first comparison leaves a tree and a best length for line 2 of A;
  // the second must not see either, with or without DiffFree in between.
  for (bool freeBetween : {true, false}) {
    SCOPED_TRACE(freeBetween ? "with DiffFree" : "DiffInit only");
    DiffInit();
    ASSERT_EQ(DiffAddMatch(0, 0), 1);
    ASSERT_EQ(DiffAddMatch(1, 1), 1);
    ASSERT_EQ(DiffAddMatch(1, 2), 1);
    DiffSelect();
    ReadRuns();
    if (freeBetween) DiffFree();
    DiffInit();
    ASSERT_EQ(DiffAddMatch(1, 0), 1);  // A = x b, B = b a: one run (1, 0, 1)
    EXPECT_EQ(Show(DiffNodesPreorder()), "(2,1,1 d1)");
    DiffSelect();
    EXPECT_EQ(Show(ReadRuns()), "(1,0,1)");
    DiffFree();
    EXPECT_TRUE(DiffNodesPreorder().empty());
  }
}

TEST(DiffEngine, NodeLimitReturnsZeroAndKeepsTheTree) {
  uint32_t saved = DiffNodeLimit();
  DiffSetNodeLimit(1);
  DiffInit();
  EXPECT_EQ(DiffAddMatch(0, 1), 1);  // A = a b, B = b a
  EXPECT_EQ(DiffAddMatch(1, 0), 0);  // a second node is needed
  EXPECT_EQ(Show(DiffNodesPreorder()), "(1,2,1 d1)");
  DiffSelect();
  EXPECT_EQ(Show(ReadRuns()), "(0,1,1)");
  DiffFree();
  // Lengthening a run needs no node: A = B = a b c under a limit of 1.
  DiffInit();
  EXPECT_EQ(DiffAddMatch(0, 0), 1);
  EXPECT_EQ(DiffAddMatch(1, 1), 1);
  uint16_t js[] = {2};
  EXPECT_EQ(DiffAddLine(2, js, 1), 1);
  EXPECT_EQ(Show(DiffNodesPreorder()), "(1,1,3 d1)");
  DiffFree();
  DiffSetNodeLimit(saved);
}

TEST(DiffEngine, NodeLimitMatchesTheReferenceWhenFeedingGoesOn) {
  // Feeding on after failures must still follow the reference engine,
  // whose best length of the row counts the failed node.
  std::mt19937 rng(7);
  uint32_t saved = DiffNodeLimit();
  for (int round = 0; round < 300; ++round) {
    int n = 5 + rng() % 60, m = 5 + rng() % 60, k = 2 + rng() % 4;
    uint32_t limit = 1 + rng() % 12;
    Seq a(n), b(m);
    for (int& x : a) x = rng() % k;
    for (int& x : b) x = rng() % k;
    DiffSetNodeLimit(limit);
    for (Feed feed : kFeeds) {
      Outcome got = RunEngine(a, b, feed);
      Outcome lit = RunLiteral(a, b, limit);
      ASSERT_EQ(Show(got.nodes), Show(lit.nodes)) << "round " << round;
      ASSERT_EQ(got.ok, lit.ok) << "round " << round;
      ASSERT_EQ(Show(got.runs), Show(lit.runs)) << "round " << round;
    }
  }
  DiffSetNodeLimit(saved);
}

TEST(DiffEngine, DiagonalStretchIsItsPairsOneByOne) {
  // The same as the pairs one by one, up to the last line number, which
  // neither takes; and where the newest run goes on.
  std::string byPair, byStretch;
  int pairsOk = 1;
  DiffInit();
  EXPECT_EQ(DiffNextOnRun(), 0xFFFFFFFFu);
  for (uint16_t q = 0; q < 3; ++q) pairsOk &= DiffAddMatch(q, q);
  for (uint32_t q = 0; q < 3; ++q)
    pairsOk &= DiffAddMatch(static_cast<uint16_t>(65533 + q), static_cast<uint16_t>(10 + q));
  byPair = Show(DiffNodesPreorder());
  DiffFree();
  DiffInit();
  EXPECT_EQ(AddDiagonal(0, 0, 3), 1);
  EXPECT_EQ(DiffNextOnRun(), 3u);
  EXPECT_EQ(AddDiagonal(65533, 10, 3), 0);
  byStretch = Show(DiffNodesPreorder());
  DiffFree();
  EXPECT_EQ(pairsOk, 0);
  EXPECT_EQ(byStretch, byPair);
  EXPECT_EQ(byStretch, "(1,1,3 d1)(65534,11,2 d2)");
}

TEST(DiffEngine, PairsOutOfOrderOrRepeatedAreIgnored) {
  DiffInit();
  EXPECT_EQ(DiffAddMatch(1, 1), 1);
  EXPECT_EQ(DiffAddMatch(1, 1), 1);  // repeated
  EXPECT_EQ(DiffAddMatch(1, 0), 1);  // j going back
  EXPECT_EQ(DiffAddMatch(0, 0), 1);  // i going back
  EXPECT_EQ(Show(DiffNodesPreorder()), "(2,2,1 d1)");
  EXPECT_EQ(DiffAddMatch(0xFFFF, 3), 0);  // beyond 16-bit line numbers
  EXPECT_EQ(DiffAddMatch(3, 0xFFFF), 0);
  DiffFree();
}

TEST(DiffEngine, DumpListsNodesDepthFirstWithTotals) {
  DiffInit();
  // A = a b c d, B = a b x d: (1,1,2) with child (4,4,1).
  Seq a = Letters("abcd"), b = Letters("abxd");
  auto pos = PositionsOf(a, b);
  for (size_t i = 0; i < a.size(); ++i)
    for (uint16_t j : pos[i]) DiffAddMatch(static_cast<uint16_t>(i), j);
  testing::internal::CaptureStdout();
  DiffDump();
  std::string out = testing::internal::GetCapturedStdout();
  DiffFree();
  std::smatch m;
  std::regex re("^(\\S+) (\\S+)  A1, B1 - 2\n(\\S+) (\\S+)  A4, B4 - 1\nTotal Nodes = 2 Total Matches = 3\n$");
  ASSERT_TRUE(std::regex_match(out, m, re)) << out;
  EXPECT_NE(m[1].str(), m[2].str());
  EXPECT_EQ(m[3].str(), m[2].str());  // the child's parent is the first node

  DiffInit();
  testing::internal::CaptureStdout();
  DiffDump();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Total Nodes = 0 Total Matches = 0\n");
  DiffFree();
}

// Random list pairs of several kinds. Symbol 0 plays the blank line.
Seq RandomSeq(std::mt19937& rng, int n, int alphabet) {
  Seq s(n);
  for (int& x : s) x = static_cast<int>(rng() % alphabet);
  return s;
}

Seq Edited(std::mt19937& rng, const Seq& s, int edits, int alphabet) {
  Seq t = s;
  for (int e = 0; e < edits; ++e) {
    int kind = rng() % 3;
    size_t at = t.empty() ? 0 : rng() % (t.size() + 1);
    int len = 1 + rng() % 4;
    if (kind == 0) {
      for (int q = 0; q < len; ++q) t.insert(t.begin() + std::min(at, t.size()), static_cast<int>(rng() % alphabet));
    } else if (kind == 1) {
      for (int q = 0; q < len && at < t.size(); ++q) t.erase(t.begin() + at);
    } else if (at < t.size()) {
      t[at] = static_cast<int>(rng() % alphabet);
    }
  }
  return t;
}

// Half blank lines, a few lines repeated, the rest unique.
Seq CodeLike(std::mt19937& rng, int n, int* nextId) {
  Seq s(n);
  for (int& x : s) {
    int r = rng() % 100;
    if (r < 50) x = 0;
    else if (r < 62) x = 1 + rng() % 6;
    else x = (*nextId)++;
  }
  return s;
}

Seq Runs(std::mt19937& rng, int n, int alphabet) {
  Seq s;
  while (static_cast<int>(s.size()) < n) {
    int sym = rng() % alphabet, len = 1 + rng() % 12;
    for (int q = 0; q < len && static_cast<int>(s.size()) < n; ++q) s.push_back(sym);
  }
  return s;
}

// Whether every node of part appears in whole in the same order, with the
// same run and depth: the tree less some whole subtrees.
bool IsPrunedFrom(const std::vector<DiffNodeInfo>& part, const std::vector<DiffNodeInfo>& whole) {
  size_t k = 0;
  for (const auto& n : part) {
    while (k < whole.size() && !(whole[k].a == n.a && whole[k].b == n.b &&
                                 whole[k].length == n.length && whole[k].depth == n.depth)) {
      ++k;
    }
    if (k == whole.size()) return false;
    ++k;
  }
  return true;
}

// The engine letting go of the nodes that can no longer matter after every
// row of A: the chain must stay the same, and the nodes still held are the
// reference tree less some of its subtrees.
Outcome RunCollecting(const Seq& a, const Seq& b, Feed feed) {
  DiffSetCollectThreshold(1);
  Outcome out = RunEngine(a, b, feed);
  DiffSetCollectThreshold(0);
  return out;
}

void ExpectSameAsReference(const Seq& a, const Seq& b, const std::string& what) {
  Outcome lit = RunLiteral(a, b);
  int lcs = LcsLength(a, b);
  int total = 0;
  for (const auto& r : lit.runs) total += r.length;
  ASSERT_EQ(total, lcs) << what << ": reference chain is not a longest one";
  for (Feed feed : kFeeds) {
    Outcome got = RunEngine(a, b, feed);
    ASSERT_TRUE(got.ok) << what;
    ASSERT_EQ(Show(got.nodes), Show(lit.nodes)) << what << Name(feed);
    ASSERT_EQ(Show(got.runs), Show(lit.runs)) << what << Name(feed);
    got = RunCollecting(a, b, feed);
    ASSERT_TRUE(got.ok) << what;
    ASSERT_TRUE(IsPrunedFrom(got.nodes, lit.nodes)) << what << Name(feed) << ", collecting\n"
                                                    << Show(got.nodes) << "\n" << Show(lit.nodes);
    ASSERT_EQ(Show(got.runs), Show(lit.runs)) << what << Name(feed) << ", collecting";
  }
}

TEST(DiffEngine, RandomListsMatchTheReferenceTreeAndChain) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 4000; ++round) {
    Seq a, b;
    int kind = round % 6;
    int nextId = 100;
    if (kind == 0) {  // tiny, small alphabets, empty sides included
      int k = 1 + rng() % 3;
      a = RandomSeq(rng, rng() % 12, k);
      b = RandomSeq(rng, rng() % 12, k);
    } else if (kind == 1) {
      int k = 2 + rng() % 8;
      a = RandomSeq(rng, rng() % 200, k);
      b = RandomSeq(rng, rng() % 200, k);
    } else if (kind == 2) {  // similar lists
      int k = 2 + rng() % 30;
      a = RandomSeq(rng, rng() % 300, k);
      b = Edited(rng, a, rng() % 12, k);
    } else if (kind == 3) {  // code-like with blanks
      a = CodeLike(rng, rng() % 300, &nextId);
      b = Edited(rng, a, rng() % 10, 8);
      if (rng() % 2) std::swap(a, b);
    } else if (kind == 4) {  // long runs and repeats
      int k = 1 + rng() % 4;
      a = Runs(rng, rng() % 150, k);
      b = rng() % 2 ? Runs(rng, rng() % 150, k) : Edited(rng, a, rng() % 6, k);
    } else {  // repeated blocks
      int k = 2 + rng() % 5;
      Seq block = RandomSeq(rng, 1 + rng() % 10, k);
      for (int r = rng() % 15; r >= 0; --r) a.insert(a.end(), block.begin(), block.end());
      b = Edited(rng, a, rng() % 8, k);
    }
    ExpectSameAsReference(a, b, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

// Every list over `alphabet` symbols of at most `maxLen` lines.
std::vector<Seq> AllLists(int alphabet, int maxLen) {
  std::vector<Seq> out{Seq{}};
  for (size_t from = 0; from < out.size(); ++from) {
    if (static_cast<int>(out[from].size()) == maxLen) continue;
    for (int sym = 0; sym < alphabet; ++sym) {
      Seq next = out[from];
      next.push_back(sym);
      out.push_back(next);
    }
  }
  return out;
}

TEST(DiffEngine, AllSmallListsMatchTheReferenceTreeAndChain) {
  const struct {
    int alphabet, maxLen;
  } kSpaces[] = {{2, 6}, {3, 4}};
  for (const auto& space : kSpaces) {
    std::vector<Seq> lists = AllLists(space.alphabet, space.maxLen);
    ASSERT_EQ(lists.size(), space.alphabet == 2 ? 127u : 121u);
    for (const Seq& a : lists) {
      for (const Seq& b : lists) {
        ExpectSameAsReference(a, b, "exhaustive");
        if (HasFatalFailure()) {
          ADD_FAILURE() << "A size " << a.size() << ", B size " << b.size();
          return;
        }
      }
    }
  }
}

// Lists made of very few distinct lines (a generated table, a data file):
// the tree grows large, and most of it can no longer matter. The lines
// come dozens to hundreds of times each; the frequent-line tables take
// part in the feeds that name the lines.
TEST(DiffEngine, FewDistinctLinesMatchTheReferenceTreeAndChain) {
  std::mt19937 rng(314);
  const struct {
    int alphabet, lines;
    bool related;
  } kCases[] = {{2, 350, false}, {3, 450, false}, {5, 500, false}, {10, 600, true},
                {3, 500, true},  {1, 400, false}};
  for (const auto& c : kCases) {
    Seq a = RandomSeq(rng, c.lines, c.alphabet);
    Seq b = c.related ? Edited(rng, a, 40, c.alphabet) : RandomSeq(rng, c.lines + 100, c.alphabet);
    ExpectSameAsReference(a, b, std::to_string(c.alphabet) + " distinct lines");
    if (HasFatalFailure()) return;
  }
}

// A text like source code: lines that B holds once (numbered upwards), a
// share of blank lines (symbol 0) and of a few lines that come again
// (symbols 1 to 6).
Seq SourceLike(std::mt19937& rng, int n, int blankPercent, int repeatPercent, int* nextId) {
  Seq s(n);
  for (int& x : s) {
    int r = rng() % 100;
    if (r < blankPercent) x = 0;
    else if (r < blankPercent + repeatPercent) x = 1 + rng() % 6;
    else x = (*nextId)++;
  }
  return s;
}

// Edits that keep most of a text: lines changed, inserted (new ones or
// lines that come again) and deleted, and blocks moved or copied elsewhere.
Seq EditedSource(std::mt19937& rng, const Seq& s, int edits, int* nextId) {
  Seq t = s;
  for (int e = 0; e < edits && !t.empty(); ++e) {
    size_t at = rng() % t.size();
    size_t len = 1 + rng() % 4;
    switch (rng() % 6) {
      case 0:
        t[at] = (*nextId)++;
        break;
      case 1:
        for (size_t q = 0; q < len; ++q) t.insert(t.begin() + at, (*nextId)++);
        break;
      case 2:
        for (size_t q = 0; q < len; ++q) t.insert(t.begin() + at, static_cast<int>(rng() % 7));
        break;
      case 3:
        t.erase(t.begin() + at, t.begin() + std::min(t.size(), at + len));
        break;
      default: {  // a block of up to 40 lines moved (case 4) or copied
        size_t n = std::min(t.size() - at, size_t{1} + rng() % 40);
        Seq block(t.begin() + at, t.begin() + at + n);
        bool move = rng() % 6 == 4;
        if (move) t.erase(t.begin() + at, t.begin() + at + n);
        size_t to = rng() % (t.size() + 1);
        t.insert(t.begin() + to, block.begin(), block.end());
      }
    }
  }
  return t;
}

// Texts shaped as real comparisons are: long stretches of lines that B
// holds once on one diagonal, broken by edits, by blank lines and lines that
// come again, by blocks moved ahead or back; long common beginnings and
// endings. The engine lengthens such stretches without its per-row
// bookkeeping, so every way one can end matters.
TEST(DiffEngine, ShapedListsMatchTheReferenceTreeAndChain) {
  std::mt19937 rng(4711);
  for (int round = 0; round < 360; ++round) {
    int nextId = 100;
    int n = 1 + rng() % (round % 4 == 0 ? 1500 : 400);
    int blank = round % 3 == 0 ? 0 : round % 3 == 1 ? 50 : static_cast<int>(rng() % 60);
    int repeat = static_cast<int>(rng() % 20);
    Seq a = SourceLike(rng, n, blank, repeat, &nextId);
    Seq b;
    switch (round % 5) {
      case 0: {  // a common beginning, then unrelated lines
        Seq tail = SourceLike(rng, 1 + rng() % 60, blank, repeat, &nextId);
        b = Seq(a.begin(), a.begin() + rng() % (a.size() + 1));
        b.insert(b.end(), tail.begin(), tail.end());
        break;
      }
      case 1: {  // unrelated lines, then a common ending
        b = SourceLike(rng, 1 + rng() % 60, blank, repeat, &nextId);
        b.insert(b.end(), a.begin() + rng() % (a.size() + 1), a.end());
        break;
      }
      default:
        b = EditedSource(rng, a, rng() % 12, &nextId);
    }
    if (rng() % 2) std::swap(a, b);
    ExpectSameAsReference(a, b, "shaped round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(DiffEngine, LargeListsMatchTheReferenceTreeAndChain) {
  std::mt19937 rng(99);
  for (int round = 0; round < 12; ++round) {
    Seq a, b;
    int nextId = 100;
    int n = 1200 + rng() % 800;  // code-like ones hold over 512 blank lines
    if (round % 3 == 0) {
      a = CodeLike(rng, n, &nextId);
      b = Edited(rng, a, 5 + rng() % 30, 8);
    } else if (round % 3 == 1) {
      int k = 20 + rng() % 200;
      a = RandomSeq(rng, n, k);
      b = Edited(rng, a, 5 + rng() % 40, k);
    } else {
      a = RandomSeq(rng, n / 2, 40);
      b = RandomSeq(rng, n / 2, 40);
    }
    ExpectSameAsReference(a, b, "large round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
