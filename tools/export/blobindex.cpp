// Blobs by content (see blobindex.h).
#include "tools/export/blobindex.h"

#include <nettle/sha2.h>

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

BlobKey BlobKeyOf(const std::string& bytes) {
  BlobKey key;
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  sha256_digest(&ctx, sizeof key.Digest, key.Digest);
  key.Length = bytes.size();
  return key;
}

bool BlobIndexAdd(BlobIndex* index, const std::string& bytes, uint32_t* mark) {
  auto got = index->MarkOf.emplace(BlobKeyOf(bytes), index->Count + 1);
  *mark = got.first->second;
  if (got.second) index->Count++;
  return got.second;
}
