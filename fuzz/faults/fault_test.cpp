// Fault tests of the two rewriting tools, vllabel and vldel, run as real
// programs on archives made by the fixture builder in temporary
// directories:
//   - the disk filling up during the rewrite (a file-size limit), at several
//     sizes, and an injected failure of every disk-changing step in turn;
//   - a read-only version-control directory;
//   - the version control file removed or replaced by another program, and
//     a second rewrite attempted, between the tool's read and its swap;
//   - the process killed at every crash point of the swap, then the tool
//     run again.
// After each, the version control file's name holds either the complete
// old or the complete new content (byte for byte), the old content is
// never lost (it is at the name or in the temporary file), and a file left
// in place passes the checker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/fixture/fixture.h"
#include "tests/support/runprog.h"

namespace {

struct Tool {
  const char* name;
  const char* path;
  std::vector<std::string> args;
};

const std::vector<Tool>& Tools() {
  static const std::vector<Tool> tools = {
      {"vllabel", VLLABEL_PATH, {"/aNEWLABEL", "FOO.C"}},
      {"vldel", VLDEL_PATH, {"/r2", "FOO.C"}},
  };
  return tools;
}

const char kMsg900[] = "0900: Cannot create version control file VLVCS\\$VLVCS.WK\n";
const char kMsg901[] = "0901: Cannot write to version control file VLVCS\\$VLVCS.WK\n";
const char kMsg700[] = "0700: Cannot rename VLVCS\\FOO.C_V to VLVCS\\$VLVCS.TMP\n";

// Three versions of 80 lines, some shared, labels on the first two: a file
// of several kilobytes, so that writing it takes many blocks.
FixtureSpec Archive() {
  FixtureSpec s;
  s.Description = "Fault test archive";
  for (uint16_t rev = 1; rev <= 3; rev++) {
    FixtureVersion v;
    v.Revision = rev;
    v.ParentRevision = uint16_t(rev - 1);
    v.lDate = 315626635u + rev * 86400u;
    v.Comment = "version " + std::to_string(rev);
    for (int i = 0; i < 80; i++) {
      int tag = (i % 3 == 0) ? rev : 0;  // every third line changes per version
      v.Lines.push_back("line " + std::to_string(i) + " of the program, tag " +
                        std::to_string(tag) + "\r\n");
    }
    s.Versions.push_back(v);
  }
  s.Labels = {{1, "REL1"}, {2, "REL2"}};
  return s;
}

// FixtureWrite takes a path as the tools do (at most 96 characters), so
// the archive is written from inside the directory.
uint16_t WriteIn(const std::string& dir, const std::string& dosPath, const FixtureSpec& spec) {
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0) return 900;
  uint16_t rc = FixtureWrite(dosPath, spec);
  if (chdir(here) != 0) return 900;
  return rc;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool Writable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

struct Dir {
  TempDir tmp;
  std::string vcf = tmp.file("VLVCS/FOO.C_V");
  std::string work = tmp.file("VLVCS/$VLVCS.WK");
  std::string temp = tmp.file("VLVCS/$VLVCS.TMP");
  std::string old;

  Dir() {
    EXPECT_EQ(0, WriteIn(tmp.path(), "VLVCS\\FOO.C_V", Archive()));
    chmod(vcf.c_str(), 0444);  // as the tools leave it between writes
    old = ReadFileBytes(vcf);
  }
  RunResult Run(const Tool& t, const RunOptions& extra = RunOptions(),
                const std::vector<std::string>& prefix = {}) const {
    RunOptions o = extra;
    o.cwd = tmp.path();
    o.unsetEnv.push_back("VLTEST_CRASH_AT");
    o.unsetEnv.push_back("VLTEST_FAIL_WRITE");
    o.unsetEnv.push_back("VLTEST_FAIL_READ");
    for (const auto& kv : extra.env) {
      o.unsetEnv.erase(std::remove(o.unsetEnv.begin(), o.unsetEnv.end(), kv.first),
                       o.unsetEnv.end());
    }
    std::vector<std::string> args = prefix;
    std::string program = t.path;
    if (!prefix.empty()) {
      program = prefix[0];
      args.erase(args.begin());
      args.push_back(t.path);
    }
    args.insert(args.end(), t.args.begin(), t.args.end());
    return RunProgram(program, args, o);
  }
  std::string Now() const { return Exists(vcf) ? ReadFileBytes(vcf) : std::string("<missing>"); }
};

// The content a tool gives the archive when nothing goes wrong.
const std::string& NewContent(const Tool& t) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(t.name);
  if (it != cache.end()) return it->second;
  Dir d;
  RunResult r = d.Run(t);
  EXPECT_EQ(0, r.exitCode) << r.err;
  std::string now = d.Now();
  EXPECT_NE(d.old, now);
  return cache[t.name] = now;
}

void ExpectChecks(const Dir& d) {
  RunResult r = RunProgram(VLCHECK_PATH, {"FOO.C"}, [&] {
    RunOptions o;
    o.cwd = d.tmp.path();
    return o;
  }());
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
}

// The promise after any outcome: the name holds the old or the new content
// (or, after a fallback rename, nothing while the temporary file holds the
// old), and the old content is at the name or in the temporary file.
void ExpectNoLoss(const Dir& d, const std::string& fresh, const std::string& what) {
  std::string now = d.Now();
  std::string temp = Exists(d.temp) ? ReadFileBytes(d.temp) : std::string("<missing>");
  bool atName = now == d.old || now == fresh;
  EXPECT_TRUE(atName || (now == "<missing>" && temp == d.old))
      << what << ": the name holds neither the old nor the new content";
  EXPECT_TRUE(now == d.old || temp == d.old) << what << ": the old content is lost";
  if (now != "<missing>") ExpectChecks(d);
}

// What a failed rewrite leaves under the work name. After 700 the new
// content waits there, writable (the version control file is unchanged);
// after 701 it is the only whole copy of the new content besides the old
// one, so it is read-only, and the next rewrite in the directory is refused
// rather than truncating it. After every other failure there is no work
// file at all.
void ExpectWorkFileAfter(const Dir& d, const std::string& err, const std::string& fresh,
                         const Tool& t) {
  bool kept = err.rfind("0700: ", 0) == 0 || err.rfind("0701: ", 0) == 0;
  if (!kept) {
    EXPECT_FALSE(Exists(d.work)) << "a work file is left after " << err;
    return;
  }
  ASSERT_TRUE(Exists(d.work)) << "no work file after " << err;
  EXPECT_TRUE(fresh == ReadFileBytes(d.work)) << "the work file does not hold the new content";
  if (err.rfind("0700: ", 0) == 0) {
    EXPECT_TRUE(Writable(d.work)) << "the work file is read-only after 700";
    return;
  }
  EXPECT_FALSE(Writable(d.work)) << "the work file is writable after 701";
  RunResult next = d.Run(t);
  EXPECT_EQ(1, next.exitCode) << next.err;
  EXPECT_EQ(kMsg900, next.err);
  EXPECT_TRUE(fresh == ReadFileBytes(d.work)) << "the next rewrite took the work file";
}

// --- The disk fills up -------------------------------------------------

TEST(FaultTest, DiskFullAtSeveralSizesLeavesTheFileUnchanged) {
  for (const Tool& t : Tools()) {
    const size_t full = NewContent(t).size();
    for (size_t limit : {size_t(0), size_t(100), size_t(148), size_t(2048), full / 2, full - 1}) {
      SCOPED_TRACE(std::string(t.name) + " limit " + std::to_string(limit));
      Dir d;
      RunResult r = d.Run(t, RunOptions(), {VLFAULT_EXEC_PATH, "-f", std::to_string(limit)});
      EXPECT_EQ(1, r.exitCode) << r.err;
      EXPECT_EQ(kMsg901, r.err);
      EXPECT_TRUE(d.old == d.Now()) << "the version control file changed";
      EXPECT_FALSE(Exists(d.work)) << "the work file of a failed rewrite stays";
      ExpectChecks(d);
    }
  }
}

// Every disk-changing step of the run fails in turn (lib/dos's injected
// faults), until no step is left to fail (the run gets through with every
// step from that one on failing): no single failure may lose the old
// content or leave a half-written file under the name, a run that says it
// succeeded has put the whole new content in place, and a failed run leaves
// the work file as its message says.
TEST(FaultTest, EachFailingWriteStepKeepsOldOrNewContent) {
  for (const Tool& t : Tools()) {
    const std::string& fresh = NewContent(t);
    bool through = false;
    for (int n = 1; n <= 400 && !through; n++) {
      SCOPED_TRACE(std::string(t.name) + " failing step " + std::to_string(n));
      Dir d;
      RunOptions o;
      o.env["VLTEST_FAIL_WRITE"] = std::to_string(n);
      RunResult r = d.Run(t, o);
      if (r.exitCode == 0) {
        EXPECT_TRUE(fresh == d.Now()) << "a run that succeeded did not put the new content in place";
        Dir rest;
        o.env["VLTEST_FAIL_WRITE"] = std::to_string(n) + "+";
        through = rest.Run(t, o).exitCode == 0 && fresh == rest.Now();
      } else {
        EXPECT_EQ(1, r.exitCode) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex("^0[0-9]{3}: "))) << r.err;
        ExpectWorkFileAfter(d, r.err, fresh, t);
      }
      ExpectNoLoss(d, fresh, "step " + std::to_string(n));
    }
    EXPECT_TRUE(through) << t.name << " never got through";
  }
}

// --- A read-only directory ----------------------------------------------

TEST(FaultTest, ReadOnlyDirectoryRefusesTheRewrite) {
  for (const Tool& t : Tools()) {
    SCOPED_TRACE(t.name);
    Dir d;
    // As root, permissions apply only after dropping to nobody, who must
    // be able to reach and read the files.
    chmod(d.tmp.path().c_str(), 0755);
    chmod(d.tmp.file("VLVCS").c_str(), 0555);
    RunResult r = d.Run(t, RunOptions(), {VLFAULT_EXEC_PATH, "-u"});
    chmod(d.tmp.file("VLVCS").c_str(), 0755);
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_EQ(kMsg900, r.err);
    EXPECT_TRUE(d.old == d.Now()) << "the version control file changed";
    EXPECT_FALSE(Exists(d.work));
    EXPECT_FALSE(Exists(d.temp));
  }
}

// --- Another program between the read and the swap ------------------------

RunOptions AtLink(const std::string& command) {
  RunOptions o;
  o.env["LD_PRELOAD"] = VLFAULT_SHIM_PATH;
  o.env["VLFAULT_AT_LINK"] = command;
  o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  return o;
}

// Every hard link fails, as on a file system that has none.
RunOptions NoLinks() {
  RunOptions o;
  o.env["LD_PRELOAD"] = VLFAULT_SHIM_PATH;
  o.env["VLFAULT_NO_LINK"] = "1";
  o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  return o;
}

TEST(FaultTest, FileRemovedBeforeTheSwapFailsWith700) {
  for (const Tool& t : Tools()) {
    SCOPED_TRACE(t.name);
    Dir d;
    RunResult r = d.Run(t, AtLink("rm -f VLVCS/FOO.C_V"));
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_EQ(kMsg700, r.err);
    EXPECT_FALSE(Exists(d.vcf)) << "a removed file came back";
    EXPECT_TRUE(Exists(d.work)) << "the finished work file is kept after 700";
  }
}

// Another program puts other content under the name after the tool has
// read the file: the swap must fail with 700 and leave that content, not
// bury it under a rewrite of what was there before.
TEST(FaultTest, FileReplacedBeforeTheSwapKeepsTheOtherContent) {
  for (const Tool& t : Tools()) {
    SCOPED_TRACE(t.name);
    Dir d;
    FixtureSpec other = Archive();
    other.Description = "Written by another program";
    ASSERT_EQ(0, WriteIn(d.tmp.path(), "OTHER.C_V", other));
    std::string otherBytes = ReadFileBytes(d.tmp.file("OTHER.C_V"));
    RunResult r = d.Run(t, AtLink("rm -f VLVCS/FOO.C_V && cp OTHER.C_V VLVCS/FOO.C_V"));
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_EQ(kMsg700, r.err);
    EXPECT_TRUE(otherBytes == d.Now()) << "the other program's content was lost";
  }
}

// A second rewrite started while the first holds the work file cannot
// begin (900); the first completes.
TEST(FaultTest, SecondRewriteDuringTheSwapFailsWith900) {
  for (const Tool& t : Tools()) {
    SCOPED_TRACE(t.name);
    Dir d;
    std::string second = std::string("'") + VLLABEL_PATH + "' /aSECOND FOO.C >second.out 2>second.err";
    RunResult r = d.Run(t, AtLink(second));
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(NewContent(t) == d.Now()) << "the first rewrite did not complete";
    EXPECT_EQ(std::string("Modifying FOO.C\n"), ReadFileBytes(d.tmp.file("second.out")));
    EXPECT_EQ(kMsg900, ReadFileBytes(d.tmp.file("second.err")));
    ExpectChecks(d);
  }
}

// --- A crash at every step of the swap --------------------------------------

// The crash points of the swap, read from its source so that a new point
// is covered as soon as it is added.
std::vector<std::string> CrashPoints() {
  std::ifstream in(VCFMISC_SOURCE);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> points;
  std::regex re("VCF_TEST_POINT\\(\"([a-z0-9-]+)\"\\)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    points.push_back((*it)[1]);
  }
  return points;
}

// The rewrite after a crash that left the new content in place: any
// further change must go through.
const Tool kLaterEdit = {"vllabel", VLLABEL_PATH, {"/aLATER", "FOO.C"}};

// A kill at every crash point, on both ways the swap keeps the previous
// content: a hard link, and the renames of a file system without hard links
// (the preloaded shim makes every link fail). After each kill nothing is
// lost: the old content is at the name or in the temporary file, and the
// new content at the name or in the work file, which is then writable. A
// crash before the rename leaves the old content, and running the tool
// again completes the change; a crash after it leaves the new content, and
// a further change goes through. Every point is reached on one of the two
// ways at least.
TEST(FaultTest, CrashAtEveryStepOfTheSwapKeepsOldOrNewContent) {
  std::vector<std::string> points = CrashPoints();
  ASSERT_GE(points.size(), 8u) << "no crash points found in " << VCFMISC_SOURCE;
  std::set<std::string> reached;
  for (const Tool& t : Tools()) {
    const std::string& fresh = NewContent(t);
    for (bool noLink : {false, true}) {
      for (const std::string& point : points) {
        SCOPED_TRACE(std::string(t.name) + (noLink ? " without links" : " with links") + " at " +
                     point);
        Dir d;
        RunOptions base = noLink ? NoLinks() : RunOptions();
        RunOptions o = base;
        o.env["VLTEST_CRASH_AT"] = point;
        RunResult r = d.Run(t, o);
        if (r.exitCode == 0) {
          // Not a step of this way of swapping.
          EXPECT_TRUE(fresh == d.Now()) << "a run that succeeded did not put the new content in place";
          continue;
        }
        EXPECT_EQ(128 + 9, r.exitCode) << "the process was not killed at " << point << ": " << r.err;
        reached.insert(point);
        ExpectNoLoss(d, fresh, point);
        bool workLeft = Exists(d.work);
        if (workLeft) {
          EXPECT_TRUE(fresh == ReadFileBytes(d.work)) << "the work file lost the new content";
          EXPECT_TRUE(Writable(d.work)) << "a crash left a read-only work file";
          EXPECT_TRUE(d.old == d.Now() || d.Now() == "<missing>") << "the name holds other content";
        } else {
          EXPECT_TRUE(fresh == d.Now()) << "the new content is lost";
        }
        // Only the renames leave the name empty for a moment; the previous
        // content is then the temporary file (checked above).
        if (d.Now() == "<missing>") continue;
        RunResult again = d.Run(workLeft ? t : kLaterEdit, base);
        EXPECT_EQ(0, again.exitCode) << again.err;
        if (workLeft) {
          EXPECT_TRUE(fresh == d.Now()) << "the run after the crash did not complete";
        }
        EXPECT_FALSE(Exists(d.work));
        EXPECT_FALSE(Writable(d.vcf)) << "the version control file is left writable";
        ExpectChecks(d);
      }
    }
  }
  for (const std::string& point : points) EXPECT_EQ(1u, reached.count(point)) << point << " never reached";
}

}  // namespace
