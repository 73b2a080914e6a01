// Fuzz target: a plain list file read with ListOpen and ListNext.
//
// Properties: the list's own name comes first; every later name is at most
// 96 characters and never the list's own name (with or without a caret); the reader ends within one name per input
// byte and keeps giving none afterwards.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "lib/frame/list.h"
#include "lib/frame/string.h"

namespace {
const char kList[] = "FUZZ.LST";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWriteFile(kList, data, size);
  VersionSpec spec{};
  if (ListOpen("VLVCS", kList, 0, &spec) != 0) FuzzFail("ListOpen failed on an existing list");
  size_t count = 0;
  for (;;) {
    uint16_t caret = 7;
    const char* name = ListNext(&caret);
    if (!name) break;
    size_t len = std::strlen(name);
    if (count == 0) {
      if (CompareNoCase(name, kList) != 0) FuzzFail("the list's own name did not come first");
    } else {
      // Empty names do occur: a lone '^', or a name that starts with a NUL
      // byte (the text ends there).
      if (len > 96) FuzzFail("list name longer than 96");
      if (caret > 1) FuzzFail("caret mark neither 0 nor 1");
      if (CompareNoCase(name, kList) == 0) FuzzFail("the list named itself");
    }
    if (++count > size + 1) FuzzFail("more names than input bytes");
  }
  if (ListNext(nullptr) != nullptr) FuzzFail("a name after the end");
  ListClose();
  return 0;
}
