// The deletion engine: removes versions from a version control file by
// rewriting it without them.
//
// Lines and address tables are shared between versions and every record is
// found through file offsets, so removing a version means removing its
// version entry and its labels, its address table when no other version
// points at it, every line record no remaining version uses, and moving
// every remaining offset down by the bytes removed in front of it. This is
// done in two passes: DelMark reads only what the removal concerns and
// counts what goes; DelCopy then reads the old file once from start to end
// and writes the new one into the work file "$VLVCS.WK" with every count
// and offset already corrected, and the work file is swapped in
// (ReplaceVcf), keeping the previous content as "$VLVCS.TMP".
//
// Calling order per file: DelOpen, DelAddVersion (once per version to go),
// DelRebuild, DelFree. DelFree is called whatever the earlier steps gave,
// once DelOpen has succeeded; afterwards nothing of the file stays open or
// allocated. The caller stores the version control file's path in
// MessageArgs.VcfPath before DelRebuild; DelRebuild stores the work and
// temporary paths in MessageArgs.WorkPath and TempPath.
//
// An inconsistent file is refused, never "repaired" into a worse one:
//   - a table or line that would lose more uses than it has, address tables
//     that do not end lGapSize bytes in front of lLinesStart, or bytes
//     beyond lFileSize give 803 during marking, before the work file exists;
//   - a kept version or kept address table that points at a record being
//     dropped, or a removed table entry that is not the start of a line
//     record, or line records that do not end exactly at lFileSize, gives
//     803 during copying; the work file is deleted and the version control
//     file is left unchanged.
#pragma once
#include <cstdint>

#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"

// One version to remove.
struct DelVersion {
  DelVersion* Next;
  uint16_t Revision;        // the revision selected
  uint16_t ParentRevision;  // copied from its header during marking
  uint32_t lEntrySize;      // 80, plus CommentLen + 1 when it has a comment
};

// One address table that removed versions point at.
struct DelAddr {
  DelAddr* Next;
  uint16_t Remaining;   // UseCount - DelCount
  uint16_t DelCount;    // removed versions that point at the table
  uint32_t lAddrHdr;    // offset of the table
  uint32_t lTableSize;  // 14 + 3 * AddrCount, plus 1 when AddrCount > 0
  bool Found;           // the table walk met the table
};

// One line record that a removed table refers to. The engine keeps these in
// one array sorted by lAddr, so the line area is read in ascending order and
// each chain of it is one stretch of the array.
struct DelLine {
  uint32_t lAddr;        // offset of the record
  uint32_t lDelCount;    // removed uses
  uint32_t Remaining;    // lUseCount - lDelCount; 0: the record goes
  uint32_t lRecordSize;  // Len + 8
};

// A dropped line record (Remaining 0), with the bytes of all dropped
// records in front of it.
struct DelDrop {
  uint32_t lAddr;
  uint32_t lRecordSize;
  uint32_t lShiftBelow;
};

// The engine's state for one version control file, owned by the caller from
// DelOpen to DelFree.
struct DelContext {
  VcfHandle Vcf;                 // open for reading from DelOpen to the end of DelRebuild
  char Path[97];
  uint16_t RemovedLabels;
  uint32_t lRemovedLabelBytes;   // 20 per removed label
  uint16_t RemovedVersions;
  uint32_t lRemovedVersionBytes;
  DelVersion* Versions;          // deletion list, newest addition first
  uint32_t lRemovedTableBytes;
  uint32_t lTablesEnd;           // offset just past the last address table
  DelAddr* Tables;               // tables of removed versions, newest first
  uint32_t lRemovedLines;
  uint32_t lRemovedLineBytes;
  DelLine* Lines;                // lines of removed tables, ascending lAddr
  uint32_t LineCount;
  uint32_t LineCap;
  DelDrop* Drops;                // dropped lines, ascending lAddr
  uint32_t DropCount;
  uint32_t lRangePerChain;
  uint8_t* pAddrIn;              // one table's addresses as read
  uint8_t* pAddrOut;             // and as written
};

// Allocates a zeroed context (202 when memory runs out) and opens path for
// reading (VcfOpen's errors; the context is released again then). Keeps the
// path and the line area's chain width. *out is null on failure.
ErrorCode DelOpen(DelContext** out, const char* path);

// Selects the version spec names (SelectVersion: 101, 108, 109, 807, read
// errors, all unchanged) and puts it at the head of the deletion list (202).
// A label request leaves the label's revision in spec.
ErrorCode DelAddVersion(DelContext* ctx, VersionSpec* spec);

// Marks, writes the work file and swaps it in. Returns 0 or the first error
// of marking, creating the work file (900), copying, closing or replacing
// (700, 701, 901; 700 also when another program replaced the version
// control file after it was opened, so that program's content stays).
// Nothing of the version control file changes unless the work file was
// completed. The version control file is closed on return.
ErrorCode DelRebuild(DelContext* ctx);

// Marking pass (reads only): counts the labels, version entries, address
// table and line records that go and the bytes they free. 803 for a removed
// count above a stored use count, for address tables that do not end
// lGapSize bytes in front of lLinesStart, and for a file longer than
// lFileSize; 600 (after a diagnostic line on standard output) for an address
// outside the line area; 202; read and seek errors.
ErrorCode DelMark(DelContext* ctx);

// Copying pass: writes the new file into work, which is open in create mode,
// reading the version control file from its start.
ErrorCode DelCopy(DelContext* ctx, VcfHandle* work);

// Closes the version control file if it is still open and releases
// everything, the context included. Returns the close's result. A null ctx
// is allowed.
ErrorCode DelFree(DelContext* ctx);

// Chain of an offset in the line area, as the retrieval layer computes it.
uint32_t DelChainIdx(const DelContext* ctx, uint32_t lAddr);
