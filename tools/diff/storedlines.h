// The checked index of the stored line records of the file being compared:
// the line area read as far as its records reach, each record checked as the
// line reader checks it, and the first record of each distinct coded text
// filed by the hash of its bytes, so that a coded line of the working copy
// finds the stored record (and so the line address) that holds it. The
// records are checked in file order and only as far as the lines looked up
// need; CheckAll finishes the pass.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lib/frame/except.h"
#include "lib/store/vcf.h"

// The stored line records of the current file. The line area is read from
// lLinesStart as far as its records reach, in pieces as the records are
// wanted, and kept whole (with kAreaPad bytes of room after the bytes read,
// for the word-wide loops that may read past a record's end). Every record
// is checked in file order and filed in an open-addressing table by the hash
// of its coded bytes, in which only the first record of each distinct coded
// text is kept: a slot holds the top bits of the hash above the record's
// place + 1 in the list of records filed, 0 for an empty slot (the top bits
// spare most probes a look at other records; at 4 bytes a slot the table is
// small enough to stay in the cache). Records equal to an earlier one are
// noted, in file order, so that a guess at a record can tell that it is not
// the first. Records are checked and filed in batches, a little ahead of the
// working line that wants them, so that a record is still in the cache when
// the line is compared with it.
struct StoredLinesRec {
  uint8_t* area;
  size_t areaLen;   // bytes read
  size_t areaCap;   // room for bytes (kAreaPad more are allocated)
  bool atEnd;       // the file ended (or a read failed) after areaLen bytes
  VcfHandle* h;
  uint32_t count;   // the records the header announces
  uint32_t checked; // records checked so far
  size_t filedEnd;  // offset just past the last record filed
  bool done;        // every record filed, or the pass stopped at an error
  ErrorCode err;    // why it stopped: 804, 803, 805 or 202
  const char* note; // the line that error prints first, if any
  uint32_t* slots;
  uint32_t slotMask;
  uint32_t tagShift;  // a slot's bits below this number its record
  uint32_t* firsts;   // the records filed, in file order
  uint32_t firstsCap;
  uint32_t filed;
  uint32_t* dups;
  uint32_t dupCount;
  uint32_t dupCap;
};
extern StoredLinesRec Stored;

// Bytes allocated past the room of the line area, for the word-wide loops
// that may read past a record's end.
constexpr size_t kAreaPad = 64;
// No record: the answer of a search that finds none.
constexpr uint32_t kNoRecord = 0xFFFFFFFF;

// The record at off of the line area: its length and its coded bytes.
inline uint16_t RecordLen(uint32_t off) { return GetU16(Stored.area + off + 4); }
inline const uint8_t* RecordBytes(uint32_t off) { return Stored.area + off + LINE_HDR_SIZE; }
// The bytes a record of len coded bytes takes: header, data, checksum.
inline uint32_t RecordSize(uint16_t len) { return LINE_HDR_SIZE + len + 1u; }

// Bytes of the line area of h to read: as much as its records can take, as
// far as the file goes.
size_t AreaWanted(VcfHandle* h);

// The most records the table is made for at first: as many as the header
// of h announces and an area of areaBytes can hold.
uint64_t RecordsBound(VcfHandle* h, size_t areaBytes);

// Starts the pass over the line area of h (whose handle must stay open
// until ReleaseStored): the area and the table are taken from the work
// area. A failure ends the pass at once, with Stored.err set.
void StartStoredLines(VcfHandle* h);

// Releases everything the pass holds and forgets it.
void ReleaseStored();

// Checks and files the next batch of records (see storedlines.cpp); at an
// error the pass ends with Stored.err and Stored.note set.
void CheckBatch();

// Checks and files records until the record at off is filed, or the pass
// ends; false when it stopped at an error.
inline bool CheckThrough(size_t off) {
  while (Stored.filedEnd <= off && !Stored.done) CheckBatch();
  return Stored.err == 0;
}

// Checks and files every record that is left.
void CheckAll();

// The first record filed holding exactly these coded bytes (whose LineHash
// is hash), or kNoRecord. Only the records checked so far are searched.
uint32_t FindRecord(uint32_t hash, const uint8_t* coded, uint16_t len);

// Whether the record at off repeats an earlier record's bytes.
inline bool IsLaterTwin(uint32_t off) {
  uint32_t lo = 0, hi = Stored.dupCount;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (Stored.dups[mid] < off) lo = mid + 1; else hi = mid;
  }
  return lo < Stored.dupCount && Stored.dups[lo] == off;
}
