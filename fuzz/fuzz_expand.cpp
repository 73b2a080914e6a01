// Fuzz target: ExpandLine on arbitrary coded bytes. The first input byte
// chooses the coding (bit 0: binary) and whether values are filled in
// (bit 1); the second is the capacity of a small output area; the rest is
// the coded line.
//
// Properties: the decoder stays inside its buffers (both areas are heap
// blocks of exactly the capacity given), never reports more than its
// capacity, and a small area receives exactly the front of what a large
// area receives, since output beyond the capacity is dropped and nothing
// else changes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "lib/store/compress.h"
#include "lib/store/vcf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t flags = data[0];
  uint16_t smallCap = data[1];
  const uint8_t* in = data + 2;
  uint16_t len = uint16_t(size - 2 > 65535 ? 65535 : size - 2);

  VcfHandle h{};
  h.Hdr.Flags = (flags & 1) ? VCF_FLAG_BINARY : 0;
  std::memset(h.Hdr.SourceName, 'F', 96);
  VersionSpec v{};
  v.Revision = 12;
  std::strcpy(v.Label, "REL-1.0");
  std::strcpy(v.Branch, "main");
  KeywordValues kv;
  BuildKeywordValues(&kv, &h, &v, 315626635, (flags & 2) ? 1 : 0);

  std::vector<uint8_t> big(65535);
  uint16_t n = ExpandLine(&kv, big.data(), uint16_t(big.size()), in, len);
  if (n > big.size()) FuzzFail("ExpandLine reported more than its capacity");

  // A zero capacity still gets a one-byte block, which must stay untouched.
  std::vector<uint8_t> small(smallCap ? smallCap : 1, 0xEE);
  uint16_t m = ExpandLine(&kv, small.data(), smallCap, in, len);
  if (m > smallCap) FuzzFail("ExpandLine reported more than a small capacity");
  if (smallCap == 0 && small[0] != 0xEE) FuzzFail("ExpandLine wrote into a zero capacity");
  if (n < big.size()) {
    uint16_t expect = n < smallCap ? n : smallCap;
    if (m != expect || std::memcmp(small.data(), big.data(), m) != 0) {
      FuzzFail("a small area did not receive the front of the full result");
    }
  }
  return 0;
}
