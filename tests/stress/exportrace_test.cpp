// vlexport beside rewrites of the archive it reads, with real processes.
//
// A label edit loop adds and drops a label on FOO.C (each a rewrite that
// renames a new file over the archive, every record moved by the label's
// size) while vlexport exports FOO.C again and again. Every export must be
// the stream of the archive as it was before or after some edit, whole:
// never a sound archive reported damaged. A run may find the archive held
// by the rewrite (0800, no stream end), as every reader may. The loop is a
// guard: the step between two opens that it looks for is hit for certain by
// the export test ArchiveRewrittenWhileRead, through a test hook.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixture/fixture.h"
#include "tests/stress/spawn.h"
#include "tests/stress/stressfiles.h"
#include "tests/support/runprog.h"

#ifdef VLEXPORT_PATH
namespace {

const int kEdits = 60;     // label edits
const int kVersions = 60;  // of FOO.C, each with a table of its own
const int kLines = 2000;

FixtureSpec ManyVersions() {
  FixtureSpec s;
  s.SourceName = "FOO.C";
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; i++) lines.push_back("line " + std::to_string(i) + "\r\n");
  for (int v = 1; v <= kVersions; v++) {
    lines[size_t(v * 7 % kLines)] = "changed in " + std::to_string(v) + "\r\n";
    s.Versions.push_back(StressVersion(uint16_t(v), lines, "version " + std::to_string(v)));
  }
  return s;
}

TEST(StressExport, StressExportBesideRewrites) {
  TempDir dir;
  SpawnOptions opts;
  opts.cwd = dir.path();
  opts.env = {"TZ=UTC"};
  ASSERT_TRUE(WriteArchive(dir.path(), ManyVersions()));
  // The two states the archive takes: without the label and with it.
  SpawnResult off = Spawn(VLEXPORT_PATH, {"FOO.C"}, opts);
  ASSERT_EQ(off.exitCode, 0) << Describe(off);
  SpawnResult r = Spawn(VLLABEL_PATH, {"/aTMP", "/r6", "FOO.C"}, opts);
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  SpawnResult on = Spawn(VLEXPORT_PATH, {"FOO.C"}, opts);
  ASSERT_EQ(on.exitCode, 0) << Describe(on);
  ASSERT_NE(on.out, off.out);
  bool labelled = true;

  std::atomic<bool> editing{true};
  std::mutex mu;
  std::vector<std::string> wrong;
  int exports = 0, held = 0;
  std::thread reader([&] {
    while (editing) {
      SpawnResult e = Spawn(VLEXPORT_PATH, {"FOO.C"}, opts);
      std::lock_guard<std::mutex> lock(mu);
      exports++;
      bool whole = e.exitCode == 0 && ((e.out == off.out && e.err == off.err) ||
                                       (e.out == on.out && e.err == on.err));
      if (e.exitCode == 1 && e.err == "0800: Cannot open Vorland file VLVCS\\FOO.C_V\n") {
        held++;
      } else if (!whole) {
        wrong.push_back(Describe(e));
      }
    }
  });
  int done = 0;
  for (int i = 0; i < kEdits * 10 && done < kEdits; i++) {
    std::vector<std::string> args = labelled ? std::vector<std::string>{"/x", "/vTMP", "FOO.C"}
                                             : std::vector<std::string>{"/aTMP", "/r6", "FOO.C"};
    SpawnResult edit = Spawn(VLLABEL_PATH, args, opts);
    if (edit.exitCode == 0) {
      labelled = !labelled;
      done++;
    }
  }
  editing = false;
  reader.join();
  std::cout << exports << " exports, " << held << " found the archive held, " << done
            << " label edits\n";
  for (const std::string& w : wrong) ADD_FAILURE() << w;
  EXPECT_GT(done, 0);
  EXPECT_GT(exports, held);
}

}  // namespace
#endif
