// Timing of the difference engine on generated C-like texts: lists of
// 1,000, 20,000 and 65,000 lines with 10-20 % repeated lines, the same with
// every other line blank, each against a copy with a few dozen scattered
// edits, and the two hardest comparisons: two unrelated half-blank texts,
// and two unrelated texts whose lines are each one of 100 distinct lines.
// Prints the engine time for stretches along the diagonal (as vldiff feeds
// it), for the per-line entry points and, where the pairs are few enough,
// for feeding every equal pair. Not a test.
//
// Usage: diffngin_bench [--write DIR] [--only CASE] [--all-pairs 1]
//   --write DIR   also writes each pair of texts to DIR (for other tools)
//   --only CASE   runs that case alone
//   --all-pairs 1 feeds every pair even where there are more than 200 M
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "diffngin.h"

namespace {

using Text = std::vector<std::string>;

const char* const kCommon[] = {"{", "}", "    }", "        break;", "    return 0;", "#endif",
                               "    else", "        }", "    {", "/*", " */"};

std::string UniqueLine(std::mt19937& rng, int n) {
  static const char* const kForms[] = {"    x%d = y%d + %d;", "    if (p%d->len > %d) q%d();",
                                       "static int f%d(int a%d, char* s%d);", "    // step %d of %d, %d",
                                       "        total%d += buf[%d] * %d;"};
  char line[96];
  snprintf(line, sizeof line, kForms[rng() % 5], n, static_cast<int>(rng() % 1000), n % 97);
  return line;
}

Text Generate(std::mt19937& rng, int lines, bool halfBlank, int* serial, bool table = false) {
  Text t;
  while (static_cast<int>(t.size()) < lines) {
    if (table) {
      t.push_back("row " + std::to_string(rng() % 100) + " of the table");
      continue;
    }
    if (halfBlank && t.size() % 2 == 1) {
      t.push_back("");
      continue;
    }
    if (rng() % 100 < 15) t.push_back(kCommon[rng() % (sizeof kCommon / sizeof *kCommon)]);
    else t.push_back(UniqueLine(rng, (*serial)++));
  }
  return t;
}

Text Edit(std::mt19937& rng, const Text& src, int edits, int* serial) {
  Text t = src;
  for (int e = 0; e < edits; ++e) {
    size_t at = rng() % t.size();
    int len = 1 + rng() % 5;
    switch (rng() % 3) {
      case 0:
        for (int q = 0; q < len; ++q) t.insert(t.begin() + at, UniqueLine(rng, (*serial)++));
        break;
      case 1:
        t.erase(t.begin() + at, t.begin() + std::min(t.size(), at + len));
        break;
      default:
        t[at] = UniqueLine(rng, (*serial)++);
    }
  }
  if (t.size() > 65535) t.resize(65535);
  return t;
}

struct Lists {
  std::vector<uint32_t> idA;                   // line of A -> id
  std::vector<std::vector<uint16_t>> posB;     // id -> positions in B
  std::vector<uint32_t> idB;                   // line of B -> id
  std::vector<uint16_t> all;                   // every id's positions, one after another
  std::vector<uint32_t> from;                  // id -> where its positions begin in all
  uint64_t pairs = 0;
};

Lists Index(const Text& a, const Text& b) {
  Lists l;
  std::unordered_map<std::string, uint32_t> ids;
  auto id = [&](const std::string& s) {
    auto it = ids.emplace(s, static_cast<uint32_t>(ids.size())).first;
    return it->second;
  };
  std::vector<uint32_t> idB;
  for (const auto& s : b) idB.push_back(id(s));
  for (const auto& s : a) l.idA.push_back(id(s));
  l.posB.resize(ids.size());
  for (size_t j = 0; j < idB.size(); ++j) l.posB[idB[j]].push_back(static_cast<uint16_t>(j));
  for (uint32_t x : l.idA) l.pairs += l.posB[x].size();
  for (const auto& p : l.posB) {
    l.from.push_back(static_cast<uint32_t>(l.all.size()));
    l.all.insert(l.all.end(), p.begin(), p.end());
  }
  l.idB = idB;
  return l;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Result {
  double seconds;
  bool ok;
  unsigned runs, matched, nodes;
};

enum class Feed { kRows, kNamedLines, kLines, kPairs };

// As vldiff feeds the engine: stretches of lines that match along the
// diagonal where the newest run goes on by DiffAddRows, other lines by
// named line.
bool FeedRows(const Lists& l) {
  const size_t n = l.idB.size();
  std::vector<uint32_t> runs(256);
  for (size_t i = 0; i < l.idA.size();) {
    uint32_t x = l.idA[i];
    const auto& js = l.posB[x];
    if (js.empty()) {
      ++i;
      continue;
    }
    uint32_t j = DiffNextOnRun();
    if (j < n && l.idB[j] == x) {
      uint32_t k = 0;
      while (k < 256 && i + k < l.idA.size() && j + k < n && l.idA[i + k] == l.idB[j + k]) {
        uint32_t y = l.idA[i + k];
        runs[k] = l.posB[y].size() == 1 ? 0 : l.from[y] | static_cast<uint32_t>(l.posB[y].size()) << 16;
        ++k;
      }
      if (!DiffAddRows(static_cast<uint16_t>(i), static_cast<uint16_t>(j), k, runs.data(), l.all.data()))
        return false;
      i += k;
      continue;
    }
    if (!DiffAddLine(static_cast<uint16_t>(i), l.from[x], js.data(), js.size())) return false;
    ++i;
  }
  return true;
}

Result Run(const Lists& l, Feed feed) {
  auto t0 = std::chrono::steady_clock::now();
  bool ok = true;
  DiffInit();
  if (feed == Feed::kRows) ok = FeedRows(l);
  for (size_t i = 0; i < l.idA.size() && ok && feed != Feed::kRows; ++i) {
    const auto& js = l.posB[l.idA[i]];
    if (feed == Feed::kNamedLines) {
      ok = DiffAddLine(static_cast<uint16_t>(i), l.idA[i], js.data(), js.size()) == 1;
    } else if (feed == Feed::kLines) {
      ok = DiffAddLine(static_cast<uint16_t>(i), js.data(), js.size()) == 1;
    } else {
      for (uint16_t j : js)
        if (!DiffAddMatch(static_cast<uint16_t>(i), j)) {
          ok = false;
          break;
        }
    }
  }
  Result r{0, ok, 0, 0, 0};
  if (ok) {
    DiffSelect();
    uint16_t i, j, len;
    while (DiffNextRun(&i, &j, &len)) {
      ++r.runs;
      r.matched += len;
    }
  }
  r.seconds = Seconds(t0);
  r.nodes = static_cast<unsigned>(DiffNodesPreorder().size());
  DiffFree();
  return r;
}

void WriteText(const std::string& path, const Text& t) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return;
  for (const auto& s : t) fprintf(f, "%s\n", s.c_str());
  fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = nullptr;
  const char* only = nullptr;
  bool allPairs = false;
  for (int k = 1; k + 1 < argc; k += 2) {
    if (strcmp(argv[k], "--write") == 0) dir = argv[k + 1];
    if (strcmp(argv[k], "--only") == 0) only = argv[k + 1];
    if (strcmp(argv[k], "--all-pairs") == 0) allPairs = true;
  }
  struct Case {
    const char* name;
    int lines;
    bool halfBlank;
    bool unrelated;
    bool table;
  } cases[] = {
      {"1000", 1000, false, false, false},
      {"20000", 20000, false, false, false},
      {"65000", 65000, false, false, false},
      {"20000-half-blank", 20000, true, false, false},
      {"65000-half-blank", 65000, true, false, false},
      {"65000-unrelated-half-blank", 65000, true, true, false},
      {"65000-unrelated-100-lines", 65000, false, true, true},
  };
  printf("%-28s %6s %11s %7s %6s %10s %13s %10s %10s\n", "case", "lines", "equal pairs", "nodes",
         "common", "by rows", "by named line", "by line", "by pair");
  for (const auto& c : cases) {
    if (only && strcmp(only, c.name) != 0) continue;
    std::mt19937 rng(12345 + c.lines);
    int serial = 0;
    Text a = Generate(rng, c.lines, c.halfBlank, &serial, c.table);
    Text b = c.unrelated ? Generate(rng, c.lines, c.halfBlank, &serial, c.table)
                         : Edit(rng, a, 40, &serial);
    if (dir) {
      WriteText(std::string(dir) + "/" + c.name + ".a", a);
      WriteText(std::string(dir) + "/" + c.name + ".b", b);
    }
    Lists l = Index(a, b);
    // Best of five, to keep start-up effects out.
    auto best = [&](Feed feed) {
      Result b{1e9, true, 0, 0, 0};
      for (int rep = 0; rep < 5; ++rep) {
        Result r = Run(l, feed);
        if (r.seconds < b.seconds) b = r;
      }
      return b;
    };
    Result rows = best(Feed::kRows);
    Result named = best(Feed::kNamedLines);
    Result lines = best(Feed::kLines);
    char pairTime[32] = "-";
    if (allPairs || l.pairs <= 200000000ull) {
      Result p = Run(l, Feed::kPairs);
      snprintf(pairTime, sizeof pairTime, "%.2f ms", p.seconds * 1e3);
      if (p.ok != named.ok || p.matched != named.matched) snprintf(pairTime, sizeof pairTime, "MISMATCH");
    }
    if (lines.ok != named.ok || lines.matched != named.matched) printf("MISMATCH by line\n");
    if (rows.ok != named.ok || rows.matched != named.matched) printf("MISMATCH by rows\n");
    char common[32];
    if (named.ok) snprintf(common, sizeof common, "%u", named.matched);
    else snprintf(common, sizeof common, "failed");
    printf("%-28s %6d %11llu %7u %6s %7.2f ms %10.2f ms %7.2f ms %10s\n", c.name, c.lines,
           static_cast<unsigned long long>(l.pairs), named.nodes, common, rows.seconds * 1e3,
           named.seconds * 1e3, lines.seconds * 1e3, pairTime);
  }
  return 0;
}
