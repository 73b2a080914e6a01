// Blobs by content: one mark per distinct content, numbered as first met,
// through the table's growth; contents alike but for their length or a
// last byte kept apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/export/blobindex.h"

namespace {

TEST(ExportBlobIndex, OneMarkPerContentThroughGrowth) {
  BlobIndex index;
  std::vector<std::string> contents = {"", std::string(1, '\0'), std::string(2, '\0'), "a", "b"};
  for (int i = 0; i < 5000; i++) contents.push_back("line " + std::to_string(i) + "\r\n");
  for (size_t i = 0; i < contents.size(); i++) {
    uint32_t mark = 0;
    EXPECT_TRUE(BlobIndexAdd(&index, contents[i], &mark)) << i;
    EXPECT_EQ(mark, i + 1);
  }
  for (size_t i = contents.size(); i-- > 0;) {
    uint32_t mark = 0;
    EXPECT_FALSE(BlobIndexAdd(&index, std::string(contents[i]), &mark)) << i;
    EXPECT_EQ(mark, i + 1);
  }
  EXPECT_EQ(index.Count, contents.size());
}

}  // namespace
