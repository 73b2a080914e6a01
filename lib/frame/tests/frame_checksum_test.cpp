// The block checksum against a byte-at-a-time sum: every length up to a few
// blocks of words, every alignment, every starting value, and inputs of
// 0xFF bytes that fill the partial sums to their limit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lib/frame/misc.h"

namespace {

uint8_t PlainSum(const uint8_t* p, size_t n, uint8_t s) {
  for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s - p[i]);
  return s;
}

TEST(FrameBlockCheckSum, AgreesWithTheBytewiseSum) {
  std::mt19937 rng(5);
  std::vector<uint8_t> buf(3000);
  for (uint8_t& b : buf) b = static_cast<uint8_t>(rng());
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t n = 0; offset + n <= 2100; ++n) {
      uint8_t s = static_cast<uint8_t>(n * 7 + offset);
      ASSERT_EQ(BlockCheckSum(buf.data() + offset, n, s), PlainSum(buf.data() + offset, n, s))
          << "offset " << offset << " length " << n;
    }
  }
}

TEST(FrameBlockCheckSum, FullBytesOverManyBlocks) {
  std::vector<uint8_t> ones(70000, 0xFF);
  for (size_t n : {1023u, 1024u, 1025u, 2048u, 65535u, 70000u}) {
    EXPECT_EQ(BlockCheckSum(ones.data(), n, 0), PlainSum(ones.data(), n, 0)) << n;
  }
}

}  // namespace
