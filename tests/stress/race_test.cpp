// Rewrites racing readers, with real processes on real files.
//
// One directory holds three archives. Label edits add and drop a label on
// FOO.C again and again while checkers and difference runs read FOO.C in a
// loop; at the same time label edits rewrite BAR.C and deletions rewrite
// fresh copies of COPY.C in the same directory, so the rewrites collide on
// the directory's one work file name. Every output of every run is compared
// with the forms it may take: a reader either gives its full sound report or
// cannot open the file (800); a rewrite either succeeds or fails cleanly
// (900 when the work file is taken, 700 when the archive is held open).
// After the run every archive passes the full check and the fixture's
// verification, and every version retrieves its lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/dos/dosfile.h"
#include "tests/fixture/fixture.h"
#include "tests/stress/spawn.h"
#include "tests/stress/stressfiles.h"
#include "tests/support/runprog.h"

namespace {

typedef std::vector<std::pair<uint16_t, std::string>> Labels;

const char kWorkTaken[] = "0900: Cannot create version control file VLVCS\\$VLVCS.WK\n";

std::string ArchiveName(const std::string& source) {
  std::string p = ArchivePath("", source);
  return p.substr(p.rfind('/') + 1);
}

std::string RenameRefused(const std::string& source) {
  return "0700: Cannot rename VLVCS\\" + ArchiveName(source) + " to VLVCS\\$VLVCS.TMP\n";
}

std::string Held(const std::string& source) {
  return "0800: Cannot open Vorland file VLVCS\\" + ArchiveName(source) + "\n";
}

// What the full check prints for a sound three-version archive.
std::string CheckedOk(const std::string& source) {
  return "checking " + source + " ..... - ... OK\n";
}

// Tallies the outcomes of every run and keeps the ones that are not allowed.
class Outcomes {
 public:
  void Count(const std::string& what) {
    std::lock_guard<std::mutex> lock(mu_);
    counts_[what]++;
  }
  void Wrong(const std::string& what, const SpawnResult& r) {
    std::lock_guard<std::mutex> lock(mu_);
    wrong_.push_back(what + ": " + Describe(r));
  }
  std::vector<std::string> WrongOnes() {
    std::lock_guard<std::mutex> lock(mu_);
    return wrong_;
  }
  std::string Summary() {
    std::lock_guard<std::mutex> lock(mu_);
    std::string s;
    for (const auto& kv : counts_) s += "  " + kv.first + ": " + std::to_string(kv.second) + "\n";
    return s;
  }

 private:
  std::mutex mu_;
  std::map<std::string, int> counts_;
  std::vector<std::string> wrong_;
};

class StressRace : public ::testing::Test {
 protected:
  void SetUp() override {
    opts_.cwd = dir_.path();
    foo_ = StressSpec("FOO.C");
    bar_ = StressSpec("BAR.C");
    copy_ = StressSpec("COPY.C");
    ASSERT_TRUE(WriteArchive(dir_.path(), foo_));
    ASSERT_TRUE(WriteArchive(dir_.path(), bar_));
    ASSERT_TRUE(WriteArchive(dir_.path(), copy_));
    copyBytes_ = ReadFileBytes(ArchivePath(dir_.path(), "COPY.C"));
    WriteFileBytes(dir_.file("FOO.C"), "int a;\r\nint x;\r\n");
    mkdir(dir_.file("done").c_str(), 0755);
  }

  SpawnResult Run(const char* program, const std::vector<std::string>& args) {
    return Spawn(program, args, opts_);
  }

  // One label edit of source: adds REL when it has none, drops it when it
  // has one. A failed rewrite must leave the label as it was. Returns true
  // when the rewrite was done.
  bool LabelStep(const std::string& source, bool* on, Outcomes* o) {
    const std::string modifying = "Modifying " + source + "\n";
    std::vector<std::string> args = *on ? std::vector<std::string>{"/x", "/vREL", source}
                                        : std::vector<std::string>{"/aREL", source};
    SpawnResult r = Run(VLLABEL_PATH, args);
    std::string what = "vllabel " + source;
    if (r.exitCode == 0 && r.out == modifying && r.err.empty()) {
      *on = !*on;
      o->Count(what + " done");
      return true;
    }
    if (r.exitCode == 1 && r.out == modifying && r.err == kWorkTaken) {
      o->Count(what + " 900");
    } else if (r.exitCode == 1 && r.out == modifying && r.err == RenameRefused(source)) {
      o->Count(what + " 700");
    } else {
      o->Wrong(what + (*on ? " /x /vREL" : " /aREL"), r);
    }
    return false;
  }

  // Puts a fresh copy of COPY.C's archive in place and deletes its newest
  // version. Each result is moved to done/COPYn.C_V (n counted in *done)
  // for the checks after the run; a failed deletion must leave the copy
  // byte for byte as it was.
  bool DeleteStep(int* done, Outcomes* o) {
    const std::string archive = ArchivePath(dir_.path(), "COPY.C");
    unlink(archive.c_str());
    int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    bool written =
        fd >= 0 && write(fd, copyBytes_.data(), copyBytes_.size()) == ssize_t(copyBytes_.size());
    if (fd >= 0) close(fd);
    if (!written) {
      o->Wrong("installing a copy", SpawnResult{});
      return false;
    }
    SpawnResult r = Run(VLDEL_PATH, {"COPY.C"});
    const std::string deleting = "deleting from COPY.C\n";
    if (r.exitCode == 0 && r.out == deleting && r.err.empty()) {
      ++*done;
      std::string kept = dir_.file("done/COPY" + std::to_string(*done) + ".C_V");
      rename(archive.c_str(), kept.c_str());
      o->Count("vldel COPY.C done");
      return true;
    }
    if (r.exitCode == 1 && r.out == deleting &&
        (r.err == kWorkTaken || r.err == RenameRefused("COPY.C"))) {
      o->Count(std::string("vldel COPY.C ") + (r.err == kWorkTaken ? "900" : "700"));
      if (ReadFileBytes(archive) != copyBytes_) o->Wrong("vldel COPY.C changed the copy", r);
    } else {
      o->Wrong("vldel COPY.C", r);
    }
    return false;
  }

  // The race itself; see the tests below.
  void Race(bool concurrentRewrites);

  TempDir dir_;
  SpawnOptions opts_;
  FixtureSpec foo_, bar_, copy_;
  std::string copyBytes_;
};

void StressRace::Race(bool concurrentRewrites) {
  // The sound reports, taken before anything runs concurrently.
  SpawnResult check = Run(VLCHECK_PATH, {"FOO.C", "BAR.C"});
  ASSERT_EQ(check.out, CheckedOk("FOO.C") + CheckedOk("BAR.C") + "No errors detected\n");
  ASSERT_EQ(check.err, "");
  ASSERT_EQ(check.exitCode, 0);
  const std::string body =
      "--- < 2 --- > 2 ---\n"
      "< int x;\r\n"
      "--\n"
      "> int c;\r\n"
      "> int d;\r\n";
  SpawnResult diffLast = Run(VLDIFF_PATH, {"FOO.C"});
  ASSERT_EQ(diffLast.out, "=== FOO.C < current > last ===\n" + body);
  ASSERT_EQ(diffLast.err, "");
  SpawnResult diffVersions = Run(VLDIFF_PATH, {"/r1", "/r3", "FOO.C"});
  ASSERT_EQ(diffVersions.err, "");
  ASSERT_EQ(diffVersions.exitCode, 0);
  ASSERT_NE(diffVersions.out.find("=== FOO.C < /R1 > /R3 ===\n"), std::string::npos);

  // Each reader's allowed forms: (stdout, stderr, exit code) -> outcome name.
  struct Form {
    std::string out, err;
    int exitCode;
    std::string name;
  };
  std::vector<Form> checkForms;
  for (int held = 0; held < 4; held++) {
    Form f{"", "", 0, "vlcheck"};
    int errors = 0;
    for (int k = 0; k < 2; k++) {
      std::string source = k == 0 ? "FOO.C" : "BAR.C";
      if (held & (1 << k)) {
        f.out += "checking " + source + " \n";
        f.err += Held(source);
        f.name += " " + source + " 800";
        errors++;
      } else {
        f.out += CheckedOk(source);
        f.name += " " + source + " ok";
      }
    }
    f.out += errors == 0 ? "No errors detected\n"
                         : std::to_string(errors) + (errors > 1 ? " errors" : " error") +
                               " detected\n";
    f.exitCode = errors ? 1 : 0;
    checkForms.push_back(f);
  }
  struct DiffRun {
    std::vector<std::string> args;
    std::vector<Form> forms;
  };
  std::vector<DiffRun> diffRuns = {
      {{"FOO.C"}, {{diffLast.out, "", 0, "vldiff last"}}},
      {{"/vREL", "FOO.C"},
       {{"=== FOO.C < current > /VREL ===\n" + body, "", 0, "vldiff /vREL labelled"},
        {"=== FOO.C does not exist in version REL ===\n", "", 0, "vldiff /vREL unlabelled"}}},
      {{"/r1", "/r3", "FOO.C"}, {{diffVersions.out, "", 0, "vldiff /r1 /r3"}}},
  };
  for (DiffRun& d : diffRuns) d.forms.push_back({"", Held("FOO.C"), 0, "vldiff 800"});

  Outcomes outcomes;
  auto classify = [&outcomes](const std::vector<Form>& forms, const SpawnResult& r,
                              const std::string& what) {
    for (const Form& f : forms) {
      if (r.out == f.out && r.err == f.err && r.exitCode == f.exitCode) {
        outcomes.Count(f.name);
        return;
      }
    }
    outcomes.Wrong(what, r);
  };

  // Writers: label edits of FOO.C and deletions on copies of COPY.C, in
  // turn in one thread or each in its own beside label edits of BAR.C.
  const int kEdits = 60, kDeletes = 30, kAttempts = 10;
  std::atomic<int> writersLeft{concurrentRewrites ? 3 : 1};
  bool fooOn = false, barOn = false;
  int fooDone = 0, barDone = 0, copies = 0;
  std::vector<std::thread> threads;
  if (concurrentRewrites) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEdits * kAttempts && fooDone < kEdits; i++)
        fooDone += LabelStep("FOO.C", &fooOn, &outcomes);
      writersLeft--;
    });
    threads.emplace_back([&] {
      for (int i = 0; i < kEdits * kAttempts && barDone < kEdits; i++)
        barDone += LabelStep("BAR.C", &barOn, &outcomes);
      writersLeft--;
    });
    threads.emplace_back([&] {
      for (int i = 0; i < kDeletes * kAttempts && copies < kDeletes; i++)
        DeleteStep(&copies, &outcomes);
      writersLeft--;
    });
  } else {
    threads.emplace_back([&] {
      for (int i = 0; i < kEdits * kAttempts && (fooDone < kEdits || copies < kDeletes); i++) {
        if (fooDone < kEdits) fooDone += LabelStep("FOO.C", &fooOn, &outcomes);
        if (copies < kDeletes && i % 2 == 0) DeleteStep(&copies, &outcomes);
      }
      writersLeft--;
    });
  }
  threads.emplace_back([&] {
    while (writersLeft > 0) classify(checkForms, Run(VLCHECK_PATH, {"FOO.C", "BAR.C"}), "vlcheck");
  });
  threads.emplace_back([&] {
    for (size_t i = 0; writersLeft > 0; i++) {
      const DiffRun& d = diffRuns[i % diffRuns.size()];
      classify(d.forms, Run(VLDIFF_PATH, d.args), "vldiff");
    }
  });
  for (std::thread& t : threads) t.join();

  std::cout << "outcomes:\n" << outcomes.Summary();
  for (const std::string& w : outcomes.WrongOnes()) ADD_FAILURE() << w;
  EXPECT_GT(fooDone, 0);
  if (concurrentRewrites) {
    EXPECT_GT(barDone, 0);
  }
  EXPECT_GT(copies, 0);

  // Every archive is whole, holds its own content and the labels the
  // successful rewrites left.
  check = Run(VLCHECK_PATH, {"FOO.C", "BAR.C"});
  EXPECT_EQ(check.out, CheckedOk("FOO.C") + CheckedOk("BAR.C") + "No errors detected\n");
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(check.exitCode, 0);
  Labels fooLabels = {{1, "REL1"}}, barLabels = {{1, "REL1"}};
  if (fooOn) fooLabels.push_back({3, "REL"});
  if (barOn) barLabels.push_back({3, "REL"});
  for (const std::string& p : ArchiveProblems(ArchivePath(dir_.path(), "FOO.C"), foo_, {1, 2, 3},
                                              fooLabels))
    ADD_FAILURE() << "FOO.C_V: " << p;
  for (const std::string& p : ArchiveProblems(ArchivePath(dir_.path(), "BAR.C"), bar_, {1, 2, 3},
                                              barLabels))
    ADD_FAILURE() << "BAR.C_V: " << p;
  // Between rewrites every archive is read-only, refused swaps included.
  for (const char* source : {"FOO.C", "BAR.C"}) {
    EXPECT_TRUE(IsReadOnly(ArchivePath(dir_.path(), source))) << source;
  }
  if (access(ArchivePath(dir_.path(), "COPY.C").c_str(), F_OK) == 0) {
    EXPECT_EQ(ReadFileBytes(ArchivePath(dir_.path(), "COPY.C")), copyBytes_);
  }
  std::vector<std::string> copyNames;
  std::string copyReport;
  for (int n = 1; n <= copies; n++) {
    std::string path = dir_.file("done/COPY" + std::to_string(n) + ".C_V");
    for (const std::string& p : ArchiveProblems(path, copy_, {1, 2}, {{1, "REL1"}}))
        ADD_FAILURE() << path << ": " << p;
    copyNames.push_back("COPY" + std::to_string(n) + ".C");
    copyReport += "checking COPY" + std::to_string(n) + ".C ..... - .. OK\n";
  }
  if (!copyNames.empty()) {
    copyNames.insert(copyNames.begin(), "/ddone");
    SpawnResult c = Run(VLCHECK_PATH, copyNames);
    EXPECT_EQ(c.out, copyReport + "No errors detected\n");
    EXPECT_EQ(c.err, "");
  }
}

// One rewriter (label edits of FOO.C, deletions on copies of COPY.C in the
// same directory, in turn) races checkers and difference runs on FOO.C.
TEST_F(StressRace, StressRewritesRaceReaders) { Race(false); }

// The same race with label edits of BAR.C at the same time: two rewrites in
// one directory. The second one to want the work file gets 900; neither may
// ever take over the other's work file after its swap.
TEST_F(StressRace, StressConcurrentRewritesRaceReaders) { Race(true); }

// A reader that holds the archive open keeps the swap from happening: the
// rewrite fails with 700, the archive keeps its content, and the reader
// reads the whole old file to its end.
TEST_F(StressRace, StressHeldArchiveRefusesSwap) {
  const std::string archive = ArchivePath(dir_.path(), "FOO.C");
  const std::string before = ReadFileBytes(archive);
  DosFile* reader = DosOpen(archive.c_str(), DOS_OPEN_READ, false);
  ASSERT_NE(reader, nullptr);
  SpawnResult r = Run(VLLABEL_PATH, {"/aREL", "FOO.C"});
  EXPECT_EQ(r.out, "Modifying FOO.C\n");
  EXPECT_EQ(r.err, RenameRefused("FOO.C"));
  EXPECT_EQ(r.exitCode, 1);
  std::string seen(before.size() + 16, '\0');
  seen.resize(DosRead(reader, &seen[0], seen.size()));
  EXPECT_EQ(seen, before);
  DosClose(reader);
  EXPECT_EQ(ReadFileBytes(archive), before);

  r = Run(VLLABEL_PATH, {"/aREL", "FOO.C"});
  EXPECT_EQ(r.out, "Modifying FOO.C\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  for (const std::string& p : ArchiveProblems(archive, foo_, {1, 2, 3}, {{1, "REL1"}, {3, "REL"}}))
    ADD_FAILURE() << p;
}

// While one rewrite holds the directory's work file, a rewrite of another
// archive in that directory fails with 900 and leaves its archive alone.
TEST_F(StressRace, StressWorkFileHeldRefusesSecondRewrite) {
  const std::string work = dir_.file("VLVCS/$VLVCS.WK");
  DosFile* held = DosOpen(work.c_str(), DOS_OPEN_CREATE, false);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(DosWrite(held, "partial", 7), 7u);
  ASSERT_EQ(DosFlush(held), 0);
  const std::string bar = ReadFileBytes(ArchivePath(dir_.path(), "BAR.C"));

  SpawnResult r = Run(VLLABEL_PATH, {"/aREL", "BAR.C"});
  EXPECT_EQ(r.out, "Modifying BAR.C\n");
  EXPECT_EQ(r.err, kWorkTaken);
  EXPECT_EQ(r.exitCode, 1);
  r = Run(VLDEL_PATH, {"COPY.C"});
  EXPECT_EQ(r.out, "deleting from COPY.C\n");
  EXPECT_EQ(r.err, kWorkTaken);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(ArchivePath(dir_.path(), "BAR.C")), bar);
  EXPECT_EQ(ReadFileBytes(ArchivePath(dir_.path(), "COPY.C")), copyBytes_);
  // The holder's work file is neither removed nor emptied.
  EXPECT_EQ(ReadFileBytes(work), "partial");
  DosClose(held);
}

// A swap refused because a reader holds the archive drops the temporary
// name it had linked to the archive; the next rewrite in the directory must
// not clear the archive's read-only attribute through a leftover link.
TEST_F(StressRace, StressRefusedSwapKeepsReadOnly) {
  const std::string archive = ArchivePath(dir_.path(), "FOO.C");
  DosFile* reader = DosOpen(archive.c_str(), DOS_OPEN_READ, false);
  ASSERT_NE(reader, nullptr);
  SpawnResult r = Run(VLLABEL_PATH, {"/aREL", "FOO.C"});
  EXPECT_EQ(r.err, RenameRefused("FOO.C"));
  DosClose(reader);
  r = Run(VLLABEL_PATH, {"/aREL", "BAR.C"});
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_TRUE(IsReadOnly(archive));
  EXPECT_TRUE(IsReadOnly(ArchivePath(dir_.path(), "BAR.C")));
}

// A second rewrite that opens the work file name while the first still has
// it, and gets its lock only after the first has swapped the file in and
// closed it, must not truncate what is by then the first archive: once
// locked, the open sees that the name no longer leads to its file and fails
// (900). strace's delay injection widens the window: the first rewrite is
// held at its fsync of the work file, the second between opening the work
// file and locking it.
TEST_F(StressRace, StressWorkFileTakenOverAfterSwap) {
  const char* strace = "/usr/bin/strace";
  if (access(strace, X_OK) != 0) GTEST_SKIP() << "needs strace";
#ifdef STRESS_SANITIZED
  // LeakSanitizer refuses to run under ptrace; the plain build runs this.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  const std::string work = dir_.file("VLVCS/$VLVCS.WK");
  SpawnResult first;
  std::thread a([&] {
    first = Run(strace, {"-o", "/dev/null", "-e", "inject=fsync:delay_enter=1500000:when=1",
                         VLLABEL_PATH, "/aREL", "FOO.C"});
  });
  for (int i = 0; i < 5000 && access(work.c_str(), F_OK) != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // fcntl calls 1-3 belong to opening BAR.C_V, 4 on to the work file.
  SpawnResult second = Run(strace, {"-o", "/dev/null", "-e",
                                    "inject=fcntl:delay_enter=2000000:when=4", VLLABEL_PATH,
                                    "/aREL", "BAR.C"});
  a.join();
  EXPECT_EQ(first.exitCode, 0) << Describe(first);
  EXPECT_TRUE(second.exitCode == 0 || second.err == kWorkTaken) << Describe(second);
  for (const std::string& p : ArchiveProblems(ArchivePath(dir_.path(), "FOO.C"), foo_, {1, 2, 3},
                                              {{1, "REL1"}, {3, "REL"}}))
    ADD_FAILURE() << "FOO.C_V: " << p;
}

}  // namespace
