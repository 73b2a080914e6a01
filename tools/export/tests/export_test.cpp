// End-to-end tests of vlexport: fixture-built archives exported, the stream
// imported by real git (git fast-import --done into a fresh repository),
// and the repository checked against the archives: every stored version's
// blob at its commit byte for byte against vlcat /k, every commit's tree
// against the versions of its ancestry, tags against the labels, the
// grouping, branches, dates and names, determinism, and damaged archives
// whose streams git refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixture/fixture.h"
#include "tests/fixture/fixturepatch.h"
#include "tests/support/runprog.h"
#include "tools/log/tests/historytest.h"

namespace {

namespace fs = std::filesystem;

std::string FindGit() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/git";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// One line of the /m map.
struct MapLine {
  std::string path;
  uint16_t rev = 0;
  std::string mark;
};

class ExportTest : public HistoryTest {
 protected:
  void SetUp() override {
    git_ = FindGit();
    if (git_.empty()) GTEST_SKIP() << "git is not installed";
  }

  RunResult Git(const std::string& repo, std::vector<std::string> args,
                const std::string& input = "") const {
    RunOptions o;
    o.cwd = dir_.path();
    o.input = input;
    o.env["GIT_CONFIG_NOSYSTEM"] = "1";
    o.env["HOME"] = dir_.path();
    args.insert(args.begin(), {"-C", repo});
    return RunProgram(git_, args, o);
  }

  // vlexport in the test directory (TZ=UTC, no VLUSERNAME), more
  // environment as given.
  RunResult Export(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {},
                   const std::string& sub = "") const {
    RunOptions o;
    o.cwd = sub.empty() ? dir_.path() : dir_.file(sub);
    o.unsetEnv = {"VLUSERNAME"};
    o.env["TZ"] = "UTC";
    for (const auto& e : env) o.env[e.first] = e.second;
    return RunProgram(VLEXPORT_PATH, args, o);
  }

  // A fresh repository dir_/name fed the stream; fast-import's result.
  RunResult Import(const std::string& stream, const std::string& name) {
    std::string repo = dir_.file(name);
    fs::create_directories(repo);
    EXPECT_EQ(Git(repo, {"init", "-q", "--initial-branch=main"}).exitCode, 0);
    return Git(repo, {"fast-import", "--done", "--quiet", "--export-marks=" + repo + "/marks"},
               stream);
  }

  // The same with plain git fast-import, as a user types it: no --done.
  RunResult PlainImport(const std::string& stream, const std::string& name) {
    std::string repo = dir_.file(name);
    fs::create_directories(repo);
    EXPECT_EQ(Git(repo, {"init", "-q"}).exitCode, 0);
    return Git(repo, {"fast-import", "--quiet"}, stream);
  }

  // Exports with a map, imports into name, and reads the map.
  std::vector<MapLine> ExportAndImport(std::vector<std::string> args, const std::string& name) {
    args.insert(args.begin(), "/m" + name + ".map");
    RunResult r = Export(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    RunResult imp = Import(r.out, name);
    EXPECT_EQ(imp.exitCode, 0) << imp.err;
    return ReadMap(name);
  }

  // The map name.map of an export imported into name, each mark made a
  // commit id (lines whose mark is not a mark are left out).
  std::vector<MapLine> ReadMap(const std::string& name) {
    std::map<std::string, std::string> marks;
    for (const std::string& l : Lines(ReadFileBytes(dir_.file(name) + "/marks"))) {
      size_t sp = l.find(' ');
      marks[l.substr(0, sp)] = l.substr(sp + 1);
    }
    Fsck(name);
    std::vector<MapLine> out;
    for (const std::string& l : Lines(ReadFileBytes(dir_.file(name + ".map")))) {
      MapLine m;
      size_t a = l.find('\t'), b = l.rfind('\t');
      m.path = l.substr(0, a);
      m.rev = uint16_t(std::stoi(l.substr(a + 1, b - a - 1)));
      if (l.compare(b + 1, 1, ":") != 0) continue;
      m.mark = marks[l.substr(b + 1)];
      EXPECT_FALSE(m.mark.empty()) << l;
      out.push_back(m);
    }
    return out;
  }

  // git's strictest check of repository dir_/name finds nothing.
  void Fsck(const std::string& name) {
    RunResult r = Git(dir_.file(name), {"fsck", "--strict", "--no-dangling"});
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "") << name;
  }

  // Contents of objects named as git names them ("COMMIT:PATH"), in one
  // run; "<missing>" for an object that is not there.
  std::vector<std::string> Objects(const std::string& repo, const std::vector<std::string>& names) {
    std::string input;
    for (const std::string& n : names) input += n + "\n";
    RunResult r = Git(repo, {"cat-file", "--batch"}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> out;
    size_t pos = 0;
    for (size_t i = 0; i < names.size() && pos < r.out.size(); i++) {
      size_t eol = r.out.find('\n', pos);
      std::string head = r.out.substr(pos, eol - pos);
      pos = eol + 1;
      if (head.size() > 8 && head.compare(head.size() - 8, 8, " missing") == 0) {
        out.push_back("<missing>");
        continue;
      }
      size_t size = std::stoul(head.substr(head.rfind(' ') + 1));
      out.push_back(r.out.substr(pos, size));
      pos += size + 1;
    }
    return out;
  }

  // path -> blob id of each entry of a tree.
  std::map<std::string, std::string> Tree(const std::string& repo, const std::string& rev) {
    std::map<std::string, std::string> out;
    RunResult r = Git(repo, {"ls-tree", "-r", "-z", rev});
    EXPECT_EQ(r.exitCode, 0) << rev << r.err;
    std::stringstream in(r.out);
    std::string entry;
    while (std::getline(in, entry, '\0')) {
      size_t tab = entry.find('\t');
      out[entry.substr(tab + 1)] = entry.substr(12, tab - 12);
    }
    return out;
  }

  // vlcat /k of a revision (or "/vLABEL") of a source file.
  std::string Cat(const std::vector<std::string>& args) {
    RunResult r = Run(VLCAT_PATH, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  // Everything a sound export must give: each expected version exactly
  // once in the map; its blob at its commit equal to vlcat /k of it (the
  // archive's source file named as cat says, or the path); every commit's
  // tree exactly the latest version of each file along its first-parent
  // ancestry.
  void VerifyExport(const std::string& repo, const std::vector<MapLine>& map,
                    const std::map<std::string, std::vector<uint16_t>>& expected,
                    const std::map<std::string, std::vector<std::string>>& cat = {}) {
    std::map<std::string, std::vector<uint16_t>> got;
    for (const MapLine& m : map) got[m.path].push_back(m.rev);
    for (auto& g : got) std::sort(g.second.begin(), g.second.end());
    EXPECT_EQ(got, expected);
    std::vector<std::string> names;
    for (const MapLine& m : map) names.push_back(m.mark + ":" + m.path);
    std::vector<std::string> blobs = Objects(repo, names);
    ASSERT_EQ(blobs.size(), map.size());
    std::map<std::pair<std::string, uint16_t>, std::string> blobId;
    for (size_t i = 0; i < map.size(); i++) {
      auto c = cat.find(map[i].path);
      std::vector<std::string> args = c != cat.end() ? c->second : std::vector<std::string>{map[i].path};
      args.insert(args.begin(), {"/k", "/r" + std::to_string(map[i].rev)});
      EXPECT_EQ(blobs[i], Cat(args)) << map[i].path << " revision " << map[i].rev;
      blobId[{map[i].path, map[i].rev}] = Tree(repo, map[i].mark)[map[i].path];
    }
    std::map<std::string, std::vector<const MapLine*>> byCommit;
    for (const MapLine& m : map) byCommit[m.mark].push_back(&m);
    for (const auto& c : byCommit) {
      std::map<std::string, std::string> model;
      RunResult chain = Git(repo, {"rev-list", "--first-parent", "--reverse", c.first});
      for (const std::string& sha : Lines(chain.out)) {
        auto it = byCommit.find(sha);
        if (it == byCommit.end()) continue;
        for (const MapLine* m : it->second) model[m->path] = blobId[{m->path, m->rev}];
      }
      EXPECT_EQ(Tree(repo, c.first), model) << "tree of " << c.first;
    }
  }

  // The commits of a ref, oldest first: "subject|files changed" each.
  std::vector<std::string> History(const std::string& repo, const std::string& ref) {
    RunResult r = Git(repo, {"log", "--reverse", "--first-parent", "--format=%x01%s|%ad",
                             "--date=raw", "--name-only", ref});
    std::vector<std::string> out;
    for (const std::string& l : Lines(r.out)) {
      if (l.empty()) continue;
      if (l[0] == '\x01') {
        out.push_back(l.substr(1, l.find('|') - 1) + "|");
      } else {
        out.back() += (out.back().back() == '|' ? "" : ",") + l;
      }
    }
    return out;
  }

  // Writes the archive of source file name, the header's source name the
  // same unless it was set.
  void Store(FixtureSpec spec, const std::string& name, const std::string& dir = "VLVCS") {
    if (spec.SourceName == "FOO.C") spec.SourceName = name;
    Archive(spec, name, dir);
  }

  std::string git_;
};

// Whether a stream is complete: "done" is its last command ("feature done"
// at its start says git must find it).
bool EndsWithDone(const std::string& stream) {
  size_t n = stream.size();
  return n >= 5 && stream.compare(n - 5, 5, "done\n") == 0 && (n == 5 || stream[n - 6] == '\n');
}

// Expected revisions of each spec's versions.
std::vector<uint16_t> Revs(const FixtureSpec& s) {
  std::vector<uint16_t> out;
  for (const FixtureVersion& v : s.Versions) out.push_back(v.Revision);
  std::sort(out.begin(), out.end());
  return out;
}

// Points version entry 1 at the table of entry 0 (its record repaired) and
// returns the table entry 1 used, which no version uses then.
const FixtureTable& OrphanTable(std::string* b, const FixtureArchive& a) {
  const FixtureVersionRec& v = a.Versions[1];
  FixturePut32(b, v.Offset + 8, a.Versions[0].Hdr.lAddrHdr);
  FixtureFixRecord(b, v.Offset, VERSION_HDR_SIZE);
  for (const FixtureTable& t : a.Tables) {
    if (t.Offset == v.Hdr.lAddrHdr) return t;
  }
  ADD_FAILURE() << "no table of version entry 1";
  return a.Tables[0];
}

// A damage for DamageArchive: the checksum of the address table of version
// entry K.
template <size_t K>
void DamageTableOf(std::string* b, const FixtureArchive& a) {
  for (const FixtureTable& t : a.Tables) {
    if (t.Offset == a.Versions[K].Hdr.lAddrHdr) (*b)[t.Offset + 14 + 3 * t.Hdr.AddrCount] ^= 1;
  }
}

FixtureVersion At(uint16_t rev, uint16_t parent, uint32_t date, std::vector<std::string> lines,
                  std::string comment, std::string branch = "") {
  FixtureVersion v = HistVersion(rev, parent, std::move(lines), std::move(comment), std::move(branch));
  v.lDate = date;
  return v;
}

class ExportEndToEnd : public ExportTest {
 protected:
  // A project of several kinds of file: a forked history with keywords and
  // labels, a binary file with an empty version, a text file whose first
  // version has the content of the forked history's, and one left without
  // versions.
  void BuildProject() {
    FixtureSpec forked = ForkedHistory();
    Store(forked, "FOO.C");
    revs_["FOO.C"] = Revs(forked);
    FixtureSpec bin;
    bin.Binary = true;
    bin.LineOrder = FixtureOrder::Shuffled;
    bin.Labels.push_back({2, "rel1"});
    bin.Versions.push_back(HistVersion(1, 0, {std::string("\0\0\x95\xaf\xb5\xd5", 6), "abc",
                                              std::string(255, '\xff')}, "first\r\n"));
    bin.Versions.push_back(HistVersion(2, 1, {}, "emptied"));
    bin.Versions.push_back(HistVersion(3, 2, {std::string("\r\n\0", 3)}, "third"));
    Store(bin, "DATA.BIN");
    revs_["DATA.BIN"] = Revs(bin);
    FixtureSpec copy;
    copy.Versions.push_back(HistVersion(1, 0, {"a\r\n", "b\r\n", "c\r\n"}, "first\r\n"));
    copy.Versions.push_back(HistVersion(2, 1, {"lf only\n", "no end"}, "second\r\nline two"));
    Store(copy, "COPY.TXT");
    revs_["COPY.TXT"] = Revs(copy);
    FixtureSpec none;
    Store(none, "EMPTY.C");
  }
  std::map<std::string, std::vector<uint16_t>> revs_;
};

// The whole project: every version byte for byte at its commit, every tree
// exact, the stream ending in "done", identical contents written once, and
// a second run giving the same bytes.
TEST_F(ExportEndToEnd, EveryVersionAndTreeVerified) {
  BuildProject();
  std::vector<MapLine> map = ExportAndImport({}, "repo");
  VerifyExport(dir_.file("repo"), map, revs_);
  RunResult a = Export({});
  RunResult b = Export({});
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  // FOO.C's REL1 and DATA.BIN's rel1 are one label, spelled as met first.
  EXPECT_EQ(a.err, "vlexport: VLVCS\\EMPTY.C_V holds no versions: EMPTY.C is not exported\n"
                   "vlexport: label \"GONE\" of FOO.C names revision 9, which is not stored: "
                   "left out\n"
                   "vlexport: label \"rel1\" matches no commit's files: tag rel1 is a commit of "
                   "its own holding its 2 labelled revisions\n"
                   "vlexport: label \"BETA\" matches no commit's files: tag BETA is a commit of "
                   "its own holding its 1 labelled revisions\n");
  ASSERT_GE(a.out.size(), 5u);
  EXPECT_EQ(a.out.substr(a.out.size() - 5), "done\n");
  // COPY.TXT 1 equals FOO.C 1: one blob; the empty version is an empty file.
  size_t blobs = 0;
  for (size_t p = 0; (p = a.out.find("\nblob\n", p)) != std::string::npos; p++) blobs++;
  if (a.out.compare(0, 5, "blob\n") == 0) blobs++;
  EXPECT_EQ(blobs, 9u);
  const std::string repo = dir_.file("repo");
  for (const MapLine& m : map) {
    if (m.path == "DATA.BIN" && m.rev == 2) {
      EXPECT_EQ(Objects(repo, {m.mark + ":DATA.BIN"}), std::vector<std::string>{""});
    }
  }
}

// A stream cut short is refused by plain git fast-import too (without
// --done): it starts with "feature done". Cut between two commands, in the
// blobs, in the commits or just before "done", git writes no ref; so does a
// run that fails on a damaged archive before anything but the start is out.
TEST_F(ExportEndToEnd, CutStreamRefusedWithoutDoneSwitch) {
  BuildProject();
  RunResult r = Export({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.out.compare(0, 13, "feature done\n"), 0);
  ASSERT_EQ(PlainImport(r.out, "whole").exitCode, 0);
  size_t firstCommit = r.out.find("\ncommit ");
  size_t lastCommit = r.out.rfind("\ncommit ");
  size_t done = r.out.rfind("done\n");
  ASSERT_NE(firstCommit, std::string::npos);
  ASSERT_LT(firstCommit, lastCommit);
  struct Case {
    const char* what;
    size_t length;
  } cases[] = {
      {"after the first blob", r.out.find("\n\nblob\n") + 2},
      {"before the first commit", firstCommit + 1},
      {"before the last commit", lastCommit + 1},
      {"before done", done},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "cut" + std::to_string(n++);
    EXPECT_NE(PlainImport(r.out.substr(0, c.length), name).exitCode, 0) << c.what;
    EXPECT_EQ(Git(dir_.file(name), {"for-each-ref"}).out, "") << c.what;
  }
  Store(ForkedHistory(), "BAD.C");
  ASSERT_EQ(DamageArchive(VcfFile("BAD.C"), [](std::string* b, const FixtureArchive& a) {
              (*b)[a.Versions[1].Offset + 30] ^= 1;
            }),
            0);
  RunResult bad = Export({"FOO.C", "BAD.C"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "feature done\n");
  EXPECT_NE(PlainImport(bad.out, "damaged").exitCode, 0);
  EXPECT_EQ(Git(dir_.file("damaged"), {"for-each-ref"}).out, "");
}

// A reader that stops early (| head -c 1000): the first write that fails
// ends the run with 0703 and exit code 1, without reading the archives
// left (the damaged one named last is never reached), instead of a silent
// end by SIGPIPE. The stream is larger than any pipe, so the failure is
// certain.
TEST_F(ExportEndToEnd, ClosedPipeGives0703) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  std::vector<std::string> args;
  for (const char* name : {"A.C", "B.C", "C.C"}) {
    std::vector<std::string> lines;
    for (int i = 0; i < 30000; i++) {
      lines.push_back(std::string(name) + " line " + std::to_string(i) + " of a long file\r\n");
    }
    FixtureSpec big;
    big.Versions = {At(1, 0, 1000, lines, "big")};
    Store(big, name);
    args.push_back(name);
  }
  Store(ForkedHistory(), "BAD.C");
  ASSERT_EQ(DamageArchive(VcfFile("BAD.C"), [](std::string* b, const FixtureArchive& a) {
              (*b)[a.Versions[1].Offset + 30] ^= 1;
            }),
            0);
  args.push_back("BAD.C");
  std::string all;
  for (const std::string& a : args) all += " " + a;
  RunOptions o;
  o.cwd = dir_.path();
  RunResult r = RunProgram(
      "/bin/bash",
      {"-c", std::string(VLEXPORT_PATH) + all + " | head -c 1000 >HEAD; exit ${PIPESTATUS[0]}"}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "0703: Cannot write to output\n");
  EXPECT_EQ(ReadFileBytes(dir_.file("HEAD")).size(), 1000u);
}

// Labels: a label whose revisions are exactly one commit's files tags that
// commit; one that is not gets a commit of its own with exactly its
// revisions; names that differ in case are one tag; a label of a revision
// not stored is left out, and said so.
TEST_F(ExportEndToEnd, LabelsBecomeTags) {
  FixtureSpec a;
  a.Labels = {{1, "REL1"}, {1, "Mixed"}, {9, "GONE"}};
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "one"), At(2, 1, 5000, {"a2\r\n"}, "two")};
  Store(a, "A.C");
  FixtureSpec b;
  b.Labels = {{1, "rel1"}, {2, "MIXED"}};
  b.Versions = {At(1, 0, 1100, {"b1\r\n"}, "one"), At(2, 1, 9000, {"b2\r\n"}, "three")};
  Store(b, "B.C");
  std::vector<MapLine> map = ExportAndImport({}, "repo");
  const std::string repo = dir_.file("repo");
  VerifyExport(repo, map, {{"A.C", {1, 2}}, {"B.C", {1, 2}}});
  RunResult tags = Git(repo, {"for-each-ref", "--format=%(refname) %(objecttype)", "refs/tags"});
  EXPECT_EQ(tags.out, "refs/tags/Mixed commit\nrefs/tags/REL1 commit\n");
  struct Case {
    const char* tag;
    std::vector<std::string> files;
  } cases[] = {{"REL1", {"A.C", "B.C"}}, {"Mixed", {"A.C", "B.C"}}};
  for (const Case& c : cases) {
    std::map<std::string, std::string> tree = Tree(repo, std::string("refs/tags/") + c.tag);
    std::vector<std::string> names;
    for (const auto& e : tree) names.push_back(e.first);
    EXPECT_EQ(names, c.files) << c.tag;
    for (const std::string& f : c.files) {
      EXPECT_EQ(Objects(repo, {std::string("refs/tags/") + c.tag + ":" + f}),
                std::vector<std::string>{Cat({"/k", std::string("/v") + c.tag, f})})
          << c.tag << " " << f;
    }
  }
  // REL1 is the commit "one" itself, on main; Mixed (A 1, B 2: no commit
  // holds both) a commit of its own, on no branch.
  RunResult one = Git(repo, {"rev-parse", "refs/tags/REL1", "refs/heads/main~2"});
  std::vector<std::string> ids = Lines(one.out);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(Git(repo, {"branch", "--contains", "refs/tags/Mixed"}).out, "");
  RunResult r = Export({});
  EXPECT_EQ(r.err,
            "vlexport: label \"GONE\" of A.C names revision 9, which is not stored: left out\n"
            "vlexport: label \"Mixed\" matches no commit's files: tag Mixed is a commit of its own "
            "holding its 2 labelled revisions\n");
}

// A tag's commit of its own is dated no earlier than its parent: REL labels
// A.C 1 alone (dated 1000), whose commit has B.C 1 too and is dated 1200;
// LATE labels B.C 3 (1350), whose commit has C.C 1 too (1400).
TEST_F(ExportEndToEnd, TagCommitNotBeforeItsParent) {
  FixtureSpec a;
  a.Labels = {{1, "REL"}};
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "one")};
  Store(a, "A.C");
  FixtureSpec b;
  b.Labels = {{3, "LATE"}};
  b.Versions = {At(1, 0, 1200, {"b1\r\n"}, "one"), At(2, 1, 1300, {"b2\r\n"}, "two"),
                At(3, 2, 1350, {"b3\r\n"}, "two")};
  FixtureSpec c;
  c.Versions = {At(1, 0, 1400, {"c1\r\n"}, "two")};
  Store(b, "B.C");
  Store(c, "C.C");
  std::vector<MapLine> map = ExportAndImport({}, "repo");
  const std::string repo = dir_.file("repo");
  VerifyExport(repo, map, {{"A.C", {1}}, {"B.C", {1, 2, 3}}, {"C.C", {1}}});
  struct Case {
    const char* tag;
    const char* dates;  // the tag's commit, then its parent
  } cases[] = {{"REL", "1200\n1200\n"}, {"LATE", "1400\n1400\n"}};
  for (const Case& t : cases) {
    RunResult r = Git(repo, {"log", "-2", "--format=%ct", std::string("refs/tags/") + t.tag});
    EXPECT_EQ(r.out, t.dates) << t.tag;
  }
}

// Grouping through the real programs: comments and the window decide what
// is one commit, a file changed twice is two, /w moves the window, and the
// commit's date is its latest version's.
TEST_F(ExportEndToEnd, GroupingIntoCommits) {
  FixtureSpec a;
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "start"), At(2, 1, 1100, {"a2\r\n"}, "start"),
                At(3, 2, 5000, {"a3\r\n"}, "later")};
  Store(a, "A.C");
  FixtureSpec b;
  b.Versions = {At(1, 0, 1200, {"b1\r\n"}, "start"), At(2, 1, 5250, {"b2\r\n"}, "later")};
  Store(b, "B.C");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> history;
  } cases[] = {
      {{}, {"start|A.C", "start|A.C,B.C", "later|A.C,B.C"}},
      {{"/w100"}, {"start|A.C", "start|A.C,B.C", "later|A.C", "later|B.C"}},
      {{"/w0"}, {"start|A.C", "start|A.C", "start|B.C", "later|A.C", "later|B.C"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "repo" + std::to_string(n++);
    std::vector<MapLine> map = ExportAndImport(c.args, name);
    VerifyExport(dir_.file(name), map, {{"A.C", {1, 2, 3}}, {"B.C", {1, 2}}});
    EXPECT_EQ(History(dir_.file(name), "refs/heads/main"), c.history) << c.args.size();
  }
  RunResult dates = Git(dir_.file("repo0"), {"log", "--format=%cd", "--date=raw", "main"});
  EXPECT_EQ(dates.out, "5250 +0000\n1200 +0000\n1000 +0000\n");
}

// Two files whose comments interleave (x, y on A.C; y, x on B.C) make two
// commits that would each need the other first: only those are grouped
// again, and standard error names the versions; E.C 1 and F.C 2, one commit
// across F.C 1's, stay one commit.
TEST_F(ExportEndToEnd, LoopRegroupsOnlyItsCommits) {
  FixtureSpec a;
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "x"), At(2, 1, 1020, {"a2\r\n"}, "y")};
  Store(a, "A.C");
  FixtureSpec b;
  b.Versions = {At(1, 0, 1010, {"b1\r\n"}, "y"), At(2, 1, 1030, {"b2\r\n"}, "x")};
  Store(b, "B.C");
  FixtureSpec e;
  e.Versions = {At(1, 0, 5000, {"e1\r\n"}, "m")};
  Store(e, "E.C");
  FixtureSpec f;
  f.Versions = {At(1, 0, 5001, {"f1\r\n"}, "o"), At(2, 1, 5002, {"f2\r\n"}, "m")};
  Store(f, "F.C");
  std::vector<MapLine> map = ExportAndImport({}, "repo");
  const std::string repo = dir_.file("repo");
  VerifyExport(repo, map, {{"A.C", {1, 2}}, {"B.C", {1, 2}}, {"E.C", {1}}, {"F.C", {1, 2}}});
  EXPECT_EQ(History(repo, "refs/heads/main"),
            (std::vector<std::string>{"x|A.C", "y|A.C,B.C", "x|B.C", "o|F.C", "m|E.C,F.C"}));
  RunResult r = Export({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "vlexport: the commits of A.C revision 2 and B.C revision 2 would each need "
                   "the other first: those 2 commits are grouped again, parents first, into 3\n");
}

// Versions of one date go by file path, then revision, whatever order the
// archives are named in: the commit of A.C comes first, and of one file the
// lower revision.
TEST_F(ExportEndToEnd, SameDateOrderedByFileThenRevision) {
  FixtureSpec a;
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "from a")};
  Store(a, "A.C");
  FixtureSpec b;
  b.Versions = {At(1, 0, 1000, {"b1\r\n"}, "from b"), At(2, 1, 1000, {"b2\r\n"}, "from b")};
  Store(b, "B.C");
  for (const auto& args : {std::vector<std::string>{"A.C", "B.C"}, {"B.C", "A.C"}}) {
    std::string name = "repo" + args[0];
    std::vector<MapLine> map = ExportAndImport(args, name);
    VerifyExport(dir_.file(name), map, {{"A.C", {1}}, {"B.C", {1, 2}}});
    EXPECT_EQ(History(dir_.file(name), "refs/heads/main"),
              (std::vector<std::string>{"from a|A.C", "from b|B.C", "from b|B.C"}))
        << args[0];
  }
}

// Branches: each becomes a ref that starts from the latest commit holding
// the parent of one of its first versions; names made valid and the change
// said; a branch named like main renamed; a file whose branch point lies
// earlier reported; a clock set wrong puts a version after its parent.
TEST_F(ExportEndToEnd, BranchesAndClocks) {
  FixtureSpec a;
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "one"), At(2, 1, 2000, {"a2\r\n"}, "two"),
                At(3, 2, 3000, {"a3 fix\r\n"}, "fix it", "my fix"),
                At(4, 3, 2500, {"a4 fix\r\n"}, "fix again", "MY FIX"),
                At(5, 2, 4000, {"a5\r\n"}, "on main", "Main")};
  Store(a, "A.C");
  FixtureSpec b;
  b.Versions = {At(1, 0, 1100, {"b1\r\n"}, "one"), At(2, 1, 2100, {"b2\r\n"}, "two"),
                At(3, 1, 3100, {"b3 fix\r\n"}, "fix it", "my fix")};
  Store(b, "B.C");
  std::vector<MapLine> map = ExportAndImport({}, "repo");
  const std::string repo = dir_.file("repo");
  VerifyExport(repo, map, {{"A.C", {1, 2, 3, 4, 5}}, {"B.C", {1, 2, 3}}});
  RunResult refs = Git(repo, {"for-each-ref", "--format=%(refname)", "refs/heads"});
  EXPECT_EQ(refs.out, "refs/heads/Main-2\nrefs/heads/main\nrefs/heads/my_fix\n");
  EXPECT_EQ(History(repo, "refs/heads/my_fix"),
            (std::vector<std::string>{"one|A.C,B.C", "two|A.C,B.C", "fix it|A.C,B.C",
                                      "fix again|A.C"}));
  EXPECT_EQ(History(repo, "refs/heads/Main-2"),
            (std::vector<std::string>{"one|A.C,B.C", "two|A.C,B.C", "on main|A.C"}));
  EXPECT_EQ(History(repo, "refs/heads/main"),
            (std::vector<std::string>{"one|A.C,B.C", "two|A.C,B.C"}));
  RunResult r = Export({});
  EXPECT_EQ(r.err,
            "vlexport: A.C revision 4 is dated before its parent revision 3: it comes after it\n"
            "vlexport: branch \"my fix\" becomes refs/heads/my_fix\n"
            "vlexport: branch \"Main\" becomes refs/heads/Main-2\n"
            "vlexport: branch my_fix: B.C revision 3 derives from revision 1, the branch starts "
            "from a commit holding revision 2\n");
}

// A version derived from another branch's (brought back to main) follows
// the branch's own version in git, and standard error says so.
TEST_F(ExportEndToEnd, VersionFromAnotherBranchReported) {
  FixtureSpec a;
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "one"), At(2, 1, 2000, {"a2\r\n"}, "fix", "FIX"),
                At(3, 2, 3000, {"a3\r\n"}, "merged"), At(4, 3, 4000, {"a4\r\n"}, "on")};
  Store(a, "A.C");
  std::vector<MapLine> map = ExportAndImport({}, "repo");
  VerifyExport(dir_.file("repo"), map, {{"A.C", {1, 2, 3, 4}}});
  EXPECT_EQ(History(dir_.file("repo"), "refs/heads/main"),
            (std::vector<std::string>{"one|A.C", "merged|A.C", "on|A.C"}));
  RunResult r = Export({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "vlexport: branch main: A.C revision 3 derives from revision 2, the branch "
                   "holds revision 1\n");
}

// A parent deleted from under its child counts as the nearest stored
// ancestor: the branch starts from the commit of revision 2, below the
// deleted 3.
TEST_F(ExportEndToEnd, DeletedParentCountsAsNearestAncestor) {
  FixtureSpec a;
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "one"), At(2, 1, 2000, {"a2\r\n"}, "two"),
                At(4, 2, 4000, {"a4\r\n"}, "four"),
                At(5, 3, 5000, {"a5 fix\r\n"}, "fix", "FIX")};
  Store(a, "A.C");
  std::vector<MapLine> map = ExportAndImport({}, "repo");
  const std::string repo = dir_.file("repo");
  VerifyExport(repo, map, {{"A.C", {1, 2, 4, 5}}});
  EXPECT_EQ(History(repo, "refs/heads/FIX"),
            (std::vector<std::string>{"one|A.C", "two|A.C", "fix|A.C"}));
  EXPECT_EQ(Export({}).err,
            "vlexport: A.C revision 5 derives from revision 3, which is not stored before it: "
            "revision 2 stands for it\n");
}

// Content switches: /e fills keywords in as vlcat does, /u ends the lines
// of text files with LF and leaves binary files alone.
TEST_F(ExportEndToEnd, KeywordsAndLineEnds) {
  Store(ForkedHistory(), "FOO.C");
  FixtureSpec bin;
  bin.Binary = true;
  bin.Versions.push_back(HistVersion(1, 0, {std::string("x\r\ny\r\n", 6)}, "bin"));
  Store(bin, "DATA.BIN");
  std::vector<MapLine> map = ExportAndImport({"/e", "/u"}, "repo");
  const std::string repo = dir_.file("repo");
  for (const MapLine& m : map) {
    std::string want = Cat({"/r" + std::to_string(m.rev), m.path});
    if (m.path == "FOO.C") {
      std::string lf;
      for (size_t i = 0; i < want.size(); i++) {
        if (!(want[i] == '\r' && i + 1 < want.size() && want[i + 1] == '\n')) lf += want[i];
      }
      want = lf;
    }
    EXPECT_EQ(Objects(repo, {m.mark + ":" + m.path}), std::vector<std::string>{want})
        << m.path << " " << m.rev;
  }
  EXPECT_EQ(Objects(repo, {"main:FOO.C"}),
            std::vector<std::string>{"a\nB\n/* $Revision: 4 $ */\n"});
  EXPECT_EQ(Objects(repo, {"main:DATA.BIN"}), std::vector<std::string>{"x\r\ny\r\n"});
}

// Versions that share an address table: one blob without keyword values
// (as is another archive's identical content), and with /e each version
// with its own values.
TEST_F(ExportEndToEnd, SharedTablesWithAndWithoutKeywordValues) {
  FixtureSpec keys;
  keys.Versions = {HistVersion(1, 0, {"$Revision: $\r\n", "a\r\n"}, "one"),
                   HistVersion(2, 1, {"$Revision: $\r\n", "b\r\n"}, "two"),
                   HistVersion(3, 2, {"$Revision: $\r\n", "a\r\n"}, "three")};
  Store(keys, "KEYS.C");
  FixtureSpec copy;
  copy.Versions = {HistVersion(1, 0, {"$Revision: $\r\n", "a\r\n"}, "copy")};
  Store(copy, "COPY.C");
  FixtureArchive a;
  ASSERT_EQ(FixtureLoad(VcfFile("KEYS.C"), &a), 0);
  ASSERT_EQ(a.Versions[0].Hdr.lAddrHdr, a.Versions[2].Hdr.lAddrHdr);
  const std::map<std::string, std::vector<uint16_t>> revs = {{"KEYS.C", {1, 2, 3}},
                                                             {"COPY.C", {1}}};
  VerifyExport(dir_.file("plain"), ExportAndImport({}, "plain"), revs);
  RunResult r = Export({});
  size_t blobs = 0;
  for (size_t p = 0; (p = r.out.find("\nblob\n", p)) != std::string::npos; p++) blobs++;
  EXPECT_EQ(blobs + (r.out.compare(0, 5, "blob\n") == 0), 2u);
  std::vector<MapLine> map = ExportAndImport({"/e"}, "expanded");
  ASSERT_EQ(map.size(), 4u);
  for (const MapLine& m : map) {
    EXPECT_EQ(Objects(dir_.file("expanded"), {m.mark + ":" + m.path}),
              std::vector<std::string>{Cat({"/r" + std::to_string(m.rev), m.path})})
        << m.path << " " << m.rev;
  }
  EXPECT_EQ(Objects(dir_.file("expanded"), {"main:KEYS.C"}),
            std::vector<std::string>{"$Revision: 3 $\r\na\r\n"});
}

// Who and when: the /n name or VLUSERNAME, Unknown without one; dates with
// the host zone's offset at each date (summer time included); comments and
// the description in UTF-8.
TEST_F(ExportEndToEnd, IdentityDatesAndText) {
  FixtureSpec a;
  a.Description = "caf\x82\r\nline two";
  a.Versions = {At(1, 0, 315532800, {"x\r\n"}, "na\x8bve\r\ncomment"),    // 1 Jan 1980
                At(2, 1, 331171200, {"y\r\n"}, "summer")};                // 1 Jul 1980
  Store(a, "A.C");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string log;
  } cases[] = {
      {{}, {}, "Unknown <unknown@localhost> 331171200 +0000|Unknown 315532800 +0000"},
      {{}, {{"VLUSERNAME", "John Q"}}, "John Q <john.q@localhost> 331171200 +0000|John Q 315532800 +0000"},
      {{"/nMary"}, {{"VLUSERNAME", "John"}}, "Mary <mary@localhost> 331171200 +0000|Mary 315532800 +0000"},
      {{}, {{"TZ", "EST5EDT,M4.5.0,M10.5.0"}},
       "Unknown <unknown@localhost> 331171200 -0400|Unknown 315532800 -0500"},
  };
  int n = 0;
  for (const Case& c : cases) {
    RunResult r = Export(c.args, c.env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string name = "repo" + std::to_string(n++);
    ASSERT_EQ(Import(r.out, name).exitCode, 0);
    RunResult log = Git(dir_.file(name), {"log", "--format=%cn <%ce> %cd", "--date=raw", "-1", "main"});
    RunResult first = Git(dir_.file(name), {"log", "--format=%an %ad", "--date=raw", "main~1"});
    EXPECT_EQ(log.out.substr(0, log.out.find('\n')) + "|" + first.out.substr(0, first.out.find('\n')),
              c.log)
        << log.err << first.err;
  }
  RunResult msg = Git(dir_.file("repo0"), {"log", "--format=%B%x01", "--reverse", "main"});
  EXPECT_EQ(msg.out, "na\xc3\xaf" "ve\ncomment\n\nDescription of A.C:\ncaf\xc3\xa9\nline two\n\x01\n"
                     "summer\n\x01\n");
}

// Which archives: named ones (wild cards, @lists, /d), every archive of the
// directory under its header's source name, and with /s every VLVCS
// directory of the tree at its relative path.
TEST_F(ExportEndToEnd, ArchivesNamedListedAndWalked) {
  FixtureSpec a;
  a.SourceName = "SRC\\MAIN.C";
  a.Versions = {At(1, 0, 1000, {"m\r\n"}, "one")};
  Store(a, "MAIN.C");
  FixtureSpec b;
  b.SourceName = "UTIL.C";
  b.Versions = {At(1, 0, 1000, {"u\r\n"}, "one")};
  Store(b, "UTIL.C");
  Store(b, "UTIL.C", "LIB/VLVCS");
  Store(a, "MAIN.C", "LIB/DEEP/VLVCS");
  Store(b, "UTIL.C", "OTHER");
  // The walk takes the real tree: a link back up (a loop) and a link to a
  // directory already walked add nothing.
  fs::create_directory_symlink("..", dir_.file("LIB/UP"));
  fs::create_directory_symlink("LIB", dir_.file("ALIAS"));
  // Wild cards expand against the working files, as in every utility.
  WriteFileBytes(dir_.file("MAIN.C"), "");
  WriteFileBytes(dir_.file("UTIL.C"), "");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
  } cases[] = {
      {{}, {"SRC/MAIN.C", "UTIL.C"}},
      {{"*.C"}, {"MAIN.C", "UTIL.C"}},
      {{"/dOTHER", "UTIL.C"}, {"UTIL.C"}},
      {{"/dOTHER"}, {"UTIL.C"}},
      {{"/s"}, {"LIB/DEEP/SRC/MAIN.C", "LIB/UTIL.C", "SRC/MAIN.C", "UTIL.C"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "repo" + std::to_string(n++);
    RunResult r = Export(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(Import(r.out, name).exitCode, 0);
    std::vector<std::string> files;
    for (const auto& e : Tree(dir_.file(name), "main")) files.push_back(e.first);
    EXPECT_EQ(files, c.files) << name;
  }
  WriteFileBytes(dir_.file("FILES.LST"), "UTIL.C\r\n");
  FixtureSpec list;
  list.Versions = {At(1, 0, 1000, {"MAIN.C\r\n"}, "list")};
  Store(list, "FILES.LST");
  RunResult r = Export({"@FILES.LST"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(Import(r.out, "listed").exitCode, 0);
  std::vector<std::string> files;
  for (const auto& e : Tree(dir_.file("listed"), "main")) files.push_back(e.first);
  EXPECT_EQ(files, (std::vector<std::string>{"FILES.LST", "MAIN.C"}));
}

// An archive whose path is longer than a message holds (96 characters) is
// read by its whole path: cut short, the path of LONGNAMEX would name the
// archive LONGNAME beside it, and its versions would be another file's.
TEST_F(ExportEndToEnd, LongArchivePathsReadTheirOwnArchive) {
  std::string dir;
  while (dir.size() + std::string("VLVCS\\LONGNAME").size() < 96) dir += "D\\";
  dir = dir.substr(0, 96 - std::string("VLVCS\\LONGNAME").size());
  if (!dir.empty() && dir.back() != '\\') dir.back() = 'E';
  std::string host = dir;
  for (char& c : host) if (c == '\\') c = '/';
  ASSERT_EQ((dir + "VLVCS\\LONGNAME").size(), 96u);
  std::filesystem::create_directories(dir_.file(host + "VLVCS"));
  FixtureSpec a;
  a.SourceName = "A.C";
  a.Versions = {At(1, 0, 1000, {"a\r\n"}, "one")};
  ASSERT_EQ(FixtureWrite(dir_.file("A.TMP"), a), 0);
  std::filesystem::rename(dir_.file("A.TMP"), dir_.file(host + "VLVCS/LONGNAME"));
  FixtureSpec b;
  b.SourceName = "B.C";
  b.Versions = {At(1, 0, 1000, {"b\r\n"}, "one")};
  ASSERT_EQ(FixtureWrite(dir_.file("B.TMP"), b), 0);
  std::filesystem::rename(dir_.file("B.TMP"), dir_.file(host + "VLVCS/LONGNAMEX"));
  RunResult r = Export({"/s"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(Import(r.out, "long").exitCode, 0);
  std::map<std::string, std::string> tree = Tree(dir_.file("long"), "main");
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(Git("long", {"cat-file", "blob", tree[host + "A.C"]}).out, "a\r\n");
  EXPECT_EQ(Git("long", {"cat-file", "blob", tree[host + "B.C"]}).out, "b\r\n");
}

// A damaged archive, whether in the history or in a version's lines: the
// numbered message (after the reader's line, on standard error: standard
// output holds the stream alone), exit code 1, no "done", and git refuses
// the stream and writes no ref. A missing archive, two archives for one
// path, and a map that cannot be written are the same.
TEST_F(ExportEndToEnd, DamagedArchiveRefused) {
  // The sound archive's note, before the damaged one is read.
  const std::string kGone =
      "vlexport: label \"GONE\" of BAR.C names revision 9, which is not stored: left out\n";
  struct Case {
    const char* what;
    ArchiveDamage damage;
    const char* err;
  } cases[] = {
      {"line data",
       [](std::string* b, const FixtureArchive& a) { (*b)[a.Lines[0].Offset + 7] ^= 1; },
       "Line is corrupt\n0803: VLVCS\\FOO.C_V is corrupt\n"},
      {"a version header",
       [](std::string* b, const FixtureArchive& a) { (*b)[a.Versions[1].Offset + 30] ^= 1; },
       "0803: VLVCS\\FOO.C_V is corrupt\n"},
      {"cut short", [](std::string* b, const FixtureArchive& a) { b->resize(a.Lines[1].Offset + 3); },
       "vlexport: in VLVCS\\FOO.C_V\n0816: File size is inconsistent\n"},
      // What vlcheck rejects though no version's text needs it.
      {"a line count of 0xFFFFFFFF",
       [](std::string* b, const FixtureArchive&) {
         FixturePut32(b, 16, 0xFFFFFFFFu);
         FixtureFixFileHdr(b);
       },
       "0804: Read error on VLVCS\\FOO.C_V\n"},
      {"a damaged table no version uses",
       [](std::string* b, const FixtureArchive& a) {
         const FixtureTable& orphan = OrphanTable(b, a);
         (*b)[orphan.Offset + 14 + 3 * orphan.Hdr.AddrCount] ^= 1;
       },
       "Line addresses are corrupt\n0803: VLVCS\\FOO.C_V is corrupt\n"},
      {"a revision stored twice",
       [](std::string* b, const FixtureArchive& a) {
         FixturePut16(b, a.Versions[1].Offset + 20, 1);
         FixtureFixRecord(b, a.Versions[1].Offset, 80);
       },
       "0803: VLVCS\\FOO.C_V is corrupt\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Store(ForkedHistory(), "FOO.C");
    Store(ForkedHistory(), "BAR.C");
    ASSERT_EQ(DamageArchive(VcfFile("FOO.C"), c.damage), 0);
    RunResult r = Export({"BAR.C", "FOO.C"});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(r.err, kGone + c.err) << c.what;
    EXPECT_EQ(r.out.find("\ndone\n"), std::string::npos) << c.what;
    std::string name = "repo" + std::to_string(n++);
    EXPECT_NE(Import(r.out, name).exitCode, 0) << c.what;
    EXPECT_EQ(Git(dir_.file(name), {"for-each-ref"}).out, "") << c.what;
  }
  RunResult r = Export({"BAR.C", "NONE.C"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, kGone + "0800: Cannot open Vorland file VLVCS\\NONE.C_V\n");
  EXPECT_NE(Import(r.out, "missing").exitCode, 0);
  // Two archives for one path: neither may silently replace the other.
  FixtureSpec same = ForkedHistory();
  same.SourceName = "SAME.C";
  Archive(same, "ONE.C", "TWICE");
  Archive(same, "TWO.C", "TWICE");
  r = Export({"/dTWICE"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vlexport: label \"GONE\" of SAME.C names revision 9, which is not stored: left out\n"
            "vlexport: TWICE\\TWO.C_V holds SAME.C as TWICE\\ONE.C_V does: not exported\n");
  EXPECT_NE(Import(r.out, "twice").exitCode, 0);
  // A list that cannot be read ends the walk: what was named before it is
  // not the whole project either.
  r = Export({"BAR.C", "@NOLIST.LST"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "0800: Cannot open Vorland file VLVCS\\NOLIST.LSV\n");
  EXPECT_EQ(r.out.find("\ndone\n"), std::string::npos);
  EXPECT_NE(Import(r.out, "nolist").exitCode, 0);
  // No version-control directory: an empty repository would pass for the
  // project's.
  r = Export({"/dNOVCS"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "0100: Cannot open file NOVCS\n");
  EXPECT_NE(Import(r.out, "no-vcs").exitCode, 0);
  // A map that cannot be written: the stream is cut before "done" too.
  r = Export({"/mNODIR\\MAP.TXT", "BAR.C"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, kGone + "0702: Cannot write to NODIR\\MAP.TXT\n");
  EXPECT_NE(Import(r.out, "nomap").exitCode, 0);
}

// The line addresses of the table of revision rev.
const std::vector<uint32_t>& TableOf(const FixtureArchive& a, uint16_t rev) {
  for (const FixtureVersionRec& v : a.Versions) {
    if (v.Hdr.Revision != rev) continue;
    for (const FixtureTable& t : a.Tables) {
      if (t.Offset == v.Hdr.lAddrHdr) return t.Addrs;
    }
  }
  ADD_FAILURE() << "no table of revision " << rev;
  return a.Tables[0].Addrs;
}

// Salvage (/x): a damaged archive gives the versions whose every record
// reads soundly, the others named on standard error and in the map; a
// version whose parent was left out follows its nearest exported ancestor;
// a label of a version left out is no tag; an archive that cannot be read
// at all is left out whole. The stream is complete, the exit status 1.
TEST_F(ExportEndToEnd, SalvageExportsWhatReadsSoundly) {
  // FOO.C: the line "d" (revisions 3 and 5 only) damaged; BETA labels 3.
  Store(ForkedHistory(), "FOO.C");
  ASSERT_EQ(DamageArchive(VcfFile("FOO.C"),
                          [](std::string* b, const FixtureArchive& a) {
                            for (const FixtureLine& l : a.Lines) {
                              bool inThree = false, elsewhere = false;
                              for (uint32_t x : TableOf(a, 3)) inThree |= x == l.Offset;
                              for (uint16_t r : {1, 2, 4}) {
                                for (uint32_t x : TableOf(a, r)) elsewhere |= x == l.Offset;
                              }
                              if (inThree && !elsewhere) (*b)[l.Offset + 7] ^= 1;
                            }
                          }),
            0);
  // BAR.C: the table of revision 2 damaged; 3 derives from 2.
  FixtureSpec bar;
  bar.Labels = {{1, "REL1"}};
  bar.Versions = {At(1, 0, 1000, {"b1\r\n"}, "one"), At(2, 1, 2000, {"b2\r\n"}, "two"),
                  At(3, 2, 3000, {"b3\r\n"}, "three")};
  Store(bar, "BAR.C");
  ASSERT_EQ(DamageArchive(VcfFile("BAR.C"), DamageTableOf<1>), 0);
  // GONE.C: its header damaged; SOUND.C sound.
  Store(bar, "GONE.C");
  ASSERT_EQ(DamageArchive(VcfFile("GONE.C"),
                          [](std::string* b, const FixtureArchive&) { (*b)[20] ^= 1; }),
            0);
  Store(bar, "SOUND.C");
  RunResult r = Export({"/x", "/mrepo.map", "BAR.C", "FOO.C", "GONE.C", "SOUND.C"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Line addresses are corrupt\n"
            "0803: VLVCS\\BAR.C_V is corrupt\n"
            "vlexport: VLVCS\\BAR.C_V revision 2 is left out: its address table does not read "
            "soundly (0803: VLVCS\\BAR.C_V is corrupt)\n"
            "vlexport: BAR.C revision 3 derives from revision 2, which is left out: revision 1 "
            "stands for it\n"
            "Line is corrupt\n"
            "0803: VLVCS\\FOO.C_V is corrupt\n"
            "vlexport: VLVCS\\FOO.C_V revision 3 is left out: a line record it needs does not "
            "read soundly (0803: VLVCS\\FOO.C_V is corrupt)\n"
            "vlexport: VLVCS\\FOO.C_V revision 5 is left out: a line record it needs does not "
            "read soundly (0803: VLVCS\\FOO.C_V is corrupt)\n"
            "vlexport: label \"BETA\" of FOO.C names revision 3, which is left out: the label is "
            "not exported\n"
            "vlexport: label \"GONE\" of FOO.C names revision 9, which is not stored: left out\n"
            "Header is corrupt\n"
            "0803: VLVCS\\GONE.C_V is corrupt\n"
            "vlexport: VLVCS\\GONE.C_V cannot be read: left out whole\n"
            "vlexport: label \"REL1\" matches no commit's files: tag REL1 is a commit of its own "
            "holding its 3 labelled revisions\n");
  ASSERT_GE(r.out.size(), 5u);
  EXPECT_EQ(r.out.substr(r.out.size() - 5), "done\n");
  ASSERT_EQ(Import(r.out, "repo").exitCode, 0);
  const std::string repo = dir_.file("repo");
  std::vector<MapLine> map = ReadMap("repo");
  VerifyExport(repo, map, {{"BAR.C", {1, 3}}, {"FOO.C", {1, 2, 4}}, {"SOUND.C", {1, 2, 3}}});
  std::vector<std::string> leftOut;
  for (const std::string& l : Lines(ReadFileBytes(dir_.file("repo.map")))) {
    if (l.size() > 2 && l.compare(l.size() - 2, 2, "\t-") == 0) leftOut.push_back(l);
  }
  EXPECT_EQ(leftOut, (std::vector<std::string>{"BAR.C\t2\t-", "FOO.C\t3\t-", "FOO.C\t5\t-"}));
  // BAR.C 3 follows BAR.C 1: its commit's parent holds BAR.C 1.
  for (const MapLine& m : map) {
    if (m.path == "BAR.C" && m.rev == 3) {
      EXPECT_EQ(Objects(repo, {m.mark + "^:BAR.C"}),
                std::vector<std::string>{Cat({"/k", "/r1", "BAR.C"})});
    }
  }
  // FIX held FOO.C 3 and 5 only: no branch; BETA (FOO.C 3) is no tag.
  EXPECT_EQ(Git(repo, {"for-each-ref", "--format=%(refname)"}).out,
            "refs/heads/main\nrefs/tags/REL1\n");
  // Without /x the same archives fail the export.
  RunResult plain = Export({"BAR.C", "FOO.C", "GONE.C", "SOUND.C"});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_FALSE(EndsWithDone(plain.out));
}

// Salvage of a damaged history: a label record or the description that
// fails its checks is left out and said so; every version is exported. A
// damaged version entry leaves nothing to read: the archive is left out
// whole, and the labels it holds make no tag (one would lack its versions).
// Without /x each fails the export.
TEST_F(ExportEndToEnd, SalvageOfDamagedHistory) {
  struct Case {
    const char* what;
    ArchiveDamage damage;
    std::vector<uint16_t> revs;  // exported of FOO.C
    const char* err;
  } cases[] = {
      {"a label",
       [](std::string* b, const FixtureArchive& a) {
         (*b)[FILE_HDR_SIZE + a.Hdr.DescLen + 1 + 20 + 5] ^= 1;  // the second label
       },
       {1, 2, 3, 4, 5},
       "0803: VLVCS\\FOO.C_V is corrupt\n"
       "vlexport: VLVCS\\FOO.C_V: 1 label does not read soundly: left out\n"},
      {"the description",
       [](std::string* b, const FixtureArchive&) { (*b)[FILE_HDR_SIZE + 1] ^= 1; },
       {1, 2, 3, 4, 5},
       "Description is corrupt\n0803: VLVCS\\FOO.C_V is corrupt\n"
       "vlexport: VLVCS\\FOO.C_V: the description does not read soundly: left out\n"},
      {"a version entry",
       [](std::string* b, const FixtureArchive& a) { (*b)[a.Versions[2].Offset + 30] ^= 1; },
       {},
       "0803: VLVCS\\FOO.C_V is corrupt\n"
       "vlexport: VLVCS\\FOO.C_V cannot be read: left out whole\n"
       "vlexport: label \"REL1\" of VLVCS\\FOO.C_V names a version of an archive left out: the "
       "label is not exported\n"
       "vlexport: label \"BETA\" of VLVCS\\FOO.C_V names a version of an archive left out: the "
       "label is not exported\n"
       "vlexport: label \"GONE\" of VLVCS\\FOO.C_V names a version of an archive left out: the "
       "label is not exported\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Store(ForkedHistory(), "FOO.C");
    ASSERT_EQ(DamageArchive(VcfFile("FOO.C"), c.damage), 0) << c.what;
    FixtureSpec sound;
    sound.Labels = {{1, "REL1"}};
    sound.Versions = {At(1, 0, 1000, {"s\r\n"}, "one")};
    Store(sound, "SOUND.C");
    RunResult plain = Export({"FOO.C", "SOUND.C"});
    EXPECT_EQ(plain.exitCode, 1) << c.what;
    EXPECT_FALSE(EndsWithDone(plain.out)) << c.what;
    std::string name = "repo" + std::to_string(n++);
    RunResult r = Export({"/x", "/m" + name + ".map", "FOO.C", "SOUND.C"});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_TRUE(EndsWithDone(r.out)) << c.what;
    // The labels' notes, when the labels were read, follow.
    EXPECT_EQ(r.err.substr(0, std::strlen(c.err)), c.err) << c.what;
    ASSERT_EQ(Import(r.out, name).exitCode, 0) << c.what;
    std::map<std::string, std::vector<uint16_t>> want{{"SOUND.C", {1}}};
    if (!c.revs.empty()) want["FOO.C"] = c.revs;
    VerifyExport(dir_.file(name), ReadMap(name), want);
    // REL1 labels FOO.C 1 and SOUND.C 1: no tag without FOO.C's.
    RunResult tags = Git(dir_.file(name), {"for-each-ref", "--format=%(refname)", "refs/tags"});
    EXPECT_EQ(tags.out.find("refs/tags/REL1\n") != std::string::npos, !c.revs.empty()) << c.what;
  }
}

// Salvage of an archive none of whose versions reads soundly: its labels
// name versions left out, so they make no tag (one over the other files
// alone would be a wrong tree), and say so.
TEST_F(ExportEndToEnd, SalvageOfEveryVersionDropsItsLabels) {
  FixtureSpec spec;
  spec.Labels = {{1, "REL1"}};
  spec.Versions = {At(1, 0, 1000, {"a\r\n"}, "one")};
  Store(spec, "ONE.C");
  Store(spec, "TWO.C");
  ASSERT_EQ(DamageArchive(VcfFile("TWO.C"), DamageTableOf<0>), 0);
  RunResult r = Export({"/x", "/mrepo.map", "ONE.C", "TWO.C"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Line addresses are corrupt\n"
            "0803: VLVCS\\TWO.C_V is corrupt\n"
            "vlexport: VLVCS\\TWO.C_V revision 1 is left out: its address table does not read "
            "soundly (0803: VLVCS\\TWO.C_V is corrupt)\n"
            "vlexport: VLVCS\\TWO.C_V: no version reads soundly: TWO.C is not exported\n"
            "vlexport: label \"REL1\" of TWO.C names revision 1, which is left out: the label is "
            "not exported\n");
  ASSERT_TRUE(EndsWithDone(r.out));
  ASSERT_EQ(Import(r.out, "repo").exitCode, 0);
  VerifyExport(dir_.file("repo"), ReadMap("repo"), {{"ONE.C", {1}}});
  EXPECT_EQ(Git(dir_.file("repo"), {"for-each-ref", "--format=%(refname)"}).out,
            "refs/heads/main\n");
  EXPECT_EQ(ReadFileBytes(dir_.file("repo.map")), "ONE.C\t1\t:2\nTWO.C\t1\t-\n");
}

// Salvage takes what the check walked: a line address that names no record
// start (though the bytes there might pass) and a version entry that names
// no address table leave the version out, each said so.
TEST_F(ExportEndToEnd, SalvageOfAddressesNamingNoRecord) {
  struct Case {
    const char* what;
    ArchiveDamage damage;
    const char* note;
  } cases[] = {
      {"a line address into a record",
       [](std::string* b, const FixtureArchive& a) {
         for (const FixtureTable& t : a.Tables) {
           if (t.Offset != a.Versions[1].Hdr.lAddrHdr) continue;
           FixturePut24(b, t.Offset + 14, t.Addrs[0] + 1);
           FixtureFixTable(b, t);
         }
       },
       "vlexport: VLVCS\\FOO.C_V revision 2 is left out: a line address names no line record "
       "(0803: VLVCS\\FOO.C_V is corrupt)\n"},
      {"a version entry naming no table",
       [](std::string* b, const FixtureArchive& a) {
         FixturePut32(b, a.Versions[1].Offset + 8, a.Versions[0].Offset);
         FixtureFixRecord(b, a.Versions[1].Offset, VERSION_HDR_SIZE);
       },
       "vlexport: VLVCS\\FOO.C_V revision 2 is left out: its address table does not read "
       "soundly (0803: VLVCS\\FOO.C_V is corrupt)\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    FixtureSpec foo;
    foo.Versions = {At(1, 0, 1000, {"f1\r\n", "same\r\n"}, "one"),
                    At(2, 1, 2000, {"f2\r\n", "same\r\n"}, "two")};
    Store(foo, "FOO.C");
    ASSERT_EQ(DamageArchive(VcfFile("FOO.C"), c.damage), 0) << c.what;
    std::string name = "repo" + std::to_string(n++);
    RunResult r = Export({"/x", "/m" + name + ".map", "FOO.C"});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_TRUE(EndsWithDone(r.out)) << c.what;
    EXPECT_NE(r.err.find(c.note), std::string::npos) << c.what << ": " << r.err;
    ASSERT_EQ(Import(r.out, name).exitCode, 0) << c.what;
    VerifyExport(dir_.file(name), ReadMap(name), {{"FOO.C", {1}}});
  }
}

// A line address outside the line area among many archives: every message
// names the archive (vlcheck's 0804 without /x; with /x the version is left
// out, its note naming archive, revision and 0600).
TEST_F(ExportEndToEnd, AddressOutsideLineAreaNamesArchive) {
  Store(ForkedHistory(), "BAR.C");
  FixtureSpec foo;
  foo.Versions = {At(1, 0, 1000, {"f1\r\n"}, "one"), At(2, 1, 2000, {"f2\r\n"}, "two")};
  Store(foo, "FOO.C");
  ASSERT_EQ(DamageArchive(VcfFile("FOO.C"),
                          [](std::string* b, const FixtureArchive& a) {
                            for (const FixtureTable& t : a.Tables) {
                              if (t.Offset != a.Versions[1].Hdr.lAddrHdr) continue;
                              FixturePut24(b, t.Offset + 14, 0xFFFFF0u);
                              FixtureFixTable(b, t);
                            }
                          }),
            0);
  const std::string kGone =
      "vlexport: label \"GONE\" of BAR.C names revision 9, which is not stored: left out\n";
  RunResult r = Export({"BAR.C", "FOO.C"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, kGone + "0804: Read error on VLVCS\\FOO.C_V\n");
  EXPECT_FALSE(EndsWithDone(r.out));
  r = Export({"/x", "BAR.C", "FOO.C"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            kGone + "0804: Read error on VLVCS\\FOO.C_V\n"
                    "ChainIdx = 16776848\n"
                    "lAddr = 16777200 lLinesStart = 352 lRangePerChain = 1 lFileSize = 374\n"
                    "vlexport: VLVCS\\FOO.C_V revision 2 is left out: a line address lies outside "
                    "the line area (0600: Calculated chain idx is invalid)\n"
                    "vlexport: label \"REL1\" matches no commit's files: tag REL1 is a commit of "
                    "its own holding its 1 labelled revisions\n"
                    "vlexport: label \"BETA\" matches no commit's files: tag BETA is a commit of "
                    "its own holding its 1 labelled revisions\n");
  ASSERT_GE(r.out.size(), 5u);
  EXPECT_EQ(r.out.substr(r.out.size() - 5), "done\n");
  EXPECT_EQ(Import(r.out, "repo").exitCode, 0);
}

// An archive rewritten while it is read (a complete new file renamed over
// its name, as the rewriting tools do, right after its history was read):
// the export reads the one file it opened, whole and sound.
TEST_F(ExportEndToEnd, ArchiveRewrittenWhileRead) {
  Store(ForkedHistory(), "FOO.C");
  const std::string old = ReadFileBytes(VcfFile("FOO.C"));
  FixtureSpec rewritten;
  rewritten.Versions = {At(1, 0, 1000, {"new one\r\n"}, "one"),
                        At(2, 1, 2000, {"new\r\n", "two\r\n"}, "two")};
  Store(rewritten, "FOO.C", "NEXT");
  RunResult r = Export({"/mrepo.map", "FOO.C"}, {{"VLTEST_SWAP_AT", "export-history-read"},
                                                 {"VLTEST_SWAP_FROM", VcfFile("FOO.C", "NEXT")},
                                                 {"VLTEST_SWAP_TO", VcfFile("FOO.C")}});
  ASSERT_FALSE(fs::exists(VcfFile("FOO.C", "NEXT"))) << "the swap did not happen";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(Import(r.out, "repo").exitCode, 0) << r.err;
  // Checked against the archive as it was when the export opened it.
  WriteFileBytes(VcfFile("FOO.C"), old);
  std::vector<MapLine> map = ReadMap("repo");
  VerifyExport(dir_.file("repo"), map, {{"FOO.C", Revs(ForkedHistory())}});
}

// A directory that cannot be read is an error naming it, like an archive
// that cannot be read: exit 1, a stream of "feature done" alone, which git
// refuses with or without --done. VLTEST_FAIL_DIR refuses
// the listing as chmod 000 does (which root, running the tests, ignores).
TEST_F(ExportEndToEnd, UnreadableDirectoryRefused) {
  FixtureSpec a;
  a.Versions = {At(1, 0, 1000, {"a\r\n"}, "one")};
  Store(a, "A.C", "T/VLVCS");
  Store(a, "A.C", "T/SRC/VLVCS");
  Store(a, "A.C", "T/SRC/DEEP/VLVCS");
  struct Case {
    std::vector<std::string> args;
    const char* unreadable;
    const char* err;
  } cases[] = {
      {{}, "VLVCS", "0100: Cannot open file VLVCS\n"},
      {{"/s"}, "SRC", "0100: Cannot open file SRC\n"},
      {{"/s"}, "DEEP", "0100: Cannot open file SRC\\DEEP\n"},
      {{"/s"}, "VLVCS",
       "0100: Cannot open file VLVCS\n0100: Cannot open file SRC\\VLVCS\n"
       "0100: Cannot open file SRC\\DEEP\\VLVCS\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    RunResult r = Export(c.args, {{"VLTEST_FAIL_DIR", c.unreadable}}, "T");
    EXPECT_EQ(r.exitCode, 1) << c.unreadable;
    EXPECT_EQ(r.err, c.err) << c.unreadable;
    EXPECT_EQ(r.out, "feature done\n") << c.unreadable;
    EXPECT_NE(Import(r.out, "repo" + std::to_string(n)).exitCode, 0) << c.unreadable;
    EXPECT_NE(PlainImport(r.out, "plain" + std::to_string(n++)).exitCode, 0) << c.unreadable;
  }
  RunResult whole = Export({"/s"}, {}, "T");
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  if (geteuid() == 0) return;  // root reads the directory whatever its mode
  fs::permissions(dir_.file("T/SRC"), fs::perms::none);
  RunResult r = Export({"/s"}, {}, "T");
  fs::permissions(dir_.file("T/SRC"), fs::perms::owner_all);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "0100: Cannot open file SRC\n");
}

// Paths git or DOS cannot hold: two archives of one path, of one path on
// DOS (ASCII case aside), a file that is the directory of another (either
// read first), and a part git refuses are errors naming the archives, with
// no "done"; a source name that gives no path is exported under the
// archive's own name, and said so.
TEST_F(ExportEndToEnd, PathsGitAndDosTake) {
  struct Archived {
    const char* dir;
    const char* name;
    const char* source;
  };
  struct Case {
    std::vector<Archived> archives;
    std::vector<std::string> args;
    const char* err;
    std::vector<std::string> files = {};  // of a sound export
  } cases[] = {
      {{{"VLVCS", "TOOLS", "TOOLS"}, {"TOOLS/VLVCS", "X.C", "X.C"}}, {"/s"},
       "vlexport: TOOLS\\VLVCS\\X.C_V holds TOOLS/X.C inside TOOLS, which VLVCS\\TOOLS.__V "
       "holds as a file: not exported\n"},
      {{{"VLVCS", "SUB", "SUB"}, {"VLVCS", "X.C", "SUB\\X.C"}}, {},
       "vlexport: VLVCS\\X.C_V holds SUB/X.C inside SUB, which VLVCS\\SUB.__V holds as a file: "
       "not exported\n"},
      {{{"VLVCS", "A.C", "sub\\x.c"}, {"VLVCS", "SUB", "SUB"}}, {},
       "vlexport: VLVCS\\SUB.__V holds SUB, a directory of VLVCS\\A.C_V's sub/x.c: not "
       "exported\n"},
      {{{"VLVCS", "A.C", "FOO.C"}, {"VLVCS", "B.C", "foo.c"}}, {},
       "vlexport: VLVCS\\B.C_V holds foo.c, one file on DOS with VLVCS\\A.C_V's FOO.C: not "
       "exported\n"},
      {{{"VLVCS", "A.C", ".GIT\\CONFIG"}}, {},
       "vlexport: VLVCS\\A.C_V holds .GIT/CONFIG, a path git refuses: not exported\n"},
      {{{"VLVCS", "A.C", "X\\.git\\HOOKS"}}, {},
       "vlexport: VLVCS\\A.C_V holds X/.git/HOOKS, a path git refuses: not exported\n"},
      {{{"VLVCS", "A.C", "GIT~1\\HEAD"}}, {},
       "vlexport: VLVCS\\A.C_V holds GIT~1/HEAD, a path git refuses: not exported\n"},
      {{{"VLVCS", "A.C", "X\\.Git. .\\Y"}}, {},
       "vlexport: VLVCS\\A.C_V holds X/.Git. ./Y, a path git refuses: not exported\n"},
      // Names like them that git and DOS take.
      {{{"VLVCS", "A.C", "SUB\\X.C"}, {"VLVCS", "B.C", "sub\\Y.C"}, {"VLVCS", "C.C", ".gitx"},
        {"VLVCS", "D.C", "SUBX"}},
       {}, "", {".gitx", "SUB/X.C", "SUBX", "sub/Y.C"}},
      // Names typed in UTF-8 on the command line stay UTF-8; ".git" with a
      // code point HFS+ ignores is ".git" to git.
      {{{"VLVCS", "CAF\xc3\x89.C", "X"}, {"VLVCS", "B.C", "X"}}, {"CAF\xc3\x89.C", "B.C"}, "",
       {"B.C", "CAF\xc3\x89.C"}},
      {{{"VLVCS", ".G\xe2\x80\x8cIT", "X"}}, {".G\xe2\x80\x8cIT"},
       "vlexport: VLVCS\\.G\xe2V holds .G\xe2\x80\x8cIT, a path git refuses: not exported\n"},
      {{{"VLVCS", "A.C", ""}, {"VLVCS", "B.C", "..\\.."}}, {},
       "vlexport: VLVCS\\A.C_V: source name \"\" gives no path: exported as A.C_V\n"
       "vlexport: VLVCS\\B.C_V: source name \"..\\..\" gives no path: exported as B.C_V\n",
       {"A.C_V", "B.C_V"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string tree = "T" + std::to_string(n++);
    for (const Archived& a : c.archives) {
      FixtureSpec spec;
      spec.SourceName = a.source;
      spec.Versions = {At(1, 0, 1000, {std::string(a.name) + "\r\n"}, "one")};
      Archive(spec, a.name, tree + "/" + a.dir);
    }
    RunResult r = Export(c.args, {}, tree);
    EXPECT_EQ(r.err, c.err) << tree;
    std::string repo = tree + "/repo";
    RunResult imp = Import(r.out, repo);
    if (c.files.empty()) {
      EXPECT_EQ(r.exitCode, 1) << tree;
      EXPECT_EQ(r.out.find("\ndone\n"), std::string::npos) << tree;
      EXPECT_NE(imp.exitCode, 0) << tree;
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << tree;
    ASSERT_EQ(imp.exitCode, 0) << tree << imp.err;
    Fsck(repo);
    std::vector<std::string> files;
    for (const auto& e : Tree(dir_.file(repo), "main")) files.push_back(e.first);
    EXPECT_EQ(files, c.files) << tree;
  }
}

// Refs git takes: no tag named like a branch (without regard to case, with
// the Latin letters of code page 437 too), none named HEAD, letters of the
// code page kept in UTF-8; every ref passes git check-ref-format, "main"
// is no longer ambiguous, and every renaming is said.
TEST_F(ExportEndToEnd, RefsGitTakes) {
  FixtureSpec a;
  a.Labels = {{1, "main"}, {1, "HEAD"}, {2, "caf\x82"}, {2, "CAF\x90"}, {1, "Fix"}};
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "one"), At(2, 1, 2000, {"a2\r\n"}, "two"),
                At(3, 1, 3000, {"a3\r\n"}, "on head", "HEAD"),
                At(4, 1, 4000, {"a4\r\n"}, "on fix", "FIX"),
                At(5, 1, 5000, {"a5\r\n"}, "accented", "CAF\x90")};
  Store(a, "A.C");
  std::vector<MapLine> map = ExportAndImport({}, "repo");
  const std::string repo = dir_.file("repo");
  VerifyExport(repo, map, {{"A.C", {1, 2, 3, 4, 5}}});
  RunResult refs = Git(repo, {"for-each-ref", "--format=%(refname)"});
  EXPECT_EQ(refs.out,
            "refs/heads/CAF\xc3\x89\nrefs/heads/FIX\nrefs/heads/HEAD-2\nrefs/heads/main\n"
            "refs/tags/CAF\xc3\x89-3\nrefs/tags/Fix-2\nrefs/tags/HEAD-3\nrefs/tags/caf\xc3\xa9-2\n"
            "refs/tags/main-2\n");
  for (const std::string& ref : Lines(refs.out)) {
    EXPECT_EQ(Git(repo, {"check-ref-format", ref}).exitCode, 0) << ref;
  }
  RunResult log = Git(repo, {"log", "--format=%s", "main"});
  EXPECT_EQ(log.err, "");
  EXPECT_EQ(log.out, "two\none\n");
  RunResult r = Export({});
  EXPECT_EQ(r.err,
            "vlexport: branch \"HEAD\" becomes refs/heads/HEAD-2\n"
            "vlexport: label \"main\" becomes refs/tags/main-2\n"
            "vlexport: label \"HEAD\" becomes refs/tags/HEAD-3\n"
            "vlexport: label \"caf\xc3\xa9\" becomes refs/tags/caf\xc3\xa9-2\n"
            "vlexport: label \"CAF\xc3\x89\" becomes refs/tags/CAF\xc3\x89-3\n"
            "vlexport: label \"Fix\" becomes refs/tags/Fix-2\n");
}

// Messages and names git takes: a NUL of a comment or a description is
// left out (git fsck --strict passes); a committer name typed in UTF-8 is
// kept as it is, one in code page 437 made UTF-8, and a UTF-8 letter cut
// by the name's 16-byte bound dropped; the address stays ASCII.
TEST_F(ExportEndToEnd, MessagesAndNamesGitTakes) {
  FixtureSpec a;
  a.Description = std::string("de\0sc", 5);
  a.Versions = {At(1, 0, 1000, {"x\r\n"}, std::string("nul\0here\r\n", 10))};
  Store(a, "A.C");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string ident;
  } cases[] = {
      {{}, {{"VLUSERNAME", "Jos\xc3\xa9"}}, "Jos\xc3\xa9 <jos@localhost>"},
      {{"/n\xc3\x89milie"}, {}, "\xc3\x89milie <milie@localhost>"},
      {{}, {{"VLUSERNAME", "Jos\x82"}}, "Jos\xc3\xa9 <jos@localhost>"},
      {{}, {{"VLUSERNAME", "Ren\xc3\xa9 Fran\xc3\xa7ois"}}, "Ren\xc3\xa9 Fran\xc3\xa7ois <ren.fran.ois@localhost>"},
      {{"/nAbcdefghijklmn\xc3\xa9"}, {}, "Abcdefghijklmn\xc3\xa9 <abcdefghijklmn@localhost>"},
      {{"/nAbcdefghijklmno\xc3\xa9"}, {}, "Abcdefghijklmno <abcdefghijklmno@localhost>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    RunResult r = Export(c.args, c.env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string name = "repo" + std::to_string(n++);
    ASSERT_EQ(Import(r.out, name).exitCode, 0);
    Fsck(name);
    RunResult log = Git(dir_.file(name), {"log", "--format=%cn <%ce>|%an <%ae>|%B", "main"});
    EXPECT_EQ(log.out, c.ident + "|" + c.ident + "|nulhere\n\nDescription of A.C:\ndesc\n\n")
        << c.ident;
  }
}

// Progress only when standard error is a terminal (script(1) gives it one):
// one line on standard error, rewritten in place, that the notes do not run
// into; none otherwise. The stream is the same bytes wherever standard error
// goes, with no progress commands, so that each progress line shows once
// when git reads the stream on the same terminal.
TEST_F(ExportEndToEnd, ProgressOnTerminalOnly) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script is not installed";
  FixtureSpec a;
  a.Labels.push_back({1, "ONE"});
  a.Labels.push_back({2, "one"});  // the first record of the name counts
  a.Versions = {At(1, 0, 1000, {"a\r\n"}, "one"), At(2, 1, 2000, {"b\r\n"}, "two")};
  Store(a, "A.C");
  Store(a, "B.C");
  RunOptions o;
  o.cwd = dir_.path();
  o.unsetEnv = {"VLUSERNAME"};
  o.env["TZ"] = "UTC";
  o.env["GIT_CONFIG_NOSYSTEM"] = "1";
  o.env["HOME"] = dir_.path();
  RunResult r = RunProgram("/usr/bin/script", {"-qec", std::string(VLEXPORT_PATH) + " >STREAM", "/dev/null"}, o);
  if (r.exitCode != 0 && r.err.find("pseudo-terminal") != std::string::npos) {
    GTEST_SKIP() << "no terminal to be had: " << r.err;
  }
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "vlexport: label \"one\" of A.C names revision 2, \"ONE\" revision 1: left out\r\n"
            "\rvlexport: 1 of 2 archives read\r\n"
            "vlexport: label \"one\" of B.C names revision 2, \"ONE\" revision 1: left out\r\n"
            "\rvlexport: 2 of 2 archives read"
            "\rvlexport: 4 versions written  \r\n");
  RunResult plain = Export({});
  EXPECT_EQ(plain.out.find("progress"), std::string::npos);
  EXPECT_EQ(plain.err.find("archives read"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir_.file("STREAM")), plain.out);
  // Exported and imported on one terminal: each line of progress once.
  fs::create_directories(dir_.file("repo"));
  ASSERT_EQ(Git(dir_.file("repo"), {"init", "-q"}).exitCode, 0);
  RunResult both = RunProgram(
      "/usr/bin/script",
      {"-qec", std::string(VLEXPORT_PATH) + " | " + git_ + " -C repo fast-import --quiet", "/dev/null"},
      o);
  ASSERT_EQ(both.exitCode, 0) << both.out << both.err;
  for (const char* line : {"1 of 2 archives read", "2 of 2 archives read", "4 versions written"}) {
    size_t first = both.out.find(line);
    EXPECT_NE(first, std::string::npos) << line;
    EXPECT_EQ(both.out.find(line, first + 1), std::string::npos) << line << ": " << both.out;
  }
  EXPECT_EQ(Git(dir_.file("repo"), {"rev-list", "--count", "main"}).out, "2\n");
}

// The usage text, and bad values of its own switches.
TEST_F(ExportEndToEnd, UsageAndBadSwitches) {
  RunResult r = Export({"/?"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "\nVorland: VLEXPORT - Export to git fast-import, Ver 1.1\n\n"
            "Usage: VLEXPORT [switches] files...\nAvailable switches:\n\n"
            " /e            Fill keywords in with their values\n"
            " /u            End lines of text files with LF instead of CR LF\n"
            " /w<seconds>   Versions within this time form one commit (300)\n"
            " /m<file>      Write a map of each version's commit to the file\n"
            " /a<file>      Export only what is new since the run that wrote this map\n"
            " /n<name>      User name for the commits\n"
            " /s            Export every VLVCS directory of the directory tree\n"
            " /x            Export what reads soundly of damaged archives\n"
            "\n"
            " /d<directory> Directory containing version control files\n"
            " /i            Ignore flags in configuration file\n"
            " /t            Version control has same extension as source\n");
  struct Case {
    std::vector<std::string> args;
    const char* err;
    int exitCode;
  } cases[] = {
      {{"/wabc"}, "0102: Switch 'w' invalid\n", 2},
      {{"/m"}, "0102: Switch 'm' invalid\n", 2},
      {{"/a"}, "0102: Switch 'a' invalid\n", 2},
      {{"/z"}, "0102: Switch 'z' invalid\n", 2},
      {{"/s", "FOO.C"}, "vlexport: /s takes no file names\n", 2},
      {{"/aMAP.TXT", "/mmap.txt"},
       "vlexport: /m names the map of /a: give the new map a name of its own\n", 2},
  };
  WriteFileBytes(dir_.file("MAP.TXT"), "");
  for (const Case& c : cases) {
    RunResult bad = Export(c.args);
    EXPECT_EQ(bad.err, c.err) << c.args[0];
    EXPECT_EQ(bad.exitCode, c.exitCode) << c.args[0];
    EXPECT_EQ(bad.out, "") << c.args[0];
  }
}

// Incremental runs (/a): a repository fed by an export and then by runs
// that take the earlier run's map, as the manual says to run them, against
// the archives and against one export of everything.
class ExportIncremental : public ExportTest {
 protected:
  // vlexport with args, its stream fed to git in dir_/repo with the marks
  // of the runs before (the first run makes the repository).
  RunResult ExportMore(const std::vector<std::string>& args, const std::string& name = "repo",
                       int exitCode = 0) {
    RunResult r = Export(args);
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    const std::string repo = dir_.file(name);
    const std::string marks = dir_.file(name + ".marks");
    std::vector<std::string> fi = {"fast-import", "--done", "--quiet", "--export-marks=" + marks};
    if (fs::exists(repo)) {
      fi.push_back("--force");
      fi.push_back("--import-marks=" + marks);
    } else {
      fs::create_directories(repo);
      EXPECT_EQ(Git(repo, {"init", "-q"}).exitCode, 0);
    }
    RunResult imp = Git(repo, fi, r.out);
    EXPECT_EQ(imp.exitCode, 0) << imp.err;
    return r;
  }

  // The lines of a map with each mark made a commit id by a marks file.
  std::vector<MapLine> MapOf(const std::string& map, const std::string& marksFile) {
    std::map<std::string, std::string> marks;
    for (const std::string& l : Lines(ReadFileBytes(marksFile))) {
      size_t sp = l.find(' ');
      marks[l.substr(0, sp)] = l.substr(sp + 1);
    }
    std::vector<MapLine> out;
    for (const std::string& l : Lines(ReadFileBytes(dir_.file(map)))) {
      MapLine m;
      size_t a = l.find('\t'), b = l.rfind('\t');
      m.path = l.substr(0, a);
      m.rev = uint16_t(std::stoi(l.substr(a + 1, b - a - 1)));
      m.mark = marks[l.substr(b + 1)];
      EXPECT_FALSE(m.mark.empty()) << l;
      out.push_back(m);
    }
    return out;
  }

  // Every ref with the tree it holds.
  std::string RefTrees(const std::string& repo) {
    return Git(repo, {"for-each-ref", "--format=%(refname) %(tree)"}).out;
  }

  // The highest mark of a marks file.
  uint64_t HighestMark(const std::string& marksFile) {
    uint64_t top = 0;
    for (const std::string& l : Lines(ReadFileBytes(marksFile))) {
      top = std::max<uint64_t>(top, std::stoull(l.substr(1, l.find(' ') - 1)));
    }
    return top;
  }
};

// A project exported, then grown: new versions on main and on a branch, a
// new file, a new branch from a version exported before, a label moved, a
// label new, a label on new and old versions that needs a commit of its
// own. The second run's commits sit on the first's, which keep their ids;
// every version is byte for byte at its commit; every ref's tree is what
// one export of the whole project gives; a third run with nothing new
// writes no commit and changes no ref.
TEST_F(ExportIncremental, SecondRunContinuesTheFirst) {
  FixtureSpec a;
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "one"), At(2, 1, 2000, {"a2\r\n"}, "two"),
                At(3, 1, 1500, {"a3 fix\r\n"}, "fix", "FIX")};
  FixtureSpec b;
  b.Versions = {At(1, 0, 1100, {"b1\r\n"}, "one")};
  a.Labels = {{1, "REL1"}, {2, "OLD"}, {2, "BR"}};
  b.Labels = {{1, "REL1"}, {1, "OLD"}, {1, "BR"}};
  Store(a, "A.C");
  Store(b, "B.C");
  ExportMore({"/mMAP1.TXT"});
  const std::string repo = dir_.file("repo");
  std::vector<MapLine> first = MapOf("MAP1.TXT", dir_.file("repo.marks"));
  uint64_t firstTop = HighestMark(dir_.file("repo.marks"));
  std::string mainBefore = Git(repo, {"rev-parse", "main"}).out;
  std::string oldBefore = Git(repo, {"rev-parse", "refs/tags/OLD"}).out;

  a.Versions.push_back(At(4, 2, 5000, {"a4\r\n"}, "later"));
  a.Versions.push_back(At(5, 3, 5200, {"a5 fix\r\n"}, "fix again", "FIX"));
  a.Versions.push_back(At(6, 2, 5400, {"a6 side\r\n"}, "side", "SIDE"));
  b.Versions.push_back(At(2, 1, 5100, {"b2\r\n"}, "later"));
  // BR moves to the branch FIX, off the commit it tagged: git moves it
  // with --force.
  a.Labels = {{4, "REL1"}, {2, "OLD"}, {5, "BR"}, {5, "NEW"}, {4, "MIXED"}};
  b.Labels = {{2, "REL1"}, {1, "OLD"}, {1, "BR"}, {1, "NEW"}, {1, "MIXED"}};
  Store(a, "A.C");
  Store(b, "B.C");
  FixtureSpec c;
  c.Versions = {At(1, 0, 5300, {"c1\r\n"}, "new file")};
  Store(c, "C.C");
  RunResult second = ExportMore({"/aMAP1.TXT", "/mMAP2.TXT"});
  EXPECT_EQ(second.err,
            "vlexport: label \"MIXED\" matches no commit's files: tag MIXED is a commit of its own "
            "holding its 2 labelled revisions\n");
  std::vector<MapLine> all = MapOf("MAP2.TXT", dir_.file("repo.marks"));
  VerifyExport(repo, all, {{"A.C", {1, 2, 3, 4, 5, 6}}, {"B.C", {1, 2}}, {"C.C", {1}}});
  // The first map's lines as they were, its commits where they were, and
  // every new mark above every mark git had.
  std::string map1 = ReadFileBytes(dir_.file("MAP1.TXT"));
  std::string map2 = ReadFileBytes(dir_.file("MAP2.TXT"));
  EXPECT_EQ(map2.substr(0, map1.size()), map1);
  ASSERT_GE(all.size(), first.size());
  for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(all[i].mark, first[i].mark) << i;
  for (const std::string& l : Lines(map2.substr(map1.size()))) {
    EXPECT_GT(std::stoull(l.substr(l.rfind(':') + 1)), firstTop) << l;
  }
  EXPECT_EQ(Git(repo, {"merge-base", "--is-ancestor", mainBefore.substr(0, 40), "main"}).exitCode, 0);
  EXPECT_EQ(History(repo, "refs/heads/main"),
            (std::vector<std::string>{"one|A.C,B.C", "two|A.C", "later|A.C,B.C", "new file|C.C"}));
  EXPECT_EQ(History(repo, "refs/heads/SIDE"),
            (std::vector<std::string>{"one|A.C,B.C", "two|A.C", "side|A.C"}));
  // One export of everything: each version's commit over the same tree,
  // the same refs over the same trees.
  std::vector<MapLine> once = ExportAndImport({}, "one");
  std::map<std::pair<std::string, uint16_t>, std::string> treeOnce;
  for (const MapLine& m : once) {
    treeOnce[{m.path, m.rev}] = Git(dir_.file("one"), {"rev-parse", m.mark + "^{tree}"}).out;
  }
  for (const MapLine& m : all) {
    std::string tree = treeOnce[std::make_pair(m.path, m.rev)];
    EXPECT_EQ(Git(repo, {"rev-parse", m.mark + "^{tree}"}).out, tree) << m.path << " " << m.rev;
  }
  EXPECT_EQ(RefTrees(repo), RefTrees(dir_.file("one")));
  EXPECT_EQ(RefTrees(repo),
            Git(repo, {"for-each-ref", "--format=%(refname) %(tree)", "refs/heads/FIX",
                       "refs/heads/SIDE", "refs/heads/main", "refs/tags/BR", "refs/tags/MIXED",
                       "refs/tags/NEW", "refs/tags/OLD", "refs/tags/REL1"}).out);
  EXPECT_EQ(Git(repo, {"rev-parse", "refs/tags/BR"}).out, Git(repo, {"rev-parse", "FIX"}).out);
  // OLD, of versions the first run exported, tags the commit it tagged.
  EXPECT_EQ(Git(repo, {"rev-parse", "refs/tags/OLD"}).out, oldBefore);

  // Nothing new: no commit, no ref changed (tags of earlier commits are
  // written again over themselves), the map the same.
  std::string refs = Git(repo, {"for-each-ref"}).out;
  RunResult third = ExportMore({"/aMAP2.TXT", "/mMAP3.TXT"});
  EXPECT_EQ(third.out.find("commit "), std::string::npos) << third.out;
  EXPECT_EQ(third.err, "");
  EXPECT_EQ(Git(repo, {"for-each-ref"}).out, refs);
  EXPECT_EQ(ReadFileBytes(dir_.file("MAP3.TXT")), map2);
}

// Labels put since the earlier run on versions it exported: a release
// labelled after its last check-in, and a label moved back to the versions
// before. Each tags the earlier commit whose tree it names, as one export
// of everything tags it.
TEST_F(ExportIncremental, LabelsOnEarlierVersionsWrittenAgain) {
  FixtureSpec a;
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "one"), At(2, 1, 2000, {"a2\r\n"}, "two")};
  FixtureSpec b;
  b.Versions = {At(1, 0, 1100, {"b1\r\n"}, "one"), At(2, 1, 2100, {"b2\r\n"}, "two")};
  a.Labels = {{2, "MOVED"}};
  b.Labels = {{2, "MOVED"}};
  Store(a, "A.C");
  Store(b, "B.C");
  ExportMore({"/mMAP1.TXT"});
  a.Labels = {{1, "MOVED"}, {2, "REL2"}};
  b.Labels = {{1, "MOVED"}, {2, "REL2"}};
  Store(a, "A.C");
  Store(b, "B.C");
  RunResult second = ExportMore({"/aMAP1.TXT", "/mMAP2.TXT"});
  EXPECT_EQ(second.out.find("commit "), std::string::npos) << second.out;
  const std::string repo = dir_.file("repo");
  ExportAndImport({}, "one");
  EXPECT_EQ(RefTrees(repo), RefTrees(dir_.file("one")));
  EXPECT_EQ(Git(repo, {"rev-parse", "refs/tags/REL2"}).out, Git(repo, {"rev-parse", "main"}).out);
  EXPECT_EQ(Git(repo, {"rev-parse", "refs/tags/MOVED"}).out,
            Git(repo, {"rev-parse", "main~1"}).out);
}

// Salvage between incremental runs: a version left out (its table
// damaged) is new to the next run once the archive is sound again; one an
// earlier run exported and a later run leaves out keeps its one map line,
// so the map stays one the run after takes.
TEST_F(ExportIncremental, SalvagedVersionsBetweenRuns) {
  FixtureSpec bar;
  bar.Versions = {At(1, 0, 1000, {"b1\r\n"}, "one"), At(2, 1, 2000, {"b2\r\n"}, "two"),
                  At(3, 2, 3000, {"b3\r\n"}, "three")};
  Store(bar, "BAR.C");
  ASSERT_EQ(DamageArchive(VcfFile("BAR.C"), DamageTableOf<1>), 0);
  ExportMore({"/x", "/mMAP1.TXT"}, "repo", 1);
  EXPECT_NE(ReadFileBytes(dir_.file("MAP1.TXT")).find("BAR.C\t2\t-\n"), std::string::npos);
  Store(bar, "BAR.C");
  ExportMore({"/aMAP1.TXT", "/mMAP2.TXT"});
  std::string map2 = ReadFileBytes(dir_.file("MAP2.TXT"));
  EXPECT_EQ(map2.find("\t-\n"), std::string::npos) << map2;
  VerifyExport(dir_.file("repo"), MapOf("MAP2.TXT", dir_.file("repo.marks")),
               {{"BAR.C", {1, 2, 3}}});

  ASSERT_EQ(DamageArchive(VcfFile("BAR.C"), DamageTableOf<1>), 0);
  // Left out, not gone: no note that it is no longer stored.
  RunResult third = ExportMore({"/x", "/aMAP2.TXT", "/mMAP3.TXT"}, "repo", 1);
  EXPECT_EQ(third.err,
            "Line addresses are corrupt\n"
            "0803: VLVCS\\BAR.C_V is corrupt\n"
            "vlexport: VLVCS\\BAR.C_V revision 2 is left out: its address table does not read "
            "soundly (0803: VLVCS\\BAR.C_V is corrupt)\n"
            "vlexport: BAR.C revision 3 derives from revision 2, which is left out: revision 1 "
            "stands for it\n");
  EXPECT_EQ(ReadFileBytes(dir_.file("MAP3.TXT")), map2);
  Store(bar, "BAR.C");
  RunResult fourth = ExportMore({"/aMAP3.TXT", "/mMAP4.TXT"});
  EXPECT_EQ(fourth.err, "");
  EXPECT_EQ(ReadFileBytes(dir_.file("MAP4.TXT")), map2);
}

// Versions of the map deleted since are reported, not an error; the run
// goes on from the commits that hold them. A new version with an earlier
// one's text gets its bytes.
TEST_F(ExportIncremental, DeletedVersionsReported) {
  FixtureSpec a;
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "one"), At(2, 1, 2000, {"a2\r\n"}, "two"),
                At(3, 2, 3000, {"a3\r\n"}, "three")};
  FixtureSpec b;
  b.Versions = {At(1, 0, 1100, {"b1\r\n"}, "one"), At(2, 1, 3100, {"b2\r\n"}, "three")};
  Store(a, "A.C");
  Store(b, "B.C");
  ExportMore({"/mMAP1.TXT"});
  std::vector<MapLine> first = MapOf("MAP1.TXT", dir_.file("repo.marks"));
  a.Versions.erase(a.Versions.begin() + 1);  // revision 2 deleted
  // Back to revision 1's text: one address table for both, so revision 1's
  // bytes are read for revision 3.
  b.Versions.push_back(At(3, 2, 6000, {"b1\r\n"}, "four"));
  Store(a, "A.C");
  Store(b, "B.C");
  FixtureArchive shared;
  ASSERT_EQ(FixtureLoad(VcfFile("B.C"), &shared), 0);
  ASSERT_EQ(shared.Versions[0].Hdr.lAddrHdr, shared.Versions[2].Hdr.lAddrHdr);
  RunResult r = ExportMore({"/aMAP1.TXT", "/mMAP2.TXT"});
  std::string mark;
  for (const std::string& l : Lines(ReadFileBytes(dir_.file("MAP1.TXT")))) {
    if (l.compare(0, 6, "A.C\t2\t") == 0) mark = l.substr(6);
  }
  EXPECT_EQ(r.err,
            "vlexport: A.C revision 3 derives from revision 2, which is not stored before it: "
            "revision 1 stands for it\n"
            "vlexport: A.C revision 2 of MAP1.TXT is no longer stored: its commit " + mark +
                " stays as exported\n");
  const std::string repo = dir_.file("repo");
  EXPECT_EQ(History(repo, "refs/heads/main"),
            (std::vector<std::string>{"one|A.C,B.C", "two|A.C", "three|A.C,B.C", "four|B.C"}));
  // The new version at its commit, the deleted one still where it was.
  std::vector<MapLine> all = MapOf("MAP2.TXT", dir_.file("repo.marks"));
  ASSERT_EQ(all.size(), first.size() + 1);
  EXPECT_EQ(all.back().path, "B.C");
  EXPECT_EQ(Objects(repo, {all.back().mark + ":B.C", all.back().mark + ":A.C"}),
            (std::vector<std::string>{"b1\r\n", "a3\r\n"}));
  EXPECT_EQ(Objects(repo, {first[1].mark + ":A.C"}), std::vector<std::string>{"a2\r\n"});

  // The head's only version deleted: main goes on from the commit before.
  FixtureSpec c;
  c.Versions = {At(1, 0, 1000, {"c1\r\n"}, "one"), At(2, 1, 2000, {"c2\r\n"}, "two")};
  Store(c, "C.C");
  ExportMore({"/mHEAD1.TXT", "C.C"}, "head");
  c.Versions.pop_back();
  c.Versions.push_back(At(3, 1, 3000, {"c3\r\n"}, "three"));
  Store(c, "C.C");
  r = ExportMore({"/aHEAD1.TXT", "/mHEAD2.TXT", "C.C"}, "head");
  EXPECT_EQ(r.err,
            "vlexport: C.C revision 2 of HEAD1.TXT is no longer stored: its commit :4 stays as "
            "exported\n"
            "vlexport: commit :4 of HEAD1.TXT holds no version still stored: a branch it heads "
            "goes on from the branch's latest commit that does, which git takes with --force\n");
  EXPECT_EQ(History(dir_.file("head"), "refs/heads/main"),
            (std::vector<std::string>{"one|C.C", "three|C.C"}));
}

// A new branch named like a tag of the earlier run gets a name of its own,
// said; so does a new label named like an earlier branch.
TEST_F(ExportIncremental, NewRefsNotNamedLikeEarlierOnes) {
  FixtureSpec a;
  a.Labels = {{1, "fix"}};
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "one"), At(2, 1, 2000, {"a2\r\n"}, "two", "SIDE")};
  Store(a, "A.C");
  ExportMore({"/mMAP1.TXT"});
  a.Versions.push_back(At(3, 1, 3000, {"a3\r\n"}, "three", "FIX"));
  a.Labels.push_back({3, "side"});
  Store(a, "A.C");
  RunResult r = ExportMore({"/aMAP1.TXT", "/mMAP2.TXT"});
  EXPECT_EQ(r.err,
            "vlexport: branch \"FIX\" becomes refs/heads/FIX-2\n"
            "vlexport: label \"side\" becomes refs/tags/side-2\n");
  EXPECT_EQ(Git(dir_.file("repo"), {"for-each-ref", "--format=%(refname)"}).out,
            "refs/heads/FIX-2\nrefs/heads/SIDE\nrefs/heads/main\nrefs/tags/fix\nrefs/tags/side-2\n");
  EXPECT_EQ(History(dir_.file("repo"), "refs/tags/side-2"),
            (std::vector<std::string>{"one|A.C", "three|A.C"}));
}

// A map that is not one of ours is refused before any stream: the file and
// line named, exit 1.
TEST_F(ExportIncremental, BadMapRefused) {
  FixtureSpec a;
  a.Versions = {At(1, 0, 1000, {"a1\r\n"}, "one")};
  Store(a, "A.C");
  struct Case {
    std::string map;
    const char* err;
  } cases[] = {
      {"A.C\t1\n", "line 1: not PATH<TAB>REVISION<TAB>:MARK"},
      {"\t1\t:5\n", "line 1: not PATH<TAB>REVISION<TAB>:MARK"},
      {"A.C\t1\t:5\nA.C\tx\t:6\n", "line 2: revision \"x\" is not a number from 1 to 65535"},
      {"A.C\t0\t:5\n", "line 1: revision \"0\" is not a number from 1 to 65535"},
      {"A.C\t01\t:5\n", "line 1: revision \"01\" is not a number from 1 to 65535"},
      {"A.C\t65536\t:5\n", "line 1: revision \"65536\" is not a number from 1 to 65535"},
      {"A.C\t1\t5\n", "line 1: mark \"5\" is not :1 to :2147483647 or -"},
      {"A.C\t1\t:0\n", "line 1: mark \":0\" is not :1 to :2147483647 or -"},
      {"A.C\t1\t:2147483648\n", "line 1: mark \":2147483648\" is not :1 to :2147483647 or -"},
      {"A.C\t1\t:5\r\n", "line 1: mark \":5\r\" is not :1 to :2147483647 or -"},
      {"B.C\t1\t:5\nA.C\t1\t:5\nB.C\t1\t:6\n", "line 3: B.C revision 1 is on line 1 already"},
      {"B.C\t1\t-\nA.C\t1\t:5\nB.C\t1\t:6\n", "line 3: B.C revision 1 is on line 1 already"},
      {"A.C\t1\t:5\nA.C\t2\t:6", "line 2: has no line end: the map is cut short"},
      {std::string(5000, 'x') + "\n", "line 1: longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir_.file("BAD.TXT"), c.map);
    RunResult r = Export({"/aBAD.TXT"});
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, std::string("vlexport: BAD.TXT ") + c.err + "\n");
    EXPECT_EQ(r.out, "feature done\n") << c.err;
  }
  RunResult r = Export({"/aNONE.TXT"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "0100: Cannot open file NONE.TXT\n");
  EXPECT_EQ(r.out, "feature done\n");
  // Marks that put a version before its parent, which no run of ours
  // writes: the plan ends all the same, the new version on the head (the
  // first new mark 4 + 2 lines + 1, the blob's; the commit's next).
  a.Versions.push_back(At(2, 1, 2000, {"a2\r\n"}, "two"));
  a.Versions.push_back(At(3, 2, 3000, {"a3\r\n"}, "three"));
  Store(a, "A.C");
  WriteFileBytes(dir_.file("ODD.TXT"), "A.C\t1\t:4\nA.C\t2\t:3\n");
  r = Export({"/aODD.TXT"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("commit refs/heads/main\nmark :8\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("from :4\n"), std::string::npos) << r.out;
  // An empty map: everything is new, as in a first run; and so is a
  // version that salvage left out ("-"), which is not carried on.
  WriteFileBytes(dir_.file("EMPTY.TXT"), "");
  EXPECT_EQ(Export({"/aEMPTY.TXT"}).out, Export({}).out);
  WriteFileBytes(dir_.file("LEFT.TXT"), "A.C\t1\t:3\nA.C\t2\t-\n");
  r = Export({"/aLEFT.TXT", "/mNEXT.TXT"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("data 4\na2\r\n"), std::string::npos) << r.out;
  std::vector<std::string> next = Lines(ReadFileBytes(dir_.file("NEXT.TXT")));
  ASSERT_EQ(next.size(), 3u);
  EXPECT_EQ(next[0], "A.C\t1\t:3");
  EXPECT_EQ(next[1].substr(0, 7), "A.C\t2\t:");
  EXPECT_EQ(next[2].substr(0, 7), "A.C\t3\t:");
}

}  // namespace
