// The line buffer's cuts: line ends, the 255-byte limit, binary chunks and
// lines that straddle a block boundary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/runprog.h"
#include "tools/diff/lbuf.h"

namespace {

// The pieces of bytes, read through the line buffer's own block or, with
// blockSize, through a block of the caller's of that size.
std::vector<std::string> Pieces(const std::string& bytes, bool chunks, uint32_t blockSize = 0) {
  TempDir dir;
  WriteFileBytes(dir.file("work"), bytes);
  std::vector<std::string> out;
  std::vector<uint8_t> block(blockSize);
  EXPECT_GE(LbufOpen(dir.file("work").c_str(), chunks ? 1 : 0, blockSize ? block.data() : nullptr, blockSize), 0);
  const uint8_t* p;
  uint16_t n;
  while ((n = LbufGetLine(&p)) > 0) out.emplace_back(reinterpret_cast<const char*>(p), n);
  LbufClose();
  return out;
}

TEST(Lbuf, CutsTextAndChunks) {
  EXPECT_TRUE(Pieces("", false).empty());
  EXPECT_EQ(Pieces("a\nb", false), (std::vector<std::string>{"a\n", "b"}));
  std::string longLine = std::string(298, 'x') + "\r\n";
  EXPECT_EQ(Pieces(longLine, false),
            (std::vector<std::string>{std::string(255, 'x'), std::string(43, 'x') + "\r\n"}));
  std::string lf255 = std::string(254, 'y') + "\nz\n";
  EXPECT_EQ(Pieces(lf255, false), (std::vector<std::string>{std::string(254, 'y') + "\n", "z\n"}));
  std::vector<std::string> bin = Pieces(std::string(600, '\0'), true);
  ASSERT_EQ(bin.size(), 3u);
  EXPECT_EQ(bin[0].size(), 255u);
  EXPECT_EQ(bin[1].size(), 255u);
  EXPECT_EQ(bin[2].size(), 90u);
}

TEST(Lbuf, LinesAcrossBlocksComeWhole) {
  std::string text;
  std::vector<std::string> expect;
  for (int k = 0; text.size() < 3 * size_t{LBUF_BLOCK} + 100; ++k) {
    std::string line = std::string(static_cast<size_t>(k % 97), 'a' + k % 26) + "\n";
    text += line;
    expect.push_back(line);
  }
  EXPECT_EQ(Pieces(text, false), expect);
  // A caller's block, as small as it may be and somewhat larger: many more
  // refills, the same pieces.
  EXPECT_EQ(Pieces(text, false, 2 * LBUF_ROOM), expect);
  EXPECT_EQ(Pieces(text, false, 4096 + LBUF_ROOM), expect);
  std::vector<std::string> bin = Pieces(text, true, 2 * LBUF_ROOM);
  std::string joined;
  for (const std::string& b : bin) {
    EXPECT_LE(b.size(), size_t{LBUF_PIECE_MAX});
    joined += b;
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(bin.size(), (text.size() + LBUF_PIECE_MAX - 1) / LBUF_PIECE_MAX);
}

TEST(Lbuf, MissingFileGivesNegativeHandle) {
  EXPECT_LT(LbufOpen("/nonexistent/dir/file", 0), 0);
  const uint8_t* p;
  EXPECT_EQ(LbufGetLine(&p), 0);
  LbufClose();
}

}  // namespace
