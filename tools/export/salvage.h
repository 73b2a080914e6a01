// Salvage of a damaged archive (vlexport /x): its history read past damaged
// labels, and for each version whether every record it needs passes its
// checks, so that the versions that read soundly can be exported and the
// others named. Runs after CheckArchive (tools/check/checkapi.h) failed on
// the same open handle, and takes what that check walked: a table or line
// record the check read soundly needs no second read, and where the check
// walked every table (or every line record), an offset that is none of
// them is no record of the file.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "lib/frame/except.h"
#include "lib/store/history.h"
#include "lib/store/vcf.h"
#include "tools/check/checkapi.h"

// The history of h as ReadHistoryFrom reads it, except that a description
// or a label record that fails its checks is left out (counted in
// *damagedLabels; *damagedDescription set) rather than ending the read. A
// description already known damaged (*damagedDescription set on entry) is
// not read again.
// Errors of the header and the version entries are returned: then nothing
// of the archive can be exported.
ErrorCode SalvageHistory(VcfHandle* h, ArchiveHistory* out, bool* damagedDescription,
                         uint32_t* damagedLabels);

// What one archive's salvage has found so far: per address table, and per
// line record read outside the check, its result.
struct SalvageState {
  struct Found {
    ErrorCode Rc;
    const char* Why;  // what failed, for the note ("" when sound)
  };
  std::unordered_map<uint32_t, Found> Tables;
  std::unordered_map<uint32_t, Found> Lines;
};

// Takes what the failed check (its result and error) found: the address
// table or line record where it stopped is known damaged, without a
// second read.
void SalvageFromCheck(const CheckResult& checked, ErrorCode rc, SalvageState* s);

// Whether the version whose entry is vh reads soundly: its address table
// and every line record that table names pass their checks (the readers'
// lines printed once per damaged record). 0, or the error with *why saying
// what failed.
ErrorCode SalvageVersion(VcfHandle* h, const VersionHdr& vh, SalvageState* s, const char** why);
