// The records of a version control file, their byte layouts, the open-file
// handle and the naming rule.
//
// A version control file is, in this order and without padding: the 148-byte
// FileHdr; the description block (DescLen bytes and a checksum byte, absent
// when DescLen is 0); LabelCount LabelRecs of 20 bytes; VersionCount version
// entries (an 80-byte VersionHdr and its comment block); the address tables
// (a 14-byte AddrHdr, 3 bytes per line address, a closing checksum byte when
// there is at least one address) until their UseCounts add up to
// VersionCount; lGapSize unused bytes; lLineCount line records (a 7-byte
// LineHdr, Len bytes of coded data and a data checksum byte) from
// lLinesStart to lFileSize.
//
// All integers are little-endian without sign. The records below are plain
// host records; the Decode/Encode functions move them to and from their byte
// layouts field by field, so nothing depends on the host's struct layout or
// byte order. Reserved bytes are kept so that every rewrite copies them.
//
// Text fields are one byte longer than in the file; that extra byte is always
// NUL, so a text is terminated even when the file's field is not.
#pragma once
#include <cstddef>
#include <cstdint>
#include "lib/frame/except.h"

struct DosFile;

// Sizes of the records in the file.
enum : uint16_t {
  FILE_HDR_SIZE = 148,
  LABEL_REC_SIZE = 20,
  VERSION_HDR_SIZE = 80,
  ADDR_HDR_SIZE = 14,
  LINE_HDR_SIZE = 7,
  LINE_ADDR_SIZE = 3,
};

// Largest description or comment block (DescLen, CommentLen are 16-bit) and
// largest coded line the coder produces (twice the longest 255-byte line).
enum : uint32_t {
  BLOCK_MAX = 65535,
  LINE_MAX = 255,
  CODED_LINE_MAX = 510,
};

// Line addresses are 24 bits wide: every line record starts below this.
enum : uint32_t { LINE_ADDR_LIMIT = 0x1000000 };

// FileHdr.Flags
enum : uint8_t {
  VCF_FLAG_BINARY = 0x01,   // line data uses the binary coding
  VCF_FLAG_LOCKING = 0x02,  // version locking is in use
};
// VersionHdr.VerFlags
enum : uint8_t { VER_FLAG_LOCKED = 0x01 };

// "VLVCS" and a zero byte; all six bytes are compared.
extern const uint8_t VCF_SIGNATURE[6];

// FileHdr: 148 bytes at offset 0.
//   0 Signature[6]   6 u16 FormatVersion   8 u8 Flags   9 reserved
//  10 u16 VersionCount   12 reserved[2]   14 u16 LabelCount
//  16 u32 lLineCount   20 u32 lGapSize   24 u32 lLinesStart   28 u32 lFileSize
//  32 reserved[16]   48 u16 DescLen   50 SourceName[97]   147 u8 CheckSum
struct FileHdr {
  uint8_t Signature[6];
  uint16_t FormatVersion;
  uint8_t Flags;
  uint8_t Reserved9;
  uint16_t VersionCount;
  uint8_t Reserved12[2];
  uint16_t LabelCount;
  uint32_t lLineCount;
  uint32_t lGapSize;
  uint32_t lLinesStart;
  uint32_t lFileSize;
  uint8_t Reserved32[16];
  uint16_t DescLen;
  char SourceName[97 + 1];
  uint8_t CheckSum;
};

// LabelRec: 20 bytes.
//   0 u16 Revision   2 Label[17]   19 u8 CheckSum
struct LabelRec {
  uint16_t Revision;
  char Label[17 + 1];
  uint8_t CheckSum;
};

// VersionHdr: 80 bytes, followed by its comment block.
//   0 u32 lStamp   4 u32 lDate   8 u32 lAddrHdr   12 reserved[8]
//  20 u16 Revision   22 u16 ParentRevision   24 u8 VerFlags   25 reserved
//  26 u16 CommentLen   28 Branch[17]   45 reserved[17]   62 LockedBy[17]
//  79 u8 CheckSum
struct VersionHdr {
  uint32_t lStamp;
  uint32_t lDate;
  uint32_t lAddrHdr;
  uint8_t Reserved12[8];
  uint16_t Revision;
  uint16_t ParentRevision;
  uint8_t VerFlags;
  uint8_t Reserved25;
  uint16_t CommentLen;
  char Branch[17 + 1];
  uint8_t Reserved45[17];
  char LockedBy[17 + 1];
  uint8_t CheckSum;
};

// AddrHdr: 14 bytes, followed by AddrCount 3-byte line addresses and, when
// AddrCount > 0, the closing checksum of the addresses.
//   0 reserved[8]   8 u16 AddrCount   10 u16 UseCount   12 reserved   13 u8 CheckSum
struct AddrHdr {
  uint8_t Reserved0[8];
  uint16_t AddrCount;
  uint16_t UseCount;
  uint8_t Reserved12;
  uint8_t CheckSum;
};

// LineHdr: 7 bytes, followed by Len bytes of coded data and the data
// checksum byte (present also when Len is 0).
//   0 u32 lUseCount   4 u16 Len   6 u8 CheckSum
struct LineHdr {
  uint32_t lUseCount;
  uint16_t Len;
  uint8_t CheckSum;
};

// Byte-layout conversions. raw holds exactly the record's size. Decoding
// copies every byte, checksum included, without judging it; encoding writes
// every field and the record's CheckSum as it stands.
void FileHdrDecode(const uint8_t* raw, FileHdr* h);
void FileHdrEncode(const FileHdr* h, uint8_t* raw);
void LabelRecDecode(const uint8_t* raw, LabelRec* r);
void LabelRecEncode(const LabelRec* r, uint8_t* raw);
void VersionHdrDecode(const uint8_t* raw, VersionHdr* v);
void VersionHdrEncode(const VersionHdr* v, uint8_t* raw);
void AddrHdrDecode(const uint8_t* raw, AddrHdr* a);
void AddrHdrEncode(const AddrHdr* a, uint8_t* raw);
void LineHdrDecode(const uint8_t* raw, LineHdr* l);
void LineHdrEncode(const LineHdr* l, uint8_t* raw);

// Little-endian helpers used by the codecs and by tools that patch bytes;
// the readers are inline, since tools decode whole address tables with them.
inline uint16_t GetU16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t GetU24(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
}
inline uint32_t GetU32(const uint8_t* p) { return GetU24(p) | ((uint32_t)p[3] << 24); }
void PutU16(uint8_t* p, uint16_t v);
void PutU24(uint8_t* p, uint32_t v);
void PutU32(uint8_t* p, uint32_t v);

// Runs of line addresses (3 bytes each, least significant first), taken
// many at a time. VcfAddrsWithin may read up to VCF_ADDRS_ROOM bytes past
// the last address; the buffers that hold tables keep that room.
enum : size_t { VCF_ADDRS_ROOM = 16 };
// True when every one of the count addresses at p lies in [lo, hi); both
// bounds below 2^25.
bool VcfAddrsWithin(const uint8_t* p, uint32_t count, uint32_t lo, uint32_t hi);
// Adds d to (or, with down, takes d from) each of the count addresses at
// in, writing them to out (which may not overlap in); no address may leave
// 24 bits or go below 0 (VcfAddrsWithin tells).
void VcfAddrsMove(const uint8_t* in, uint8_t* out, uint32_t count, uint32_t d, bool down);
// VcfAddrsMove down that also returns the byte sum of the addresses
// written minus that of the addresses read, modulo 256, so that a block's
// checksum follows from the one read without a second pass.
uint8_t VcfAddrsMoveDownSum(const uint8_t* in, uint8_t* out, uint32_t count, uint32_t d);

// Byte offset of the first LabelRec and of the first VersionHdr, computed
// from the header alone.
uint32_t VcfLabelsOffset(const FileHdr* h);
uint32_t VcfVersionsOffset(const FileHdr* h);

// The line area is split into 256 chains of lRangePerChain bytes each:
// (lFileSize - lLinesStart + 255) / 256, at least 1 (32-bit arithmetic). A
// line record at lAddr belongs to chain (lAddr - lLinesStart) / lRangePerChain;
// a valid index is below 256 (an address below lLinesStart wraps to a large
// index and is therefore invalid too).
enum : uint32_t { CHAIN_COUNT = 256 };
uint32_t VcfRangePerChain(const FileHdr* h);
uint32_t VcfChainIdx(uint32_t lAddr, uint32_t lLinesStart, uint32_t lRangePerChain);

// One open version control file. OpenMode is VCF_READ or VCF_CREATE; Hdr is
// the header as read (read mode) or as it is to be written (create mode).
// Stream is null while the handle is closed. The stream has a 2048-byte
// fully buffered window.
enum : uint16_t { VCF_READ = 0, VCF_CREATE = 2 };
enum : size_t { VCF_STREAM_BUFFER = 2048 };
// FileId names the file a read-mode open found (all 0 when unknown); it
// outlives the close, so that a rewrite can make sure at its swap that the
// name still holds the file it read.
struct VcfFileId {
  uint64_t Device, Inode, Size, Modified;
};
struct VcfHandle {
  DosFile* Stream;
  uint16_t OpenMode;
  FileHdr Hdr;
  VcfFileId FileId;
};

// Opens path. Mode VCF_READ: opens for binary reading shared with other
// readers (800 when that fails), reads the FileHdr (804 when the file is
// shorter), checks the signature (801) and the header checksum (prints
// "Header is corrupt" on standard output, 803), and leaves the stream at
// offset 148. Mode VCF_CREATE: makes the missing directories in front of the
// path (prints "cant CreateDirs for <path>" on standard output and returns
// 900 when that fails), makes the file anew (DOS_OPEN_CREATE: a writable
// leftover under the name is removed by its name, a link there is never
// followed; a read-only one, or one another program holds, gives 900), and
// leaves Hdr all zero for the writer to fill. On any failure the handle is
// left closed. Does not set MessageArgs; the caller has stored the path.
ErrorCode VcfOpen(const char* path, uint16_t mode, VcfHandle* h);

// Flushes and closes. Returns 0, or when the stream's error indicator was set
// (a write of buffered data failed, or a read failed), 901 for a create-mode
// handle and 804 for a read-mode one. A closed handle gives 0. Always leaves
// the handle closed; every writer must check the result.
ErrorCode VcfClose(VcfHandle* h);

// Path of the version control file of sourceName in vcsDir (at most 96
// characters): a source name starting with a separator ('\' or '/') or "X:"
// is used as it stands; otherwise vcsDir, a backslash if needed, and the
// name. A slash ends a directory part as a backslash does. Unless
// AppState.SameExtension is set, the extension is then overlaid with ".__V"
// (FOO.C -> FOO.C_V, FOO.PAS -> FOO.PAV, README -> README.__V). The result
// lives in one 97-character buffer that the next call overwrites.
const char* VcfPathFor(const char* vcsDir, const char* sourceName);
// The same rule with the extension flag given explicitly; out holds 97 bytes.
void VcfPathBuild(char* out, const char* vcsDir, const char* sourceName, bool sameExtension);
