// Code page 437 to UTF-8, with DOS line ends turned into LF.
#include "lib/frame/cp437.h"

#include <cstdint>

#include "lib/dos/doscp437.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

void AppendCodePoint(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string Cp437ToUtf8(const char* text, size_t len) {
  std::string out;
  out.reserve(len);
  for (size_t i = 0; i < len; i++) {
    uint8_t b = uint8_t(text[i]);
    if (b == '\r' && i + 1 < len && text[i + 1] == '\n') continue;
    if (b < 0x80) {
      out.push_back(char(b));
    } else {
      AppendCodePoint(&out, DosCp437CodePoint(b));
    }
  }
  return out;
}
