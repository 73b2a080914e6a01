// The label editor's rewrite: gives a version a label, renames a label or
// removes one, by writing a complete new version control file.
//
// Labels sit between the description and the version entries, so a change
// in their number moves every later record. The new file is written into the
// work file "$VLVCS.WK" beside the version control file in file order, record
// by record and each address table in one piece, with every version entry's
// table offset and every line address moved by the difference (tables whose
// addresses do not move are copied as they stand), and the old gap in front
// of the line area closed;
// the work file is then swapped in (ReplaceVcf), keeping the previous
// content as "$VLVCS.TMP".
//
// The number of labels written is counted from the records actually kept
// and added, never assumed, so a file that holds the same label name twice
// still gets a header and offsets that match what was written.
#pragma once
#include <cstdint>

#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"

// Operation codes.
enum : uint16_t {
  LABEL_OP_ADD = 1,     // /a: label the selected version NewLabel
  LABEL_OP_DELETE = 2,  // /x: remove the label given with /v
  LABEL_OP_CHANGE = 3,  // /c: rename the label given with /v to NewLabel
};

// Writes the new content of src (open for reading) into dst (opened with
// VcfOpen in create mode, nothing written yet). spec names the version to
// label (add) or, by label, the label to change or delete; it is updated:
// the selected version's revision goes into spec->Revision and
// VS_BY_REVISION into spec->Flags. newLabel (at most 16 characters) is the
// label to add or the new name; unused for delete. force takes over a label
// named newLabel that already exists instead of refusing it.
//
// Returns 0, or: 807 (no versions), 101, 108, 109 (selection), 104 (newLabel
// exists and force is 0; MessageArgs.Label holds it), 803, 804, 805 (reading
// src; 803 also for a file whose counts and offsets do not agree with its
// records, which is refused rather than copied into a worse one), 901, 902
// (writing dst; 901 also when the new file would exceed what the format can
// address). dst then holds an incomplete file that the caller discards.
// Positions src itself; reads nothing past the buffers it owns.
ErrorCode LabelRewrite(VcfHandle* src, VcfHandle* dst, VersionSpec* spec,
                       const char* newLabel, uint16_t op, uint16_t force);

// The whole rewrite protocol for the version control file at vcfPath (whose
// path the caller has stored in MessageArgs.VcfPath): opens it, stores the
// work and temporary paths in MessageArgs, creates the work file (900),
// runs LabelRewrite, and swaps the finished work file in (700, 701, 901).
// When anything fails before the swap, the work file is deleted and the
// version control file is left exactly as it was. spec is updated as
// LabelRewrite says.
ErrorCode LabelUpdate(const char* vcfPath, VersionSpec* spec, const char* newLabel,
                      uint16_t op, uint16_t force);
