// Crash points for crash-safety tests (see dostest.h).
#include "lib/dos/dostest.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>

void DosTestPoint(const char* name) {
#ifdef VL_TEST_HOOKS
  const char* crashAt = getenv("VLTEST_CRASH_AT");
  if (crashAt && name && strcmp(crashAt, name) == 0) raise(SIGKILL);
#else
  (void)name;
#endif
}
