// The blobs written so far, by content, so that each distinct content is
// written once: each kept as its SHA-256 digest and length, not its bytes,
// so that memory does not grow with the size of the history. The digest is
// collision resistant: no archive, however it was made, can pass one
// content off as another and have the wrong bytes exported.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

struct BlobKey {
  uint8_t Digest[32] = {};  // SHA-256 of the bytes
  uint64_t Length = 0;
  bool operator==(const BlobKey& o) const {
    return Length == o.Length && std::memcmp(Digest, o.Digest, sizeof Digest) == 0;
  }
};

struct BlobKeyHash {
  size_t operator()(const BlobKey& k) const {
    size_t h;
    std::memcpy(&h, k.Digest, sizeof h);
    return h;
  }
};

struct BlobIndex {
  std::unordered_map<BlobKey, uint32_t, BlobKeyHash> MarkOf;
  uint32_t Count = 0;  // blobs numbered so far: marks 1..Count
};

BlobKey BlobKeyOf(const std::string& bytes);

// The mark of the blob holding bytes; true when the content is new, its
// mark then the next number (Count + 1).
bool BlobIndexAdd(BlobIndex* index, const std::string& bytes, uint32_t* mark);
