// Fault injection switched by VLSETUP_FAULTS in test builds. See testhook.h.
#include "setup/testhook.h"

#include <cstring>

#include "lib/dos/doscon.h"

// Searches the comma-separated list word by word, reading the environment again on each call, so a
// test can switch faults while it runs.
[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

#ifdef VL_TEST_HOOKS
bool testFault(const char* name) {
  const char* faults = DosGetEnv("VLSETUP_FAULTS");
  if (faults == nullptr) return false;
  size_t n = strlen(name);
  for (const char* p = faults; *p != '\0';) {
    const char* end = strchr(p, ',');
    size_t word = end ? static_cast<size_t>(end - p) : strlen(p);
    // Comparing lengths first keeps "copy" from matching "copy-read".
    if (word == n && strncmp(p, name, n) == 0) return true;
    if (end == nullptr) break;
    p = end + 1;
  }
  return false;
}
#else
bool testFault(const char*) { return false; }
#endif
