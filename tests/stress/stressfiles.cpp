// Archive helpers of the stress tests (see stressfiles.h).
#include "tests/stress/stressfiles.h"

#include <sys/stat.h>

#include <cstring>

#include "tests/fixture/fixturepatch.h"

// Builds small archives for the stress tests and checks what a tool has made of them. A test
// writes a FixtureSpec with WriteArchive, runs a tool on the file, then hands the same spec to
// ArchiveProblems, which takes the expected lines from it. WriteArchive gets its file name from
// ArchivePath, and the mode it sets last is the one IsReadOnly looks for.
FixtureVersion StressVersion(uint16_t rev, std::vector<std::string> lines, std::string comment) {
  return FixtureMakeVersion(rev, std::move(lines), std::move(comment), "", 0x100u + rev);
}

FixtureSpec StressSpec(const std::string& source) {
  FixtureSpec s;
  s.SourceName = source;
  s.Description = "stress test archive of " + source;
  s.Labels = {{1, "REL1"}};
  s.Versions.push_back(
      StressVersion(1, {"int a;\r\n", "int b;\r\n", "/* $Revision: 1 $ */\r\n"}, "first"));
  s.Versions.push_back(
      StressVersion(2, {"int a;\r\n", "int c;\r\n", "/* $Revision: 2 $ */\r\n"}, "second"));
  s.Versions.push_back(StressVersion(3, {"int a;\r\n", "int c;\r\n", "int d;\r\n"}));
  return s;
}

std::string ArchivePath(const std::string& dir, const std::string& source) {
  std::string name = source;
  size_t dot = name.find('.');
  // A short extension is filled with underscores up to a V in third place. The length includes the
  // dot: FOO.C has 2, so 4 - 2 - 1 = 1 underscore gives FOO.C_V, while FOO.CPP becomes FOO.CPV.
  if (dot == std::string::npos) name += ".__V";
  else if (name.size() - dot < 4) name += std::string(4 - (name.size() - dot) - 1, '_') + "V";
  else name[dot + 3] = 'V';
  return dir + "/VLVCS/" + name;
}

bool WriteArchive(const std::string& dir, const FixtureSpec& spec) {
  mkdir((dir + "/VLVCS").c_str(), 0755);
  std::string path = ArchivePath(dir, spec.SourceName);
  if (FixtureWrite(path, spec) != 0) return false;
  return chmod(path.c_str(), 0444) == 0;
}

std::vector<std::string> ArchiveProblems(const std::string& path, const FixtureSpec& spec,
                                         const std::vector<uint16_t>& revisions,
                                         const std::vector<std::pair<uint16_t, std::string>>& labels) {
  std::vector<std::string> problems = FixtureVerify(path);
  // A damaged archive ends the check here; the comparisons below run only on one that verifies.
  if (!problems.empty()) return problems;
  FixtureArchive a;
  if (FixtureLoad(path, &a) != 0) return {"cannot load " + path};
  if (spec.SourceName != a.Hdr.SourceName)
    problems.push_back("source name " + std::string(a.Hdr.SourceName) + ", expected " +
                       spec.SourceName);
  std::vector<std::pair<uint16_t, std::string>> got;
  for (const LabelRec& l : a.Labels) got.emplace_back(l.Revision, l.Label);
  if (got != labels) {
    std::string text = "labels:";
    for (const auto& l : got) text += " " + l.second + "=" + std::to_string(l.first);
    problems.push_back(text);
  }
  // The loop below looks only at the listed revisions, so a version that should have been deleted
  // shows up through this count.
  if (a.Versions.size() != revisions.size())
    problems.push_back("version count " + std::to_string(a.Versions.size()));
  for (uint16_t rev : revisions) {
    const FixtureVersion* want = nullptr;
    for (const FixtureVersion& v : spec.Versions)
      if (v.Revision == rev) want = &v;
    std::vector<std::string> expected;
    for (const std::string& l : want->Lines) expected.push_back(FixtureAsStored(l, spec.Binary));
    std::vector<std::string> lines;
    if (!FixtureRetrieveLines(path, rev, &lines))
      problems.push_back("revision " + std::to_string(rev) + " does not retrieve");
    else if (lines != expected)
      problems.push_back("revision " + std::to_string(rev) + " retrieves other lines");
  }
  return problems;
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  // A missing file counts as not read-only. The write bits of owner, group and others are tested
  // rather than actual access, so the answer is the same for root.
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}
