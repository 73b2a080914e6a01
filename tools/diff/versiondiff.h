// The comparison of two line address lists of one archive as vldiff makes
// it, shared by vldiff and the diff page of vlweb: the engine fed with the
// pairs of equal lines, the chain it selects walked as hunks (the stretches
// outside the chain), and the stored lines of a hunk decoded again. vldiff
// prints as it walks; CompareStoredVersions gathers the same hunks of two
// stored versions as plain records.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"
#include "lib/store/compress.h"
#include "lib/store/vcf.h"
#include "tools/diff/linelist.h"

// Whether a code of LoadVersionLines says that the version is not stored
// (label, revision or branch not found), which vldiff reports as a note.
inline bool VersionNotStored(ErrorCode code) { return code == 101 || code == 108 || code == 109; }

// Loads the address lists of the versions first and second select, first
// into *a and then into *b. On a version not stored (VersionNotStored) its
// code is returned with *missing set to 1 (first) or 2 (second); on any
// failure nothing is held.
ErrorCode LoadVersionPair(VcfHandle* h, VersionSpec* first, VersionSpec* second, LineAddrList* a,
                          LineAddrList* b, int* missing);

// Whether a and b list the same lines: the versions are identical.
bool SameLines(const LineAddrList* a, const LineAddrList* b);

// One hunk by position (from 0): lines [FromA, ToA) of A are not in the
// chain, nor lines [FromB, ToB) of B; either stretch may be empty. vldiff
// numbers it "--- < FromA + 1 --- > FromB + 1 ---".
struct HunkSpan {
  uint32_t FromA, ToA, FromB, ToB;
};

// Where a walk of the chain stands.
struct HunkCursor {
  uint32_t NextA, NextB;    // the first lines after the last run walked
  uint32_t CountA, CountB;  // the lists' lengths
  bool Done;
};

// Runs the engine over a and b (DiffInit, the pairs of equal lines, the
// choice of the chain) and puts *cursor before the first hunk: 0, or 600
// for an address of B outside the chains of h, 202 when memory runs out.
// EndChain must follow, whatever the result.
ErrorCode StartChain(VcfHandle* h, const LineAddrList* a, const LineAddrList* b,
                     HunkCursor* cursor);
// The next hunk into *span; false when the chain is used up.
bool NextHunk(HunkCursor* cursor, HunkSpan* span);
// Releases the engine's runs.
void EndChain();

// Room a decoded line needs (one more byte for a terminator).
constexpr size_t kDecodedLineRoom = EXPAND_AREA_SIZE + 1;
// The stored line at lAddr decoded with values into out (kDecodedLineRoom
// bytes), its line end included, and its length into *len: ReadLineAt's
// errors (805, 803 with its message printed).
ErrorCode DecodeStoredLine(VcfHandle* h, const KeywordValues* values, uint32_t lAddr, uint8_t* out,
                           uint16_t* len);

// One hunk with its lines: the numbers vldiff prints for it (from 1), the
// lines removed from A and added in B, and the lines of context asked for
// around it (lines both versions keep, as A holds them): Before ends where
// the hunk starts, After starts where it ends; neither reaches into the
// context of the hunk before or into the hunk after. Each line is its
// decoded bytes with its line end, a view of the comparison's Text.
struct VersionHunk {
  uint32_t FirstA = 0;
  uint32_t FirstB = 0;
  std::vector<std::string_view> Removed;
  std::vector<std::string_view> Added;
  std::vector<std::string_view> Before;
  std::vector<std::string_view> After;
};

// Two stored versions compared. The lines of its hunks are views of Text,
// so a comparison is moved, never copied.
struct VersionComparison {
  int Missing = 0;         // 1 or 2: that version is not stored
  bool Identical = false;  // "versions identical"
  bool Different = false;  // binary and not identical: "versions different", no hunks
  uint32_t CountA = 0, CountB = 0;  // the versions' lines
  std::vector<char> Text;  // each distinct line shown, decoded, once
  std::vector<VersionHunk> Hunks;

  VersionComparison() = default;
  VersionComparison(VersionComparison&&) = default;
  VersionComparison& operator=(VersionComparison&&) = default;
  VersionComparison(const VersionComparison&) = delete;
  VersionComparison& operator=(const VersionComparison&) = delete;
};

// Compares the versions of h that first and second select as vldiff /r /r
// does (values decode the lines, binary as the archive's flag says), with
// up to context lines of context around each hunk: 0 with *out filled; a
// code of VersionNotStored with out->Missing set; or the error of a read
// (803, 804, 805, 600, 202). Every line is checked against the line area
// before it is read (600). The lines are read in the order of their
// records, each distinct line once, through a wide window.
ErrorCode CompareStoredVersions(VcfHandle* h, VersionSpec* first, VersionSpec* second,
                                const KeywordValues* values, bool binary, uint32_t context,
                                VersionComparison* out);
