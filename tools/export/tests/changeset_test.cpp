// Unit tests of the export's modules: changeset grouping and commit order
// on a table of histories, ref names, and the stream writer's dates and
// paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/export/changeset.h"
#include "tools/export/faststream.h"
#include "tools/export/refplan.h"

namespace {

// A version of file letter f ('A', 'B'...) written as "A1" in the results.
struct V {
  char file;
  uint16_t rev;
  uint32_t date;
  const char* comment;
  const char* branch;
  int parent;  // index in the case's list, -1 for none
};

// The commits in order, members in the order they joined: "A1,B1|A2".
std::string Commits(const Grouping& g) {
  std::string out;
  for (const Changeset& cs : g.Commits) {
    if (!out.empty()) out += '|';
    for (size_t i = 0; i < cs.Members.size(); i++) out += (i ? "," : "") + std::to_string(cs.Members[i]);
  }
  return out;
}

std::string Named(const std::vector<V>& vs, const Grouping& g) {
  std::string out;
  for (const Changeset& cs : g.Commits) {
    if (!out.empty()) out += '|';
    for (size_t i = 0; i < cs.Members.size(); i++) {
      const V& v = vs[cs.Members[i]];
      out += (i ? "," : "") + std::string(1, v.file) + std::to_string(v.rev);
    }
  }
  return out;
}

std::vector<CsVersion> Versions(const std::vector<V>& vs) {
  std::vector<CsVersion> in;
  for (const V& v : vs) {
    CsVersion cv;
    cv.File = uint32_t(v.file - 'A');
    cv.Revision = v.rev;
    cv.Date = v.date;
    cv.Comment = v.comment;
    cv.Branch = v.branch;
    cv.Parent = v.parent;
    in.push_back(cv);
  }
  return in;
}

// Every version in exactly one commit, its parent in an earlier one,
// CommitOf agreeing with the members, and each commit dated at its latest.
void CheckPlacement(const std::vector<CsVersion>& in, const Grouping& g, const char* what) {
  std::vector<int> seen(in.size(), 0);
  for (size_t k = 0; k < g.Commits.size(); k++) {
    uint32_t latest = 0;
    for (uint32_t v : g.Commits[k].Members) {
      seen[v]++;
      EXPECT_EQ(g.CommitOf[v], k) << what;
      latest = std::max(latest, in[v].Date);
      if (in[v].Parent >= 0) {
        EXPECT_LT(g.CommitOf[size_t(in[v].Parent)], k) << what;
      }
    }
    EXPECT_EQ(g.Commits[k].Date, latest) << what;
  }
  for (int n : seen) EXPECT_EQ(n, 1) << what;
}

TEST(ExportGrouping, CasesOfWindowFilesClocksAndBranches) {
  struct Case {
    const char* what;
    std::vector<V> versions;
    uint32_t window;
    const char* commits;
    std::vector<uint32_t> beforeParent;
  } cases[] = {
      {"inside the window", {{'A', 1, 0, "c", "", -1}, {'B', 1, 200, "c", "", -1}}, 300, "A1,B1", {}},
      {"on the window's edge", {{'A', 1, 0, "c", "", -1}, {'B', 1, 300, "c", "", -1}}, 300, "A1,B1", {}},
      {"outside the window", {{'A', 1, 0, "c", "", -1}, {'B', 1, 301, "c", "", -1}}, 300, "A1|B1", {}},
      {"the window runs from the latest version",
       {{'A', 1, 0, "c", "", -1}, {'B', 1, 250, "c", "", -1}, {'C', 1, 500, "c", "", -1}},
       300, "A1,B1,C1", {}},
      {"a window of its own", {{'A', 1, 0, "c", "", -1}, {'B', 1, 20, "c", "", -1}}, 10, "A1|B1", {}},
      {"one file twice",
       {{'A', 1, 0, "c", "", -1}, {'A', 2, 10, "c", "", 0}, {'B', 1, 20, "c", "", -1}},
       300, "A1|A2,B1", {}},
      {"other comments", {{'A', 1, 0, "x", "", -1}, {'B', 1, 10, "y", "", -1}}, 300, "A1|B1", {}},
      {"interleaved files",
       {{'A', 1, 0, "x", "", -1}, {'B', 1, 10, "y", "", -1}, {'C', 1, 20, "x", "", -1},
        {'B', 2, 30, "y", "", 1}},
       300, "B1|A1,C1|B2", {}},
      {"the same date: file, then revision",
       {{'B', 1, 5, "c", "", -1}, {'A', 1, 5, "c", "", -1}}, 300, "A1,B1", {}},
      {"a clock going backwards",
       {{'A', 1, 100, "first", "", -1}, {'A', 2, 50, "fix", "", 0}, {'B', 1, 60, "fix", "", -1}},
       300, "A1|A2,B1", {1}},
      {"a changeset opened before the parent's is joined",
       {{'B', 1, 0, "x", "", -1}, {'A', 1, 10, "y", "", -1}, {'A', 2, 20, "x", "", 1}},
       300, "A1|B1,A2", {}},
      {"a parent of another file in the changeset: not joined",
       {{'A', 1, 0, "c", "", -1}, {'B', 1, 10, "c", "", 0}}, 300, "A1|B1", {}},
      {"joins that would need each other: parents first",
       {{'B', 1, 0, "x", "", -1}, {'A', 1, 10, "y", "", -1}, {'A', 2, 20, "x", "", 1},
        {'B', 2, 25, "y", "", 0}},
       300, "B1|A1,B2|A2", {}},
      {"two branches",
       {{'A', 1, 0, "c", "", -1}, {'A', 2, 10, "c", "fix", 0}, {'B', 1, 20, "c", "", -1},
        {'B', 2, 30, "c", "fix", 2}},
       300, "A1,B1|A2,B2", {}},
      {"a branch dated before the trunk it joins",
       {{'A', 1, 0, "c", "", -1}, {'A', 2, 400, "c", "", 0}, {'A', 3, 100, "c", "fix", 0}},
       300, "A1|A3|A2", {}},
  };
  for (const Case& c : cases) {
    std::vector<CsVersion> in = Versions(c.versions);
    Grouping g;
    GroupChangesets(in, c.window, &g);
    EXPECT_EQ(Named(c.versions, g), c.commits) << c.what;
    EXPECT_EQ(g.BeforeParent, c.beforeParent) << c.what;
    CheckPlacement(in, g, c.what);
  }
}

// Loops: changesets that would each need another first. Only their versions
// are grouped again, parents first; every other changeset stays as it is
// (E1,F2 is one commit, as without the loop), and each loop is told: the
// versions whose parent lay in another of its changesets, how many
// changesets there were and how many commits they became.
TEST(ExportGrouping, LoopsRegroupOnlyTheirChangesets) {
  const std::vector<V> pair = {{'A', 1, 0, "x", "", -1},  {'B', 1, 10, "y", "", -1},
                               {'A', 2, 20, "y", "", 0},  {'B', 2, 30, "x", "", 1}};
  const std::vector<V> unrelated = {{'E', 1, 1000, "m", "", -1}, {'F', 1, 1001, "o", "", -1},
                                    {'F', 2, 1002, "m", "", 1}};
  struct Case {
    const char* what;
    std::vector<V> versions;
    const char* commits;
    const char* loops;  // "A2,B2:2>3" each, ';' between
  } cases[] = {
      {"no loop: the changeset joined across another's parent",
       unrelated, "F1|E1,F2", ""},
      {"two files whose comments interleave, beside an unrelated changeset",
       {pair[0], pair[1], pair[2], pair[3], {'E', 1, 1000, "m", "", -1},
        {'F', 1, 1001, "o", "", -1}, {'F', 2, 1002, "m", "", 5}},
       "A1|B1,A2|B2|F1|E1,F2", "A2,B2:2>3"},
      {"a loop of three changesets",
       {{'A', 1, 0, "x", "", -1}, {'B', 1, 10, "y", "", -1}, {'C', 1, 20, "z", "", -1},
        {'B', 2, 30, "x", "", 1}, {'C', 2, 40, "y", "", 2}, {'A', 2, 50, "z", "", 0}},
       "A1|B1|B2|C1,A2|C2", "B2,C2,A2:3>5"},
      {"two loops, each on its own",
       {pair[0], pair[1], pair[2], pair[3], {'C', 1, 5000, "x", "", -1},
        {'D', 1, 5010, "y", "", -1}, {'C', 2, 5020, "y", "", 4}, {'D', 2, 5030, "x", "", 5}},
       "A1|B1,A2|B2|C1|D1,C2|D2", "A2,B2:2>3;C2,D2:2>3"},
  };
  for (const Case& c : cases) {
    std::vector<CsVersion> in = Versions(c.versions);
    Grouping g;
    GroupChangesets(in, 300, &g);
    EXPECT_EQ(Named(c.versions, g), c.commits) << c.what;
    std::string loops;
    for (const CsLoop& loop : g.Loops) {
      if (!loops.empty()) loops += ';';
      for (size_t i = 0; i < loop.Versions.size(); i++) {
        const V& v = c.versions[loop.Versions[i]];
        loops += (i ? "," : "") + std::string(1, v.file) + std::to_string(v.rev);
      }
      loops += ":" + std::to_string(loop.Changesets) + ">" + std::to_string(loop.Commits);
    }
    EXPECT_EQ(loops, c.loops) << c.what;
    CheckPlacement(in, g, c.what);
  }
}

// A long run of one file's versions and a second file: the grouping is a
// chain of single-file commits, each after its parent, and the other file
// joins the commit of its own comment and window.
TEST(ExportGrouping, LongChainKeepsParentsFirst) {
  std::vector<CsVersion> in;
  for (uint16_t r = 1; r <= 500; r++) {
    CsVersion v;
    v.File = 0;
    v.Revision = r;
    v.Date = uint32_t(1000 - r);  // every version dated before its parent
    v.Comment = "c";
    v.Parent = r > 1 ? int32_t(r - 2) : -1;
    in.push_back(v);
  }
  Grouping g;
  GroupChangesets(in, 300, &g);
  ASSERT_EQ(g.Commits.size(), 500u);
  for (size_t k = 0; k < 500; k++) EXPECT_EQ(g.Commits[k].Members, std::vector<uint32_t>{uint32_t(k)});
  EXPECT_EQ(g.BeforeParent.size(), 499u);
  EXPECT_EQ(Commits(g).substr(0, 5), "0|1|2");
}

TEST(ExportRefs, NamesGitTakes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"fix", "fix"},         {"my fix", "my_fix"},    {".hidden", "_hidden"}, {"a..b", "a._b"},
      {"end.", "end_"},       {"x.lock", "x_lock"},    {"@", "_"},             {"", "_"},
      {"a@{b", "a@_b"},       {"-x", "_x"},            {"caf\x82", "caf\xc3\xa9"},    {"REL-1.0", "REL-1.0"},
      {"a~b^c:d?e*f[g\\h/i", "a_b_c_d_e_f_g_h_i"},     {"tab\there", "tab_here"},
      {"del\x7f", "del_"},
  };
  for (const Case& c : cases) EXPECT_EQ(RefSafeName(c.in), c.out) << c.in;
}

TEST(ExportStream, DatesAndPaths) {
  EXPECT_EQ(FsWhen(0, 0), "0 +0000");
  EXPECT_EQ(FsWhen(315532800, -18000), "315532800 -0500");
  EXPECT_EQ(FsWhen(5, 19800), "5 +0530");
  EXPECT_EQ(FsWhen(1, -1800), "1 -0030");
  EXPECT_EQ(FsWhen(4294967295u, 3600), "4294967295 +0100");
  EXPECT_EQ(FsQuotePath("SRC/FOO.C"), "SRC/FOO.C");
  EXPECT_EQ(FsQuotePath("MY FILE.C"), "MY FILE.C");
  EXPECT_EQ(FsQuotePath("\"Q.C"), "\"\\\"Q.C\"");
  EXPECT_EQ(FsQuotePath("A\\B"), "\"A\\\\B\"");
  EXPECT_EQ(FsQuotePath("A\nB"), "\"A\\nB\"");
}

}  // namespace
