// Blobs by content (see blobindex.h).
#include "tools/export/blobindex.h"

#include <nettle/sha2.h>

#include <cstring>

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

enum : size_t { SLOTS_MIN = 1024 };

BlobKey BlobKeyOf(const std::string& bytes) {
  BlobKey key;
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  sha256_digest(&ctx, sizeof key.Digest, key.Digest);
  key.Length = bytes.size();
  return key;
}

bool SameKey(const BlobKey& a, const BlobKey& b) {
  return a.Length == b.Length && std::memcmp(a.Digest, b.Digest, sizeof a.Digest) == 0;
}

// The slot of key in slots (a power of two): its own mark's, or the empty
// one where it would go.
size_t SlotOf(const BlobIndex& index, const std::vector<uint32_t>& slots, const BlobKey& key) {
  uint64_t h;
  std::memcpy(&h, key.Digest, sizeof h);
  size_t mask = slots.size() - 1;
  for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
    uint32_t m = slots[i];
    if (m == 0 || SameKey(index.Keys[m - 1], key)) return i;
  }
}

// Twice the slots once half are taken, so that probes stay short.
void Grow(BlobIndex* index) {
  if (!index->Slots.empty() && index->Count < index->Slots.size() / 2) return;
  std::vector<uint32_t> slots(index->Slots.empty() ? size_t(SLOTS_MIN) : 2 * index->Slots.size(), 0);
  for (uint32_t m : index->Slots) {
    if (m != 0) slots[SlotOf(*index, slots, index->Keys[m - 1])] = m;
  }
  index->Slots.swap(slots);
}

}  // namespace

bool BlobIndexAdd(BlobIndex* index, const std::string& bytes, uint32_t* mark) {
  Grow(index);
  BlobKey key = BlobKeyOf(bytes);
  size_t slot = SlotOf(*index, index->Slots, key);
  if (index->Slots[slot] != 0) {
    *mark = index->Slots[slot];
    return false;
  }
  index->Keys.push_back(key);
  *mark = ++index->Count;
  index->Slots[slot] = *mark;
  return true;
}

void BlobIndexRelease(BlobIndex* index) {
  std::deque<BlobKey>().swap(index->Keys);
  std::vector<uint32_t>().swap(index->Slots);
}
