// Writing the records of a version control file, each with its checksum.
//
// The writers work on a handle opened with VcfOpen(path, VCF_CREATE, h) and
// write at the stream's current position, strictly from start to end, except
// WriteFileHdr, which seeks to offset 0 itself. Each fixed-record writer sets
// the record's CheckSum (the caller's record is updated) so that all its
// bytes add up to a multiple of 256, then writes it. A write that does not
// complete gives 901; errors the stream only notices when it flushes its
// buffer surface at VcfClose, whose result every writer must check.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lib/frame/except.h"
#include "lib/store/vcf.h"

// Seeks to 0 (902 when that fails), sets h->Hdr.CheckSum and writes the 148
// bytes of h->Hdr.
ErrorCode WriteFileHdr(VcfHandle* h);
ErrorCode WriteLabelRec(VcfHandle* h, LabelRec* rec);
ErrorCode WriteVersionHdr(VcfHandle* h, VersionHdr* rec);
ErrorCode WriteAddrHdr(VcfHandle* h, AddrHdr* rec);

// Description or comment block: len 0 writes nothing; otherwise the bytes
// and their checksum from 0 (len + 1 bytes).
ErrorCode WriteBlock(VcfHandle* h, const void* buf, uint16_t len);

// Writes the low three bytes of lAddr, least significant first, and replaces
// *running by their checksum started from *running; with last set, also
// writes *running as the table's closing byte. Start *running at 0 per
// table; a table without addresses gets no closing byte.
ErrorCode WriteLineAddr(VcfHandle* h, uint32_t lAddr, uint8_t* running, bool last);

// Sets hdr->CheckSum, writes the 7-byte LineHdr, hdr->Len bytes of data and
// the data checksum (Len + 8 bytes in all).
ErrorCode WriteLine(VcfHandle* h, LineHdr* hdr, const uint8_t* data);

// Copies a description or comment block of len bytes from src (read side,
// ReadBlock) to dst (WriteBlock): 0, 803, 804 or 901. Any length the format
// allows (up to 65535 bytes) is copied whole.
ErrorCode CopyBlock(VcfHandle* src, VcfHandle* dst, uint16_t len);
