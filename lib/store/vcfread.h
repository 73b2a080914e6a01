// Reading the records of an open version control file, and selecting the
// version a request names.
//
// Every reader reads at the stream's current position and leaves it just
// past what it read. A short read gives 804; a record whose checksum fails
// gives 803. For the kinds of record named below, a checksum failure first
// prints one line on standard output naming the kind of record, so the user
// sees what is damaged before the numbered message.
//
// No reader writes past the caller's buffer: a length from the file that is
// larger than the buffer capacity the caller passes gives 803 before anything
// is read (and prints nothing, since no checksum was tried).
//
// None of these set MessageArgs.VcfPath; the caller stored it before.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"

// Position the stream at the first LabelRec (148, plus DescLen + 1 when
// DescLen is not 0) or at the first VersionHdr (that plus 20 per label),
// computed from h->Hdr alone. 805 when the seek fails.
ErrorCode SeekLabels(VcfHandle* h);
ErrorCode SeekVersions(VcfHandle* h);
// Seek to an absolute offset; 805 when it fails.
ErrorCode SeekTo(VcfHandle* h, uint32_t offset);

// Fixed records: read the record in one read and check that all its bytes
// add up to a multiple of 256. ReadAddrHdr prints "Address header is
// corrupt" and ReadLineHdr "Line Header corrupt" before returning 803;
// ReadLabelRec and ReadVersionHdr print nothing. The record is filled (as
// decoded) also when 803 is returned, so a checker can show it.
ErrorCode ReadLabelRec(VcfHandle* h, LabelRec* rec);
ErrorCode ReadVersionHdr(VcfHandle* h, VersionHdr* rec);
ErrorCode ReadAddrHdr(VcfHandle* h, AddrHdr* rec);
ErrorCode ReadLineHdr(VcfHandle* h, LineHdr* rec);

// Description or comment block of len bytes into buf (capacity bytes).
// len 0 reads nothing and returns 0. len > capacity: 803 without reading.
// Otherwise reads the text and its checksum byte (804 when either is short);
// a mismatch prints "Description is corrupt" (also for comments) and gives
// 803. The text is not terminated.
ErrorCode ReadBlock(VcfHandle* h, void* buf, size_t capacity, uint16_t len);

// One 3-byte line address into *lAddr (top byte 0). *running is replaced by
// the checksum of the three bytes started from *running. With last set (the
// caller's entry AddrCount - 1), reads the closing byte too (804 when
// missing) and, when it does not match the running value, prints "Line
// addresses are corrupt" and gives 803. Start *running at 0 per table.
ErrorCode ReadLineAddr(VcfHandle* h, uint32_t* lAddr, uint8_t* running, bool last);

// All count addresses of a table and its closing byte (3 x count + 1 bytes;
// nothing when count is 0) in one read into buf, which holds that much. The
// running checksum through every entry is the checksum of all their bytes
// taken together, so the checks are those of ReadLineAddr entry by entry: a
// short read gives 804; a closing byte that does not match prints "Line
// addresses are corrupt" and gives 803.
ErrorCode ReadLineAddrs(VcfHandle* h, uint8_t* buf, uint16_t count);

// The chain of the line record at lAddr into *chain (VcfChainIdx over h's
// header, range being its VcfRangePerChain). An address outside the line
// area prints "ChainIdx = %d" and the line "lAddr = .. lLinesStart = ..
// lRangePerChain = .. lFileSize = .." with its figures and gives 600.
ErrorCode LineChainOf(const VcfHandle* h, uint32_t range, uint32_t lAddr, uint32_t* chain);

// hdr->Len bytes of coded data into data (capacity bytes; hdr->Len >
// capacity: 803 without reading), their checksum from 0 into *dataSum, then
// the data checksum byte; a mismatch prints "Line is corrupt" and gives 803.
// Len 0 still reads the checksum byte. dataSum may be null.
ErrorCode ReadLineData(VcfHandle* h, const LineHdr* hdr, uint8_t* data, size_t capacity,
                       uint8_t* dataSum);
// ReadLineHdr, then ReadLineData.
ErrorCode ReadLine(VcfHandle* h, LineHdr* hdr, uint8_t* data, size_t capacity,
                   uint8_t* dataSum);
// Seek to lAddr (805 when that fails), then ReadLine.
ErrorCode ReadLineAt(VcfHandle* h, LineHdr* hdr, uint8_t* data, size_t capacity,
                     uint32_t lAddr, uint8_t* dataSum = nullptr);

// Revision of the first label (in file order) equal to label without regard
// to ASCII case. Not found: copies label into MessageArgs.Label and gives
// 101. Read errors (803, 804, 805) are passed on.
ErrorCode FindLabel(VcfHandle* h, const char* label, uint16_t* revision);

// Selects the version spec names:
//  - by label (VS_BY_LABEL): FindLabel, then the label's revision is stored
//    in spec->Revision and VS_BY_REVISION is added to spec->Flags;
//  - by revision: the first version entry with that revision;
//  - by branch (VS_BY_BRANCH): the last entry whose Branch equals spec's
//    without regard to case;
//  - no flags: the last entry, the newest version.
// On success *out is the version's header and *offset its file offset.
// 807 when the file has no versions. Not found: label requests give 101 with
// MessageArgs.Label, branch requests 109 with MessageArgs.Branch, revision
// requests 108 with MessageArgs.Revision. Read and seek errors are passed on.
// The stream is left somewhere in the version entries.
ErrorCode SelectVersion(VcfHandle* h, VersionSpec* spec, VersionHdr* out, uint32_t* offset);
