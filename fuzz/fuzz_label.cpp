// Fuzz target: the label rewrite on an arbitrary file. The last input byte
// chooses the operation (value % 3: add, delete, change), force (bit 2),
// the new label (bits 3-4: a fresh name, the file's first label, that label
// in lower case) and for an add the version (bit 5: the oldest, else the
// newest), and with bit 7 has the file's checksums made right first; the
// bytes before it are the version control file, rewritten in the scratch
// directory through LabelUpdate.
//
// Properties (fuzz/rewrite_oracle.h): a failure leaves the file as it was;
// a success from a sound file gives a sound file with the same versions,
// each reading the same lines, and the label change asked for.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "fuzz/rewrite_oracle.h"
#include "lib/frame/string.h"
#include "lib/store/vcfread.h"
#include "tools/label/labelapi.h"

namespace {

struct Front {
  std::string firstLabel;
  uint16_t oldest = 0;
};

// The first label and the oldest revision, as far as they read soundly.
Front ReadFront() {
  Front f;
  VcfHandle h{};
  if (VcfOpen(kRewritePath, VCF_READ, &h) != 0) return f;
  LabelRec lr{};
  if (h.Hdr.LabelCount && SeekLabels(&h) == 0 && ReadLabelRec(&h, &lr) == 0) {
    f.firstLabel = lr.Label;
  }
  VcfClose(&h);
  std::vector<uint16_t> oldest = RewriteRevisions(1);
  if (!oldest.empty()) f.oldest = oldest[0];
  return f;
}

bool HasLabel(const FixtureArchive& a, const char* name, uint16_t revision) {
  for (const LabelRec& l : a.Labels) {
    if (CompareNoCase(l.Label, name) == 0 && (revision == 0 || l.Revision == revision)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t choice = 0;
  if (!RewriteTakeInput(data, size, &choice)) return 0;
  Front front = ReadFront();

  uint16_t op = uint16_t(LABEL_OP_ADD + choice % 3);
  uint16_t force = (choice & 4) ? 1 : 0;
  char newLabel[17] = "FUZZ-LABEL";
  if (((choice >> 3) & 3) == 1 && !front.firstLabel.empty()) {
    CopyBounded(newLabel, front.firstLabel.c_str(), 16);
  } else if (((choice >> 3) & 3) == 2 && !front.firstLabel.empty()) {
    CopyBounded(newLabel, front.firstLabel.c_str(), 16);
    for (char* c = newLabel; *c; c++) *c = char(std::tolower(uint8_t(*c)));
  }
  VersionSpec spec{};
  if (op == LABEL_OP_ADD) {
    if ((choice & 32) && front.oldest) {
      spec.Flags = VS_BY_REVISION;
      spec.Revision = front.oldest;
    }
  } else {
    spec.Flags = VS_BY_LABEL;
    CopyBounded(spec.Label, front.firstLabel.empty() ? "NO-LABEL" : front.firstLabel.c_str(), 16);
  }

  CopyBounded(MessageArgs.VcfPath, kRewritePath, 96);
  ErrorCode rc = LabelUpdate(kRewritePath, &spec, newLabel, op, force);

  FixtureArchive before, after;
  if (!RewriteCheck(rc, &before, &after)) return 0;
  if (after.Versions.size() != before.Versions.size()) {
    FuzzFail("the label rewrite changed the number of versions");
  }
  for (size_t i = 0; i < before.Versions.size(); i++) {
    uint16_t r = before.Versions[i].Hdr.Revision;
    if (after.Versions[i].Hdr.Revision != r || after.Versions[i].Comment != before.Versions[i].Comment ||
        RewriteLines(before, r) != RewriteLines(after, r)) {
      FuzzFail("a version reads differently after the label rewrite");
    }
  }
  if (after.Description != before.Description) FuzzFail("the description changed");
  if (op == LABEL_OP_ADD && !HasLabel(after, newLabel, spec.Revision)) {
    FuzzFail("the added label is missing");
  }
  if (op == LABEL_OP_CHANGE && !HasLabel(after, newLabel, 0)) {
    FuzzFail("the renamed label is missing");
  }
  if (op == LABEL_OP_DELETE && after.Labels.size() >= before.Labels.size()) {
    FuzzFail("the deleted label is still there");
  }
  return 0;
}
