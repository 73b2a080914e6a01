// Test shim, preloaded into a rewriting tool (LD_PRELOAD): the first time
// the tool makes a hard link, which is where its swap starts keeping the
// previous content as the temporary file, the shell command in
// VLFAULT_AT_LINK is run first. A test uses it to remove or replace the
// version control file between the tool's read and its swap. The variable
// is cleared before the command runs, so programs it starts are unaffected.
// With VLFAULT_NO_LINK set, every hard link fails as on a file system that
// has none (EPERM), so the tool takes its fallback of renames.
// Test support only.
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int link(const char* existing, const char* newName) {
  using LinkFn = int (*)(const char*, const char*);
  static LinkFn real = reinterpret_cast<LinkFn>(dlsym(RTLD_NEXT, "link"));
  if (const char* cmd = std::getenv("VLFAULT_AT_LINK")) {
    char* copy = strdup(cmd);
    unsetenv("VLFAULT_AT_LINK");
    if (copy) {
      int rc = std::system(copy);
      (void)rc;
      free(copy);
    }
  }
  if (std::getenv("VLFAULT_NO_LINK")) {
    errno = EPERM;
    return -1;
  }
  return real(existing, newName);
}
