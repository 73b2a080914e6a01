// Block checksum (see misc.h).
//
// With SSE2 the sum runs over sixteen bytes at a time (psadbw adds eight
// bytes into one 64-bit lane). Otherwise it runs over eight bytes at a
// time: the even and the odd bytes of each word are added into four 16-bit
// lanes, which are folded into the running total every 128 words, before
// any lane can overflow into its neighbour. Where the processor has AVX2,
// long blocks go thirty-two bytes at a time first.
#include "lib/frame/misc.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MISC_AVX2_SUM 1
// The C library has asked the processor already: its answer costs nothing,
// where the compiler's own test asks again when the program starts (each
// question a trip to the host's supervisor on a virtual machine).
// (Its header is C that clang does not take as C++; clang builds ask the
// processor themselves.)
#if defined(__has_include) && !defined(__clang__)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define MISC_LIBC_CPU_FEATURES 1
#endif
#endif
#endif

[[gnu::used]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

#if MISC_AVX2_SUM
// The sum of the bytes of the first n / 32 * 32 bytes at p; *n and *p move
// past them.
__attribute__((target("avx2"))) static uint32_t WideByteSum(const uint8_t** p, size_t* n) {
  __m256i acc = _mm256_setzero_si256();
  const __m256i zero = _mm256_setzero_si256();
  const uint8_t* q = *p;
  size_t left = *n;
  for (; left >= 32; left -= 32, q += 32)
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), zero));
  *p = q;
  *n = left;
  __m128i half = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  return uint32_t(_mm_cvtsi128_si32(half)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(half, 8)));
}
#endif

bool HostHasAvx512Vbmi2() {
#if MISC_AVX2_SUM
#if MISC_LIBC_CPU_FEATURES
  static const bool have = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
                           CPU_FEATURE_ACTIVE(AVX512VL) && CPU_FEATURE_ACTIVE(AVX512_VBMI) &&
                           CPU_FEATURE_ACTIVE(AVX512_VBMI2) && CPU_FEATURE_ACTIVE(BMI1) &&
                           CPU_FEATURE_ACTIVE(BMI2) && CPU_FEATURE_ACTIVE(POPCNT);
#else
  static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
                           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
#endif
  return have;
#else
  return false;
#endif
}

bool HostHasAvx2() {
#if MISC_AVX2_SUM
#if MISC_LIBC_CPU_FEATURES
  static const bool have = CPU_FEATURE_ACTIVE(AVX2);
#else
  static const bool have = __builtin_cpu_supports("avx2");
#endif
  return have;
#else
  return false;
#endif
}

uint8_t BlockCheckSum(const void* data, size_t n, uint8_t s) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint64_t kLanes = 0x00FF00FF00FF00FFull;
  uint32_t total = 0;
#if MISC_AVX2_SUM
  if (n >= 256 && HostHasAvx2()) total = WideByteSum(&p, &n);
#endif
#if defined(__SSE2__)
  if (n >= 16) {
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (; n >= 16; n -= 16, p += 16)
      acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero));
    total += uint32_t(_mm_cvtsi128_si32(acc)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
  }
#endif
  while (n >= 8) {
    size_t words = n / 8 < 128 ? n / 8 : 128;
    uint64_t acc = 0;
    for (size_t k = 0; k < words; ++k, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      acc += (w & kLanes) + ((w >> 8) & kLanes);
    }
    // Each lane holds at most 128 * 2 * 255 = 65280; the byte order of the
    // word does not matter to a sum.
    total += static_cast<uint32_t>((acc & 0xFFFF) + ((acc >> 16) & 0xFFFF) +
                                   ((acc >> 32) & 0xFFFF) + (acc >> 48));
    n -= words * 8;
  }
  // The last bytes in pieces of four, two and one.
  if (n & 4) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    w = (w & 0x00FF00FFu) + ((w >> 8) & 0x00FF00FFu);
    total += (w & 0xFFFF) + (w >> 16);
    p += 4;
  }
  if (n & 2) {
    total += p[0] + p[1];
    p += 2;
  }
  if (n & 1) total += p[0];
  return static_cast<uint8_t>(s - total);
}
