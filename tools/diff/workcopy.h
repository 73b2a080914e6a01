// The working copy of the file being compared, read piece by piece from the
// line buffer and coded as the stored lines are, each line given the address
// of the first stored record with the same coded bytes (or 0, keeping its
// coded bytes for printing): list A of a comparison with a stored version.
#pragma once
#include <cstdint>

#include "lib/frame/except.h"
#include "lib/store/compress.h"
#include "lib/store/vcf.h"
#include "tools/diff/lbuf.h"
#include "tools/diff/linelist.h"

// The size of the block the working copy is read in from the work area.
constexpr uint32_t kLbufBlock = (uint32_t{128} << 10) + LBUF_ROOM;

// Reads the working copy name (in chunks when binary) and makes *list its
// lines' addresses among the stored line records of h, coding the lines
// with values; every stored record is checked on the way. 0, or 100 when
// the file cannot be opened, 200 when it has too many lines (or memory runs
// out), or the error the records stopped at, its note printed first. The
// lines without a stored twin stay kept, for WorkingLineCoded, until
// ReleaseWorkFile.
ErrorCode LoadWorkingFile(VcfHandle* h, const char* name, const KeywordValues* values,
                          LineAddrList* list, bool binary);

// The kept coded bytes of line lineNo of the working copy, one without a
// stored twin: false when there is no such line.
bool WorkingLineCoded(uint16_t lineNo, const uint8_t** coded, uint16_t* codedLen);

// Releases what the working copy holds, and *listA with it when given.
void ReleaseWorkFile(LineAddrList* listA);
