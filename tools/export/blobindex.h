// The blobs written so far, by content, so that each distinct content is
// written once: each kept as its SHA-256 digest and length, not its bytes,
// so that memory does not grow with the size of the history. The digest is
// collision resistant: no archive, however it was made, can pass one
// content off as another and have the wrong bytes exported.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct BlobKey {
  uint8_t Digest[32] = {};  // SHA-256 of the bytes
  uint64_t Length = 0;
};

// Every blob's key by mark in a deque (it grows without moving what it
// holds), found through an open-addressed table of marks: about 50 bytes a
// blob.
struct BlobIndex {
  std::deque<BlobKey> Keys;     // per mark - 1
  std::vector<uint32_t> Slots;  // a mark, or 0 for none; a power of two
  uint32_t Count = 0;           // blobs numbered so far: marks 1..Count
};

// The mark of the blob holding bytes; true when the content is new, its
// mark then the next number (Count + 1).
bool BlobIndexAdd(BlobIndex* index, const std::string& bytes, uint32_t* mark);

// Lets go of the keys, once no more blobs come; Count stays.
void BlobIndexRelease(BlobIndex* index);
