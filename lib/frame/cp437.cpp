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

// Bytes of the valid UTF-8 sequence at text[0] (shortest form, no
// surrogates, at most U+10FFFF); 0 when invalid; -1 when valid so far but
// cut by the end of the text.
int Utf8Sequence(const unsigned char* text, size_t len) {
  unsigned char b = text[0];
  if (b < 0x80) return 1;
  int n;
  uint32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  for (int i = 1; i < n; i++) {
    if (size_t(i) >= len) return -1;
    if ((text[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (text[i] & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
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

std::string HostTextToUtf8(const char* text, size_t len, bool boundCut) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < len;) {
    int n = Utf8Sequence(bytes + i, len - i);
    if (n == -1 && boundCut) return std::string(text, i);
    if (n <= 0) return Cp437ToUtf8(text, len);
    i += size_t(n);
  }
  return std::string(text, len);
}
