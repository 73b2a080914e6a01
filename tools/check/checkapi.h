// The integrity check of one version control file, as vlcheck runs it and
// vlexport runs it before reading an archive's versions: six stages on an
// open handle, stopping at the first failure. Header and description,
// labels, version entries, address tables, line records and, unless the
// check is quick, the consistency pass, which follows every version's
// address table to each line record it names.
//
// Damaged files are expected input. Lengths read from the file never exceed
// the work buffers (the readers reject them first); offsets are followed
// only through the stream, whose reads end at the end of the file, so an
// offset outside the file comes up as a short read. The readers print their
// lines on standard output as they meet damage (see lib/store/vcfread.h).
//
// The check keeps, until CheckRelease or the next check, where the address
// tables and the line records it walked start, so that a reader of a
// damaged file can tell the records the check read soundly. One check at a
// time per process (the work buffers are the module's).
#pragma once
#include <cstdint>

#include "lib/frame/except.h"
#include "lib/store/vcf.h"

enum CheckStage {
  CHECK_HEADER,
  CHECK_LABELS,
  CHECK_VERSIONS,
  CHECK_ADDRESSES,
  CHECK_LINES,
  CHECK_CONSISTENCY,
  CHECK_PASSED,  // every stage passed
};

struct CheckOptions {
  bool Quick = false;      // no consistency pass
  bool SetWindows = true;  // the check's own stream windows; false keeps the caller's
  // Called with "." after each stage that passes and each version the
  // consistency pass checks, and " - " before that pass; may be null.
  void (*Progress)(const char* text) = nullptr;
};

struct CheckResult {
  CheckStage Stage = CHECK_HEADER;  // the stage that failed, or CHECK_PASSED
  uint16_t Revision = 0;            // consistency: the version being checked (0: none yet)
  // Address tables and line records: where the record that failed starts.
  uint32_t Offset = 0;
};

// Checks the file open on h (read from its first byte: the caller opened it
// with VcfOpen, whose failure is the header stage's). Returns 0 or the
// failing stage's error, *result saying which stage. The break key during
// the consistency pass prints "\n" through Progress and ends the run (300).
ErrorCode CheckArchive(VcfHandle* h, const CheckOptions& options, CheckResult* result);

// After a check: whether an address table starts at offset (every table
// the address stage walked), and whether a line record starts at offset
// that the line stage read soundly. CheckTablesComplete and
// CheckLinesComplete say whether that stage walked them all, so that an
// offset it did not name is no record of the file.
bool CheckIsTableStart(uint32_t offset);
bool CheckIsSoundLine(uint32_t offset);
bool CheckTablesComplete();
bool CheckLinesComplete();

// Releases what the last check kept.
void CheckRelease();
