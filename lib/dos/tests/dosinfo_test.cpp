// Subdirectory listing and the local zone's offset: only directories, in
// byte order, dot names left out, missing directories reported; offsets of
// fixed zones and of a zone with summer time on both sides of its change.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/dos/dosfile.h"
#include "lib/dos/dosinfo.h"
#include "lib/dos/tests/dostmp.h"

namespace {

TEST(DosInfo, ListDirsGivesDirectoriesInByteOrder) {
  DosTmpDir tmp;
  tmp.Mkdir("b");
  tmp.Mkdir("A");
  tmp.Mkdir("VLVCS");
  tmp.Mkdir(".git");
  tmp.Mkdir("b/inner");
  tmp.Write("FILE.C", "x");
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  std::vector<std::string> names;
  ASSERT_TRUE(DosListDirs("", &names));
  EXPECT_EQ(names, (std::vector<std::string>{"A", "VLVCS", "b"}));
  ASSERT_TRUE(DosListDirs("B", &names));  // found without regard to case
  EXPECT_EQ(names, std::vector<std::string>{"inner"});
  ASSERT_TRUE(DosListDirs("b\\inner", &names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(DosListDirs("NONE", &names));
  EXPECT_NE(DosLastError(), 0);
}

TEST(DosInfo, UtcOffsetFollowsTzAtEachDate) {
  struct Case {
    const char* tz;
    uint32_t seconds;
    int32_t offset;
  } cases[] = {
      {"UTC0", 0, 0},
      {"EST5", 700000000u, -5 * 3600},
      {"IST-5:30", 0, 5 * 3600 + 1800},
      {"EST5EDT,M4.5.0,M10.5.0", 315532800u, -5 * 3600},  // January 1980
      {"EST5EDT,M4.5.0,M10.5.0", 331171200u, -4 * 3600},  // July 1980
      {"CET-1CEST,M3.5.0,M10.5.0/3", 0xFFFFFFFFu, 3600},  // February 2106
  };
  DosTmpDir tmp;
  for (const Case& c : cases) {
    tmp.Env("TZ", c.tz);
    tzset();
    EXPECT_EQ(DosUtcOffset(c.seconds), c.offset) << c.tz << " " << c.seconds;
  }
}

// A large area is aligned, rounded up to whole 2 MB, usable to its last
// byte and keeps its bytes when realloc moves it.
TEST(DosInfo, LargeAreasAreAlignedWholeAndReallocatable) {
  const size_t kLarge = size_t{2} << 20;
  for (size_t n : {size_t{0}, size_t{1}, kLarge - 1, kLarge, 3 * kLarge + 5}) {
    uint8_t* p = static_cast<uint8_t*>(DosAllocLarge(n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kLarge, 0u) << n;
    size_t whole = n == 0 ? kLarge : (n + kLarge - 1) / kLarge * kLarge;
    p[0] = 1;
    p[whole - 1] = 2;
    uint8_t* q = static_cast<uint8_t*>(realloc(p, whole + kLarge));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[whole - 1], 2);
    free(q);
  }
  EXPECT_EQ(DosAllocLarge(SIZE_MAX - 1), nullptr);
}

}  // namespace
