// Retrieving a whole stored version into memory and handing out its lines
// one decoded line at a time.
//
// RetrieveVersion opens the version control file, selects the version,
// loads the coded data of every line the version uses (each line record is
// read once, in ascending order of its offset, however often the version
// uses it), and closes the file again before it returns, so no file stays
// open while the caller works through the lines.
#pragma once
#include <cstdint>

#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"
#include "lib/store/compress.h"
#include "lib/store/vcf.h"

// One entry of the version's address table.
struct LineNode {
  LineNode* NextInFile;   // next entry of the address table
  LineNode* NextInChain;  // next node of the same chain (ascending lAddr)
  uint32_t lAddr;         // offset of the line record
  uint16_t Len;           // length of the coded data
  uint8_t* Data;          // coded data, shared by all nodes with this lAddr
};

// One retrieved version, owned by the caller until ReleaseVersion.
struct VersionLines {
  LineNode* FileOrder;            // first line in address-table order
  LineNode* Cursor;               // next line to hand out; null at the end
  LineNode* Chains[CHAIN_COUNT];  // chain heads, each sorted by lAddr
  KeywordValues Values;           // values for keyword expansion
};

// Opens vcfPath (VcfOpen errors as they come), selects the version spec
// names (SelectVersion errors; spec gets the found version's Revision and
// Branch, and a label request also VS_BY_REVISION), hands out its lStamp
// (lStamp may be null), and loads its lines. Keyword values are built from
// the updated spec, the version's date and expand.
// Errors: 202 when the VersionLines cannot be allocated, 201 when a node or
// line data cannot, 600 (after printing "ChainIdx = %d" and the line
// "lAddr = .. lLinesStart = .. lRangePerChain = .. lFileSize = ..") for a
// line address outside the line area, 803/804/805 from the readers, and the
// close's error. On any failure nothing stays allocated, *out is null and
// the file is closed.
ErrorCode RetrieveVersion(VersionLines** out, const char* vcfPath, VersionSpec* spec,
                          uint16_t expand, uint32_t* lStamp);

// Decodes the next line into the retrieval layer's line area (one area of
// EXPAND_AREA_SIZE bytes shared by all retrieved versions; the next call
// overwrites it) and hands it out with its length; the text is not
// terminated. At the end: an empty text and *len 0. Always returns 0.
ErrorCode NextVersionLine(VersionLines* v, const char** text, uint16_t* len);

// Frees every node, the line data (shared data once) and v itself. A null v
// is allowed. Returns 0.
ErrorCode ReleaseVersion(VersionLines* v);
