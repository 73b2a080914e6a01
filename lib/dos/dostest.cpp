// Crash points and fault injection for crash-safety tests (see dostest.h).
#include "lib/dos/dostest.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#ifdef VL_TEST_HOOKS
namespace {

// Counts one more operation and says whether the rule in variable `var`
// ("N" or "N+") makes it fail.
bool CountAndCheck(const char* var, unsigned long* count) {
  ++*count;
  const char* rule = getenv(var);
  if (!rule || !*rule) return false;
  char* end = nullptr;
  unsigned long n = strtoul(rule, &end, 10);
  if (end == rule || n == 0) return false;
  bool onward = *end == '+';
  return onward ? *count >= n : *count == n;
}

unsigned long writes, reads;

}  // namespace
#endif

void DosTestPoint(const char* name) {
#ifdef VL_TEST_HOOKS
  const char* crashAt = getenv("VLTEST_CRASH_AT");
  if (crashAt && name && strcmp(crashAt, name) == 0) raise(SIGKILL);
#else
  (void)name;
#endif
}

bool DosTestFailWrite() {
#ifdef VL_TEST_HOOKS
  return CountAndCheck("VLTEST_FAIL_WRITE", &writes);
#else
  return false;
#endif
}

bool DosTestFailRead() {
#ifdef VL_TEST_HOOKS
  return CountAndCheck("VLTEST_FAIL_READ", &reads);
#else
  return false;
#endif
}

bool DosTestFailDir(const char* hostPath) {
#ifdef VL_TEST_HOOKS
  const char* name = getenv("VLTEST_FAIL_DIR");
  if (!name || !*name || !hostPath) return false;
  size_t len = strlen(hostPath);
  while (len > 1 && hostPath[len - 1] == '/') len--;
  size_t start = len;
  while (start > 0 && hostPath[start - 1] != '/') start--;
  return len - start == strlen(name) && strncmp(hostPath + start, name, len - start) == 0;
#else
  (void)hostPath;
  return false;
#endif
}
