// Fuzz target: CompressLine round trips. The first input byte chooses the
// coding (bit 0: binary) and whether values are filled in (bit 1); the rest
// is the source line (CompressLine keeps its first 255 bytes).
//
// Properties: the coded line fits the 510-byte area, coding is
// deterministic, and decoding gives back the line as stored, which the
// reference model of fuzz/coder_model.h computes from the documented rules:
// the same bytes, keywords without their values (or with the values filled
// in), and nothing dropped for want of room in the expansion area.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/coder_model.h"
#include "fuzz/fuzzsupport.h"
#include "lib/store/compress.h"
#include "lib/store/vcf.h"

namespace {

// The longest values each keyword can have, some with '$' in them.
KeywordValues Values(uint8_t flags) {
  VcfHandle h{};
  h.Hdr.Flags = (flags & 1) ? VCF_FLAG_BINARY : 0;
  std::memset(h.Hdr.SourceName, 'N', 96);
  h.Hdr.SourceName[3] = '$';
  VersionSpec v{};
  v.Revision = 65535;
  std::strcpy(v.Label, "LABEL$Revision:$");
  std::strcpy(v.Branch, "$$BRANCH-16CHARS");
  KeywordValues kv;
  BuildKeywordValues(&kv, &h, &v, 0xFFFFFFFFu, (flags & 2) ? 1 : 0);
  return kv;
}

// Printable form of a line for the failure report.
std::string Escaped(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '\\') {
      out.push_back(char(c));
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  const uint8_t* line = data + 1;
  uint16_t len = uint16_t(size - 1 > 65535 ? 65535 : size - 1);
  KeywordValues kv = Values(flags);

  std::vector<uint8_t> coded(CODED_LINE_MAX), again(CODED_LINE_MAX);
  uint16_t n = CompressLine(&kv, coded.data(), line, len);
  if (n > CODED_LINE_MAX) FuzzFail("coded line longer than 510 bytes");
  if (CompressLine(&kv, again.data(), line, len) != n ||
      std::memcmp(coded.data(), again.data(), n) != 0) {
    FuzzFail("coding is not deterministic");
  }

  std::vector<uint8_t> out(EXPAND_AREA_SIZE);
  uint16_t m = ExpandLine(&kv, out.data(), uint16_t(out.size()), coded.data(), n);
  if (m >= out.size()) FuzzFail("expansion of coder output filled the area");
  std::string got(reinterpret_cast<const char*>(out.data()), m);
  std::string want = ModelRoundTrip(std::string(reinterpret_cast<const char*>(line), len), &kv);
  if (got != want) {
    std::fprintf(stderr, "line: %s\ngot:  %s\nwant: %s\n",
                 Escaped(std::string(reinterpret_cast<const char*>(line), len)).c_str(),
                 Escaped(got).c_str(), Escaped(want).c_str());
    FuzzFail("decoded line differs from the line as stored");
  }
  return 0;
}
