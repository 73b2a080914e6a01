// Archives and program runs for the vllog and vlcat tests.
#include "tools/log/tests/historytest.h"

#include <cstdlib>
#include <filesystem>

// The parent is set after FixtureMakeVersion has built the version, overwriting whatever it put
// there; a parent of 0 marks a version that starts a history.
FixtureVersion HistVersion(uint16_t rev, uint16_t parent, std::vector<std::string> lines,
                           std::string comment, std::string branch) {
  FixtureVersion v = FixtureMakeVersion(rev, std::move(lines), std::move(comment), std::move(branch));
  v.ParentRevision = parent;
  return v;
}

// Two lines fork at revision 1: 1, 2, 4 and, on branch FIX, 1, 3, 5. Against their parents,
// revisions 2 and 4 each add one line and remove one, 3 only adds "d" and 5 only removes "c".
// Label GONE names revision 9, which has no version here, and revision 3 alone is locked.
FixtureSpec ForkedHistory() {
  FixtureSpec s;
  s.ExtraFlags = 0x02;
  s.Description = "Main program\r\nfor the caf\x82\r\n";
  s.Labels.push_back({1, "REL1"});
  s.Labels.push_back({3, "BETA"});
  s.Labels.push_back({9, "GONE"});
  s.Versions.push_back(HistVersion(1, 0, {"a\r\n", "b\r\n", "c\r\n"}, "first\r\n"));
  s.Versions.push_back(HistVersion(2, 1, {"a\r\n", "B\r\n", "c\r\n"}, "second\r\nline two"));
  FixtureVersion v3 = HistVersion(3, 1, {"a\r\n", "b\r\n", "c\r\n", "d\r\n"}, "on fix \x82\xe1", "FIX");
  v3.LockedBy = "JOHN";
  s.Versions.push_back(v3);
  s.Versions.push_back(HistVersion(4, 2, {"a\r\n", "B\r\n", "/* $Revision: $ */\r\n"}, "quote \" and \\"));
  s.Versions.push_back(HistVersion(5, 3, {"a\r\n", "b\r\n", "d\r\n"}, "", "FIX"));
  return s;
}

// The archive is parsed before it is changed, so damage gets the layout of the intact file along
// with the bytes to alter. If loading fails, its code is returned and the file stays untouched.
uint16_t DamageArchive(const std::string& path, ArchiveDamage damage) {
  FixtureArchive a;
  uint16_t rc = FixtureLoad(path, &a);
  if (rc) return rc;
  std::string bytes = ReadFileBytes(path);
  damage(&bytes, a);
  WriteFileBytes(path, bytes);
  return 0;
}

// The extension is padded with underscores, cut to two characters and followed by V: "main.c"
// gives "main.c_V", and a name without a dot ends in ".__V". The split is at the first dot.
std::string HistoryTest::VcfFile(const std::string& name, const std::string& dir) const {
  size_t dot = name.find('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = (dot == std::string::npos ? "" : name.substr(dot + 1)) + "__";
  return dir_.file(dir) + "/" + base + "." + ext.substr(0, 2) + "V";
}

// parent is asked only for revisions 2 to n; revision 1 is the root even when n is 0.
FixtureSpec ForkOf(uint16_t n, uint16_t (*parent)(uint16_t)) {
  FixtureSpec s;
  s.Versions.push_back(HistVersion(1, 0, {"base\r\n"}));
  for (uint16_t rev = 2; rev <= n; rev++) {
    s.Versions.push_back(HistVersion(rev, parent(rev), {"line " + std::to_string(rev) + "\r\n"}));
  }
  return s;
}

// A failed ASSERT_EQ returns from this helper only, so the calling test runs on.
void HistoryTest::Archive(const FixtureSpec& spec, const std::string& name, const std::string& dir) {
  std::filesystem::create_directories(dir_.file(dir));
  ASSERT_EQ(FixtureWrite(VcfFile(name, dir), spec), 0);
}

// Fixing the zone and dropping VLUSERNAME keeps the tester's own settings out of the expected
// output.
RunOptions HistoryTest::Options() const {
  RunOptions o;
  o.cwd = dir_.path();
  o.unsetEnv = {"VLUSERNAME"};
  o.env["TZ"] = "UTC";
  return o;
}

RunOptions HistoryTest::Preloading(const char* shim) const {
  RunOptions o = Options();
  o.env["LD_PRELOAD"] = shim;
  // The shim comes before a sanitizer's runtime in the library list; the
  // options the run was given otherwise (leak checks, abort on error) stay.
  const char* given = std::getenv("ASAN_OPTIONS");
  std::string asan = given ? given : "";
  o.env["ASAN_OPTIONS"] = asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0";
  return o;
}

RunResult HistoryTest::Run(const char* program, const std::vector<std::string>& args) const {
  return RunProgram(program, args, Options());
}

RunResult HistoryTest::RunRewritingAtSecondOpen(const char* program,
                                              const std::vector<std::string>& args,
                                              const std::string& match,
                                              const std::string& rewrite) const {
  RunOptions o = Preloading(VLTEST_OPENSHIM_PATH);
  o.env["VLTEST_OPEN_MATCH"] = match;
  o.env["VLTEST_AT_SECOND_OPEN"] = rewrite;
  return RunProgram(program, args, o);
}

// EXPECT_EQ lets all three results be reported from one failing run.
void HistoryTest::Expect(const char* program, const std::vector<std::string>& args,
                         const std::string& out, const std::string& err, int exitCode,
                         const std::string& what) const {
  RunResult r = Run(program, args);
  EXPECT_EQ(r.out, out) << what;
  EXPECT_EQ(r.err, err) << what;
  EXPECT_EQ(r.exitCode, exitCode) << what;
}
