// Test shim, preloaded into a program under test (LD_PRELOAD): every malloc
// of more than VLTEST_MALLOC_LIMIT bytes fails as when memory runs out, so
// that a test can tell how a program meets an allocation failure at a
// point it chooses by the input's size. The C++ allocation of the standard
// library comes here too; a sanitizer's allocator does not. Test support
// only.
#include <errno.h>

#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t size);

extern "C" void* malloc(size_t size) {
  static bool known = false;
  static size_t limit = 0;  // 0: no limit
  if (!known) {
    const char* text = std::getenv("VLTEST_MALLOC_LIMIT");
    limit = text ? size_t(std::strtoull(text, nullptr, 10)) : 0;
    known = true;
  }
  if (limit != 0 && size > limit) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
