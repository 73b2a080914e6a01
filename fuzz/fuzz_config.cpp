// Fuzz target: the configuration reader. The first input byte chooses the
// tool section; the rest is the content of VLVCS.CFG.
//
// Properties: every switch handed out starts with '-' or '/', holds at most
// 256 characters, and the reader reaches the end (after which it keeps
// giving none) within one switch per input byte.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "lib/frame/config.h"

namespace {
const char* const kSections[] = {"VLDIFF", "VLDEL", "VLCHECK", "VLLABEL", "", "VLLABELLING"};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* section = kSections[data[0] % (sizeof kSections / sizeof kSections[0])];
  FuzzWriteFile("VLVCS.CFG", data + 1, size - 1);
  if (!CfgOpen(section)) FuzzFail("CfgOpen did not open an existing file");
  size_t count = 0;
  for (const char* sw; (sw = CfgReadSwitch()) != nullptr;) {
    size_t len = std::strlen(sw);
    if (len == 0 || len > 256) FuzzFail("switch text empty or longer than 256");
    if (sw[0] != '-' && sw[0] != '/') FuzzFail("switch text without '-' or '/'");
    if (++count > size) FuzzFail("more switches than input bytes");
  }
  if (CfgReadSwitch() != nullptr) FuzzFail("a switch after the end");
  CfgClose();
  return 0;
}
