// Fuzz target: the deletion engine on an arbitrary file. The last input byte
// chooses what to delete (bits 0-1: the newest version, the oldest, one in
// the middle, the oldest and the newest) and, with bit 7, has the file's
// checksums made right first; the bytes before it are the version control
// file, rewritten in the scratch directory.
//
// Properties (fuzz/rewrite_oracle.h): a failure leaves the file as it was;
// a success from a sound file gives a sound file without the deleted
// versions and their labels, in which every other version reads the same.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "fuzz/rewrite_oracle.h"
#include "lib/frame/string.h"
#include "tools/del/delapi.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t choice = 0;
  if (!RewriteTakeInput(data, size, &choice)) return 0;

  std::vector<uint16_t> revs = RewriteRevisions(4096);
  std::vector<uint16_t> gone;
  uint8_t which = choice & 3;
  if (which == 0 || revs.empty()) {
    gone.push_back(0);  // the newest, by an empty request
  } else if (which == 1) {
    gone.push_back(revs.front());
  } else if (which == 2) {
    gone.push_back(revs[revs.size() / 2]);
  } else {
    gone.push_back(revs.front());
    if (revs.size() > 1) gone.push_back(revs.back());
  }

  CopyBounded(MessageArgs.VcfPath, kRewritePath, 96);
  DelContext* ctx = nullptr;
  ErrorCode rc = DelOpen(&ctx, kRewritePath);
  if (rc == 0) {
    for (uint16_t& r : gone) {
      VersionSpec spec{};
      if (r != 0) {
        spec.Flags = VS_BY_REVISION;
        spec.Revision = r;
      }
      rc = DelAddVersion(ctx, &spec);
      if (rc) break;
      r = spec.Revision ? spec.Revision : r;
    }
    if (rc == 0) rc = DelRebuild(ctx);
    DelFree(ctx);
  } else if (ctx) {
    FuzzFail("DelOpen failed but handed out a context");
  }

  FixtureArchive before, after;
  if (!RewriteCheck(rc, &before, &after)) return 0;
  // The newest version, when that was the request.
  if (gone.size() == 1 && gone[0] == 0 && !before.Versions.empty()) {
    gone[0] = before.Versions.back().Hdr.Revision;
  }
  auto removed = [&](uint16_t r) { return std::find(gone.begin(), gone.end(), r) != gone.end(); };
  size_t kept = 0;
  for (const FixtureVersionRec& v : before.Versions) {
    if (removed(v.Hdr.Revision)) continue;
    kept++;
    if (RewriteLines(before, v.Hdr.Revision) != RewriteLines(after, v.Hdr.Revision)) {
      FuzzFail("a kept version reads differently after the deletion");
    }
  }
  if (after.Versions.size() != kept) FuzzFail("wrong number of versions after the deletion");
  for (const LabelRec& l : after.Labels) {
    if (removed(l.Revision)) FuzzFail("a label of a deleted version survived");
  }
  return 0;
}
