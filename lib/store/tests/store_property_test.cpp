// Random histories written by the fixture builder and read back through
// RetrieveVersion: every version comes back exactly as stored, whatever the
// layout (shared tables, gaps, record orders, text or binary).
#include <random>

#include "lib/store/getapi.h"
#include "lib/store/tests/store_support.h"

namespace {

// A line is never empty, because a length of zero marks the end when a version is read back.
// Binary lines have 1 to 255 bytes in runs of up to 6. Text lines join up to 12 pieces chosen to
// hit keywords, runs, dictionary words and escapes, and about one in eight ends in a bare "\n".
std::string RandomLine(std::mt19937* rng, bool binary) {
  std::uniform_int_distribution<int> len(binary ? 1 : 0, binary ? 255 : 60);
  std::uniform_int_distribution<int> byte(0, 255);
  static const char* const pieces[] = {"if", "int ", "    ", "\t\t", "$Revision: 3 $", "$Name:$",
                                       "((", "x", "aaaa", "$$", "\xe9", "return", " ", "$"};
  std::string s;
  if (binary) {
    int n = len(*rng);
    while ((int)s.size() < n) {
      char c = (char)byte(*rng);
      s.append(std::min<int>(n - (int)s.size(), 1 + (byte(*rng) % 6)), c);
    }
    return s;
  }
  int n = len(*rng) / 5;
  for (int i = 0; i < n; i++) s += pieces[byte(*rng) % 14];
  s += (byte(*rng) % 8) ? "\r\n" : "\n";
  // Cutting from the front keeps the line end in place if the text is longer than 255 bytes.
  return s.substr(s.size() > 255 ? s.size() - 255 : 0);
}

}  // namespace

using StoreProperty = StoreTest;

TEST_F(StoreProperty, EveryVersionOfRandomHistoriesComesBack) {
  for (uint32_t seed = 1; seed <= 60; seed++) {
    // Each history has its own generator, so the seed in a failure message is enough to repeat it
    // with the same standard library.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 999);
    FixtureSpec s;
    s.Binary = seed % 3 == 0;
    s.SourceName = "F" + std::to_string(seed) + ".C";
    s.Description = pick(rng) % 2 ? "history " + std::to_string(seed) : "";
    s.GapSize = pick(rng) % 3 ? 0 : (uint32_t)(pick(rng) % 50);
    s.GapByte = (uint8_t)pick(rng);
    s.LineOrder = (FixtureOrder)(pick(rng) % 3);
    s.TableOrder = (FixtureOrder)(pick(rng) % 3);
    s.ShareTables = pick(rng) % 4 != 0;
    s.Seed = seed;
    std::vector<std::string> pool;
    // Lines drawn from a small pool recur within and across versions, which exercises shared line
    // records.
    for (int i = 0; i < 12; i++) pool.push_back(RandomLine(&rng, s.Binary));
    // Zero versions is a valid history: the file is still written and verified, and the reading
    // loop has nothing to do.
    int versions = pick(rng) % 8;
    for (int r = 1; r <= versions; r++) {
      FixtureVersion v;
      // Revisions go up in steps of 3, so a lookup that confused revision with position would
      // fail.
      v.Revision = (uint16_t)(r * 3);
      v.Branch = pick(rng) % 3 ? "" : "b" + std::to_string(r % 2);
      v.Comment = pick(rng) % 2 ? "change " + std::to_string(r) : "";
      v.lStamp = (uint32_t)pick(rng);
      if (r > 1 && pick(rng) % 4 == 0) {
        v.Lines = s.Versions.back().Lines;  // same content: may share a table
      } else {
        int n = pick(rng) % 25;
        for (int i = 0; i < n; i++)
          v.Lines.push_back(pick(rng) % 3 ? pool[pick(rng) % pool.size()]
                                          : RandomLine(&rng, s.Binary));
      }
      s.Versions.push_back(v);
    }
    // The label refers to the last revision and so needs at least one version.
    if (versions) s.Labels.push_back({(uint16_t)(versions * 3), "LAST"});
    ASSERT_EQ(FixtureWrite(Path("P.C_V"), s), 0) << "seed " << seed;
    EXPECT_EQ(FixtureVerify(Path("P.C_V")), std::vector<std::string>{}) << "seed " << seed;

    for (const FixtureVersion& fv : s.Versions) {
      VersionSpec spec{};
      spec.Flags = VS_BY_REVISION;
      spec.Revision = fv.Revision;
      VersionLines* lines = nullptr;
      uint32_t stamp = 0;
      ASSERT_EQ(RetrieveVersion(&lines, Path("P.C_V").c_str(), &spec, 0, &stamp), 0)
          << "seed " << seed << " revision " << fv.Revision;
      EXPECT_EQ(stamp, fv.lStamp);
      // RetrieveVersion fills in the branch of the version it found; the spec went in with an
      // empty one.
      EXPECT_EQ(spec.Branch, fv.Branch);
      size_t i = 0;
      for (;; i++) {
        const char* text;
        uint16_t len;
        NextVersionLine(lines, &text, &len);
        if (len == 0) break;
        // This must come before the comparison, which would otherwise index past the expected
        // lines.
        ASSERT_LT(i, fv.Lines.size()) << "seed " << seed;
        // Text keywords come back without their values, so the expected line is the stored form
        // and not the original.
        EXPECT_EQ(std::string(text, len), FixtureAsStored(fv.Lines[i], s.Binary))
            << "seed " << seed << " revision " << fv.Revision << " line " << i;
      }
      // Catches a version that ends too early, which the loop alone would accept.
      EXPECT_EQ(i, fv.Lines.size()) << "seed " << seed;
      ReleaseVersion(lines);
    }
  }
}
