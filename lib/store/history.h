// An archive's history read whole as plain records, a version's address
// list, and a whole version's bytes as retrieval gives them: what the
// history, retrieval and export tools share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"

struct HistoryVersion {
  uint32_t Offset = 0;     // file offset of the VersionHdr
  VersionHdr Hdr{};
  std::string Comment;     // raw bytes as stored (code page 437, CR LF)
};
struct ArchiveHistory {
  FileHdr Hdr{};
  std::string Description;               // raw bytes as stored
  std::vector<LabelRec> Labels;          // file order
  std::vector<HistoryVersion> Versions;  // file order (oldest first as written)
};

// Reads the header, description, labels and every version entry of the
// version control file at vcfPath, with the store's readers (their messages
// printed, their errors returned: 800, 801, 803, 804, 805...). The caller
// has stored MessageArgs.VcfPath. On failure *out holds what was read before.
ErrorCode ReadArchiveHistory(const char* vcfPath, ArchiveHistory* out);

// Index of the first version entry with revision rev (the one selection by
// revision finds), or -1; revision 0 is never stored.
int HistoryFindRevision(const ArchiveHistory& h, uint16_t rev);
// Index of the entry that version entry v derives from, or -1 when that
// version is not stored (a first version, a parent deleted from under it, a
// version naming itself).
int HistoryParentOf(const ArchiveHistory& h, size_t v);
// HistoryParentOf of every entry, by entry, found in one pass (each call of
// HistoryParentOf searches the entries, so a walk down a long line of them
// would take the square of its length).
std::vector<int> HistoryParents(const ArchiveHistory& h);

// The same on a handle the caller opened; the stream is left after the last
// version entry.
ErrorCode ReadHistoryFrom(VcfHandle* h, ArchiveHistory* out);

// The line addresses of the address table at lAddrHdr, in line order: the
// header read with ReadAddrHdr, the addresses with ReadLineAddrs (804 when
// short; "Line addresses are corrupt" and 803 when the closing byte does not
// match); 805 when the seek fails.
ErrorCode ReadVersionAddresses(VcfHandle* h, uint32_t lAddrHdr, std::vector<uint32_t>* out);

// A whole version as retrieval gives it: the header selected, its line
// addresses and its decoded lines one after the other.
struct VersionText {
  VersionHdr Hdr{};
  std::vector<uint32_t> Addresses;  // in line order
  std::string Bytes;                // every line, decoded, with its line end
  std::vector<size_t> Ends;         // end of line k in Bytes
};

// The coded data of the line records read so far from one open archive,
// each record read once however many versions use it.
struct LineRecords {
  struct Span {
    size_t Start;  // in Coded
    uint16_t Len;
  };
  std::string Coded;                      // one record's data after another
  std::unordered_map<uint32_t, Span> At;  // record offset -> its data
};

// Reads the version whose header is vh from the open archive h as
// RetrieveVersion reads it once selected, with the same checks in the same
// order, the same messages and errors and the same bytes: the address table
// (each entry checked against the line area as it comes), the keyword
// values of spec, vh's date and expand, the line records not yet in
// *records (chain by chain, each chain by ascending offset, as retrieval
// reads them), and every line decoded. On failure *out is empty; *records
// keeps what was read.
ErrorCode ReadVersionFrom(VcfHandle* h, const VersionHdr& vh, const VersionSpec* spec, bool expand,
                          LineRecords* records, VersionText* out);

// Reads the version spec names as RetrieveVersion does, with the same
// results: the same selection (spec updated the same way), then
// ReadVersionFrom, in one open with a wide window so that the line records
// are read in one forward pass.
ErrorCode ReadVersionText(const char* vcfPath, VersionSpec* spec, bool expand, VersionText* out);
// The same on a handle the caller opened, so that one open serves this and
// further reads of the same state (the window is set wide for the records).
ErrorCode ReadVersionTextFrom(VcfHandle* h, VersionSpec* spec, bool expand, VersionText* out);

// Selects the version spec names (as RetrieveVersion does, spec updated the
// same way) and appends its bytes to *out: each stored line decoded with its
// own line end, keyword values filled in when expand is true and left empty
// when false; binary-coded files exactly as stored. Errors as RetrieveVersion
// gives them; on failure *out is as it was.
ErrorCode RetrieveVersionBytes(const char* vcfPath, VersionSpec* spec, bool expand,
                               std::string* out);
