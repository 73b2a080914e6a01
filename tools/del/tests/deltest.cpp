// Shared helpers of the vldel tests (see deltest.h).
#include "tools/del/tests/deltest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>

namespace deltest {

FixtureVersion Version(uint16_t rev, std::vector<std::string> lines, std::string comment,
                       std::string branch) {
  // The date is 1000 + rev, so revision 3 gets 1003: versions made here differ in date, and a
  // header mixed up with a neighbour's fails the lDate check in ExpectDeleted.
  return FixtureMakeVersion(rev, std::move(lines), std::move(comment), std::move(branch),
                            1000u + rev);
}

std::vector<std::string> Numbered(const std::string& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) out.push_back(prefix + std::to_string(i) + "\r\n");
  return out;
}

std::string Build(const TempDir& dir, const FixtureSpec& spec, const std::string& archive) {
  // The result is ignored because a test may build a second archive in the same directory, where
  // mkdir fails as VLVCS already exists.
  mkdir(dir.file("VLVCS").c_str(), 0755);
  std::string path = dir.file("VLVCS/" + (archive.empty() ? std::string("FOO.C_V") : archive));
  // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void; the path
  // is returned even after a failure.
  EXPECT_EQ(FixtureWrite(path, spec), 0) << path;
  return path;
}

FixtureArchive Load(const std::string& path) {
  FixtureArchive a;
  EXPECT_EQ(FixtureLoad(path, &a), 0) << path;
  return a;
}

RunResult RunDel(const TempDir& dir, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  RunOptions o;
  o.cwd = dir.path();
  o.env = env;
  o.unsetEnv = {"VLUSERNAME"};
  // A fault variable inherited from the calling shell would disturb the run, so each one goes on
  // the unset list unless the test passes it in env.
  for (const char* name : {"VLTEST_FAIL_WRITE", "VLTEST_FAIL_READ", "VLTEST_CRASH_AT"})
    if (!env.count(name)) o.unsetEnv.push_back(name);
  return RunProgram(VLDEL_PATH, args, o);
}

RunResult RunCheck(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions o;
  o.cwd = dir.path();
  return RunProgram(VLCHECK_PATH, args, o);
}

namespace {

// Real uses of each line offset, counted over the version headers.
std::map<uint32_t, uint32_t> RealUses(const FixtureArchive& a) {
  std::map<uint32_t, const FixtureTable*> tables;
  for (const FixtureTable& t : a.Tables) tables[t.Offset] = &t;
  std::map<uint32_t, uint32_t> uses;
  for (const FixtureVersionRec& v : a.Versions) {
    auto it = tables.find(v.Hdr.lAddrHdr);
    if (it == tables.end()) {
      ADD_FAILURE() << "version " << v.Hdr.Revision << " points at no table";
      continue;
    }
    // A table shared by two versions is walked once for each, so a line it lists once counts 2.
    for (uint32_t addr : it->second->Addrs) uses[addr]++;
  }
  return uses;
}

// The result points into a.Tables, so it is good only while the archive lives unchanged; null when
// no table starts at offset.
const FixtureTable* TableAt(const FixtureArchive& a, uint32_t offset) {
  for (const FixtureTable& t : a.Tables)
    if (t.Offset == offset) return &t;
  return nullptr;
}

}  // namespace

// The caller must load `before` ahead of the deletion, because path holds only the new file by
// now.
void ExpectDeleted(const FixtureArchive& before, const std::string& path, uint16_t removed) {
  std::vector<std::string> problems = FixtureVerify(path);
  // The streamed message is evaluated only on failure, so front() is not reached with an empty
  // list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  FixtureArchive after;
  ASSERT_EQ(FixtureLoad(path, &after), 0);

  EXPECT_EQ(after.Hdr.lGapSize, 0u);
  EXPECT_EQ(after.Hdr.lLinesStart, after.TablesEnd);
  EXPECT_EQ((long)after.Hdr.lFileSize, after.FileLength);
  EXPECT_EQ(after.Description, before.Description);
  EXPECT_EQ(after.Hdr.FormatVersion, before.Hdr.FormatVersion);
  EXPECT_EQ(after.Hdr.Flags, before.Hdr.Flags);
  EXPECT_STREQ(after.Hdr.SourceName, before.Hdr.SourceName);
  EXPECT_EQ(after.Hdr.Reserved9, before.Hdr.Reserved9);
  EXPECT_EQ(0, memcmp(after.Hdr.Reserved12, before.Hdr.Reserved12, sizeof before.Hdr.Reserved12));
  EXPECT_EQ(0, memcmp(after.Hdr.Reserved32, before.Hdr.Reserved32, sizeof before.Hdr.Reserved32));

  // Use counts: tables by the headers pointing at them, lines by entries.
  std::map<uint32_t, uint16_t> pointers;
  for (const FixtureVersionRec& v : after.Versions) pointers[v.Hdr.lAddrHdr]++;
  for (const FixtureTable& t : after.Tables)
    EXPECT_EQ(t.Hdr.UseCount, pointers[t.Offset]) << "table at " << t.Offset;
  std::map<uint32_t, uint32_t> uses = RealUses(after);
  for (const FixtureLine& l : after.Lines) {
    // An offset that no version's table lists reads as 0 here, so a stored count of 0 would match;
    // the next check rejects such a line.
    EXPECT_EQ(l.Hdr.lUseCount, uses[l.Offset]) << "line at " << l.Offset;
    EXPECT_GT(l.Hdr.lUseCount, 0u) << "unused line stored at " << l.Offset;
  }

  // Versions: the old ones less the removed, children re-parented.
  uint16_t grandparent = 0;
  for (const FixtureVersionRec& v : before.Versions)
    if (v.Hdr.Revision == removed) grandparent = v.Hdr.ParentRevision;
  std::vector<const FixtureVersionRec*> kept;
  for (const FixtureVersionRec& v : before.Versions)
    if (v.Hdr.Revision != removed) kept.push_back(&v);
  // Must stop here on a mismatch: the loop pairs versions by position and would index past the end
  // of after.Versions.
  ASSERT_EQ(after.Versions.size(), kept.size());
  for (size_t i = 0; i < kept.size(); i++) {
    const VersionHdr& o = kept[i]->Hdr;
    const VersionHdr& n = after.Versions[i].Hdr;
    SCOPED_TRACE("revision " + std::to_string(o.Revision));
    EXPECT_EQ(n.Revision, o.Revision);
    EXPECT_EQ(n.ParentRevision, o.ParentRevision == removed ? grandparent : o.ParentRevision);
    EXPECT_EQ(n.lStamp, o.lStamp);
    EXPECT_EQ(n.lDate, o.lDate);
    EXPECT_EQ(n.VerFlags, o.VerFlags);
    EXPECT_STREQ(n.Branch, o.Branch);
    EXPECT_STREQ(n.LockedBy, o.LockedBy);
    EXPECT_EQ(0, memcmp(n.Reserved12, o.Reserved12, sizeof o.Reserved12));
    EXPECT_EQ(0, memcmp(n.Reserved45, o.Reserved45, sizeof o.Reserved45));
    EXPECT_EQ(after.Versions[i].Comment, kept[i]->Comment);
    // Table offsets may move in the rewritten file, so lAddrHdr is not compared; each table is
    // looked up in its own archive and the contents are compared.
    const FixtureTable* oldTable = TableAt(before, o.lAddrHdr);
    const FixtureTable* newTable = TableAt(after, n.lAddrHdr);
    ASSERT_TRUE(oldTable && newTable);
    EXPECT_EQ(0, memcmp(newTable->Hdr.Reserved0, oldTable->Hdr.Reserved0, 8));
    EXPECT_EQ(newTable->Hdr.Reserved12, oldTable->Hdr.Reserved12);
    std::vector<std::string> oldLines, newLines;
    ASSERT_TRUE(FixtureStoredLines(before, o.Revision, &oldLines));
    ASSERT_TRUE(FixtureStoredLines(after, o.Revision, &newLines));
    EXPECT_EQ(newLines, oldLines);
  }

  // Labels: the old ones less the removed revision's, in order.
  std::vector<std::pair<uint16_t, std::string>> want, got;
  for (const LabelRec& l : before.Labels)
    if (l.Revision != removed) want.emplace_back(l.Revision, l.Label);
  for (const LabelRec& l : after.Labels) got.emplace_back(l.Revision, l.Label);
  // Comparing whole vectors catches a missing, extra, changed or reordered label.
  EXPECT_EQ(got, want);
}

void Overwrite(const std::string& path, const std::string& bytes) {
  // Opening a read-only file for writing fails for an ordinary user, so the mode is changed first;
  // it stays 0644 afterwards.
  chmod(path.c_str(), 0644);
  WriteFileBytes(path, bytes);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace deltest
