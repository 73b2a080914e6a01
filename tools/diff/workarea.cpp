// The work area of one comparison and the arrays cut from it (see
// workarea.h).
#include "tools/diff/workarea.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/dos/dosinfo.h"

namespace {

struct WorkArenaRec {
  uint8_t* base;
  size_t cap;
  size_t used;
};
WorkArenaRec WorkArena;

// An array of a comparison's working set outside the area: from 256 KB on
// it is a large area (fewer page faults on first touch), else the heap's.
// Cleared when asked; released with free either way.
void* AllocWork(size_t bytes, bool clear) {
  if (bytes < (size_t{256} << 10)) return clear ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
  void* p = DosAllocLarge(bytes);
  if (p && clear) memset(p, 0, bytes);
  return p;
}

// Clears n bytes at p (16-byte aligned) with plain stores, which leave them
// in the cache: a large memset may write around it, and the table it clears
// is wanted there next.
void ClearCached(uint8_t* p, size_t n) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p + k), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + k + 16), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + k + 32), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + k + 48), zero);
    // Kept a loop of stores: not turned into a call of memset.
    __asm__ __volatile__("" : : "r"(p + k) : "memory");
  }
  memset(p + k, 0, n - k);
#else
  memset(p, 0, n);
#endif
}

}  // namespace

void OpenWorkArena(size_t cap) {
  WorkArena.base = static_cast<uint8_t*>(DosAllocLarge(cap));
  WorkArena.cap = WorkArena.base ? cap : 0;
  WorkArena.used = 0;
}

void CloseWorkArena() {
  free(WorkArena.base);
  WorkArena = WorkArenaRec{};
}

bool WorkArenaOpen() { return WorkArena.base != nullptr; }

bool InWorkArena(const void* p) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  return WorkArena.base && q >= WorkArena.base && q < WorkArena.base + WorkArena.cap;
}

void* TakeWork(size_t bytes, bool clear) {
  size_t at = (WorkArena.used + 63) & ~size_t{63};
  if (WorkArena.base && at <= WorkArena.cap && WorkArena.cap - at >= bytes) {
    WorkArena.used = at + bytes;
    if (clear) ClearCached(WorkArena.base + at, bytes);
    return WorkArena.base + at;
  }
  return AllocWork(bytes, clear);
}

void ReleaseWork(void* p) {
  if (!InWorkArena(p)) free(p);
}

void* RegrowWork(void* p, size_t oldBytes, size_t newBytes) {
  if (!InWorkArena(p)) return realloc(p, newBytes);
  void* q = malloc(newBytes);
  if (q) memcpy(q, p, oldBytes < newBytes ? oldBytes : newBytes);
  return q;
}
