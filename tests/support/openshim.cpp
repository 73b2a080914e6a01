// Test shim, preloaded into a reading tool (LD_PRELOAD): at the second open
// (open, or openat of a name relative to a directory) of a path that
// contains VLTEST_OPEN_MATCH, the shell command in
// VLTEST_AT_SECOND_OPEN is run first. A test uses it to rewrite an archive
// between a reader's opens, and to tell that a reader opened it only once.
// The variables are cleared before the command runs, so programs it starts
// are unaffected. Test support only.
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

int Opens = 0;

void BeforeOpen(const char* path) {
  const char* match = std::getenv("VLTEST_OPEN_MATCH");
  const char* cmd = std::getenv("VLTEST_AT_SECOND_OPEN");
  if (!match || !cmd || !path || !std::strstr(path, match) || ++Opens != 2) return;
  char* copy = strdup(cmd);
  unsetenv("VLTEST_AT_SECOND_OPEN");
  unsetenv("VLTEST_OPEN_MATCH");
  if (copy) {
    int rc = std::system(copy);
    (void)rc;
    free(copy);
  }
}

mode_t ModeOf(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(ap, int)) : 0;
}

using OpenFn = int (*)(const char*, int, ...);

// The open of the next library by name (open or open64), after the command.
int OpenNext(const char* name, OpenFn* real, const char* path, int flags, mode_t mode) {
  if (!*real) *real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, name));
  BeforeOpen(path);
  return (*real)(path, flags, mode);
}

using OpenAtFn = int (*)(int, const char*, int, ...);

int OpenAtNext(const char* name, OpenAtFn* real, int dirFd, const char* path, int flags, mode_t mode) {
  if (!*real) *real = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, name));
  BeforeOpen(path);
  return (*real)(dirFd, path, flags, mode);
}

}  // namespace

extern "C" int openat(int dirFd, const char* path, int flags, ...) {
  static OpenAtFn real = nullptr;
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return OpenAtNext("openat", &real, dirFd, path, flags, mode);
}

extern "C" int openat64(int dirFd, const char* path, int flags, ...) {
  static OpenAtFn real = nullptr;
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return OpenAtNext("openat64", &real, dirFd, path, flags, mode);
}

extern "C" int open(const char* path, int flags, ...) {
  static OpenFn real = nullptr;
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return OpenNext("open", &real, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  static OpenFn real = nullptr;
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return OpenNext("open64", &real, path, flags, mode);
}
