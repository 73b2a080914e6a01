// Checks shared by the deletion and label fuzz targets.
#include "fuzz/rewrite_oracle.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzzsupport.h"
#include "lib/store/vcfmisc.h"
#include "lib/store/vcfread.h"

// Stages an input under two names and judges what a rewrite made of the first, with the second as
// the untouched reference. A target stages through RewriteTakeInput or RewriteStage, runs its
// rewrite on kRewritePath, then passes the return code to RewriteCheck. The steps share state only
// through files in the current directory, so staging must come before each rewrite.
const char kRewritePath[] = "FUZZ.VCF";
const char kRewriteInput[] = "INPUT.VCF";

void RewriteStage(const uint8_t* data, size_t size) {
  // Leftovers go first, so that a work file found by RewriteCheck stems from this rewrite.
  FuzzRemove(VCF_WORK_NAME);
  FuzzRemove(VCF_TEMP_NAME);
  FuzzWriteFile(kRewritePath, data, size);
  FuzzWriteFile(kRewriteInput, data, size);
}

bool RewriteTakeInput(const uint8_t* data, size_t size, uint8_t* choice) {
  if (size == 0) return false;
  *choice = data[size - 1];
  std::string file(reinterpret_cast<const char*>(data), size - 1);
  // A choice of 0x83 repairs the checksums, 0x03 leaves the bytes as they came.
  if (*choice & 0x80) FuzzFixChecksums(&file);
  RewriteStage(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  return true;
}

std::vector<uint16_t> RewriteRevisions(size_t most) {
  static uint8_t comment[BLOCK_MAX];
  std::vector<uint16_t> revs;
  VcfHandle h{};
  if (VcfOpen(kRewritePath, VCF_READ, &h) != 0) return revs;
  if (SeekVersions(&h) == 0) {
    for (uint16_t i = 0; i < h.Hdr.VersionCount && revs.size() < most; i++) {
      VersionHdr vh{};
      if (ReadVersionHdr(&h, &vh) != 0) break;
      // The comment's content is not used; reading it moves on to the next version header. A
      // revision is listed only after both reads succeed.
      if (ReadBlock(&h, comment, sizeof comment, vh.CommentLen) != 0) break;
      revs.push_back(vh.Revision);
    }
  }
  VcfClose(&h);
  return revs;
}

std::vector<std::string> RewriteLines(const FixtureArchive& a, uint16_t revision) {
  std::vector<std::string> lines;
  FixtureStoredLines(a, revision, &lines);
  return lines;
}

// With VLFUZZ_TRACE set, each outcome is told on standard error, to see
// which inputs reach the checks of a successful rewrite.
static void Trace(const char* what, uint16_t rc) {
  // The environment is looked up once, at the first call.
  static const bool on = std::getenv("VLFUZZ_TRACE") != nullptr;
  if (on) std::fprintf(stderr, "rewrite: %u %s\n", unsigned(rc), what);
}

bool RewriteCheck(uint16_t rc, FixtureArchive* before, FixtureArchive* after) {
  std::string input, now;
  if (!FuzzReadFile(kRewriteInput, &input)) FuzzFail("input copy vanished");
  if (!FuzzReadFile(kRewritePath, &now)) FuzzFail("the version control file vanished");
  if (rc != 0) {
    // Byte for byte, so even a changed checksum counts.
    if (now != input) FuzzFail("a failed rewrite changed the version control file");
    std::string work;
    if (rc != 700 && rc != 701 && FuzzReadFile(VCF_WORK_NAME, &work)) {
      FuzzFail("a failed rewrite left its work file behind");
    }
    Trace("failed", rc);
    return false;
  }
  std::vector<std::string> inputProblems = FixtureVerify(kRewriteInput);
  if (!inputProblems.empty()) {
    // Faults in this output are only traced; the load test below decides whether the rewrite
    // fails.
    std::vector<std::string> outputProblems = FixtureVerify(kRewritePath);
    std::string what = "done on an unsound input (" + inputProblems[0] + "), giving " +
                       (outputProblems.empty() ? "a sound file" : "(" + outputProblems[0] + ")");
    Trace(what.c_str(), rc);
    // Never worse: a file every reader could read stays readable.
    FixtureArchive in, out;
    // An input that does not load itself demands nothing of the output.
    if (FixtureLoad(kRewriteInput, &in) == 0 && FixtureLoad(kRewritePath, &out) != 0) {
      FuzzFail(("a readable file was rewritten into an unreadable one: " + what).c_str());
    }
    return false;
  }
  Trace("done on a sound input", rc);
  std::vector<std::string> problems = FixtureVerify(kRewritePath);
  if (!problems.empty()) FuzzFail(("sound input rewritten into an unsound file: " + problems[0]).c_str());
  // Loading comes after both files verified, so a failure here means that FixtureVerify and
  // FixtureLoad disagree.
  if (FixtureLoad(kRewriteInput, before) != 0 || FixtureLoad(kRewritePath, after) != 0) {
    FuzzFail("a verified file did not load");
  }
  return true;
}
