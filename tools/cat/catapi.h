// One version out of an archive: its bytes as retrieval gives them, the
// same with the revision that brought each line in front of it, and the
// safe writing of a checked-out file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"

// Appends the version spec selects (spec updated as retrieval updates it)
// to *out, keyword values filled in when expand is set; *date gets the
// version's lDate (may be null). Retrieval's errors; nothing appended on
// failure.
ErrorCode CatVersion(const char* vcfPath, VersionSpec* spec, bool expand, std::string* out,
                     uint32_t* date);

// The same, each line preceded by the revision that brought it, right-
// aligned in five columns, and one blank. The origin of a line is found
// along the version's ancestors (parent links; a parent that is not stored
// ends the line): a line the difference engine's chain between a version and
// its parent carries over keeps the parent's origin, every other line gets
// the version's revision. Also 202 when the engine runs out.
ErrorCode CatAnnotated(const char* vcfPath, VersionSpec* spec, bool expand, std::string* out,
                       uint32_t* date);

// The origin revision of each line of the version at entry k of the
// history, given that version's addresses; read through the open handle.
struct ArchiveHistory;
struct VcfHandle;
ErrorCode CatLineOrigins(VcfHandle* h, const ArchiveHistory& history, size_t k,
                         const std::vector<uint32_t>& addresses, std::vector<uint16_t>* origins);

// Where the checked-out copy of source file name goes below the output
// directory: the name as given when it is a plain relative path (slashes
// made backslashes), else its last component, so that nothing is written
// outside the directory. CatOutputPath is that name under dir.
std::string CatOutputName(const char* name);
std::string CatOutputPath(const char* dir, const char* name);

// Writes bytes to name (a CatOutputName) below dir ("" the current one)
// with the modification time date: into a temporary file of this run's own
// beside it ("$VL" five hexadecimal digits ".WK", created exclusively),
// renamed into place. dir is taken as named and made when missing; the
// directories below it are made there, and one that is a link (or not a
// directory) fails, so nothing is written outside dir. Never replaces an
// existing file unless force is set. 105 when the file exists (without
// force) or cannot be created or renamed into place, 702 when writing
// fails; on failure no file is left behind.
ErrorCode CatWriteFile(const char* dir, const std::string& name, const std::string& bytes,
                       uint32_t date, bool force);
