// Byte helpers of vldiff's inner loops: the words of a short piece, the hash
// of a line's coded bytes, the byte sum that checks a stored record and the
// comparison of two runs of bytes. They run once per line or per record, so
// they are inline here, for every module that needs them. Most may read up
// to 15 bytes past the bytes they are given (never using them): the buffers
// they read leave that room.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first n bytes at p as the low bytes of a word (n below 8), the rest
// zero: memory order, whatever the host's byte order. p + 8 may be read.
inline uint64_t LowBytes(const uint8_t* p, size_t n) {
  uint64_t w;
  memcpy(&w, p, 8);
  if (n >= 8) return w;
  if (n == 0) return 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return w & ~(~uint64_t{0} >> (8 * n));
#else
  return w & ((uint64_t{1} << (8 * n)) - 1);
#endif
}

#if defined(__SSE2__)
// Sixteen 0xFF bytes, then sixteen zero bytes: from kByteMask + 16 - n, a
// mask of the first n bytes of sixteen (n at most 16).
alignas(16) inline constexpr uint8_t kByteMask[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline __m128i FirstBytes(const uint8_t* p, size_t n) {
  return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(kByteMask + 16 - n)));
}
#endif

// The first n bytes at p (n at most 16) as two words, LowBytes of each
// half, without a branch on n where SSE2 serves. p + 16 may be read.
inline void FirstWords(const uint8_t* p, size_t n, uint64_t* lo, uint64_t* hi) {
#if defined(__SSE2__) && defined(__x86_64__)
  __m128i v = FirstBytes(p, n);
  *lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  *hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
#else
  *lo = LowBytes(p, n < 8 ? n : 8);
  *hi = LowBytes(p + 8, n > 8 ? n - 8 : 0);
#endif
}

// Both halves of the full product of a and b, folded into one word.
inline uint64_t Mix(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __uint128_t m = static_cast<__uint128_t>(a) * b;
  return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
#else
  uint64_t m = (a ^ (b >> 29)) * (b | 1);
  return m ^ (m >> 32);
#endif
}

// A 32-bit hash of n coded bytes, sixteen at a time; it may read up to 15
// bytes past p + n (never using them). Equal hashes are always confirmed
// byte by byte; the hash only has to spread lines well.
inline uint32_t LineHash(const uint8_t* p, uint16_t n) {
  const uint64_t k0 = 0xA0761D6478BD642Full, k1 = 0xE7037ED1A0B428DBull;
  uint64_t h = 0x243F6A8885A308D3ull ^ n;
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    uint64_t a, b;
    memcpy(&a, p + k, 8);
    memcpy(&b, p + k + 8, 8);
    h = Mix(a ^ k0, b ^ h);
  }
  uint64_t a, b;
  FirstWords(p + k, n - k, &a, &b);
  h = Mix(a ^ k1, b ^ h ^ k0);
  h = Mix(h ^ k1, k0);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// The sum of the n bytes at p, modulo 256; it may read up to 15 bytes past
// p + n (never using them). A record's data and checksum byte are sound when
// this is 0, which is what BlockCheckSum from 0 tells.
inline uint8_t ByteSum(const uint8_t* p, size_t n) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
  }
  acc = _mm_add_epi64(acc, _mm_sad_epu8(FirstBytes(p + k, n - k), zero));
  acc = _mm_add_epi64(acc, _mm_unpackhi_epi64(acc, acc));
  return static_cast<uint8_t>(_mm_cvtsi128_si32(acc));
#else
  unsigned s = 0;
  for (size_t k = 0; k < n; ++k) s += p[k];
  return static_cast<uint8_t>(s);
#endif
}

// Whether the n bytes at a and at b are the same; it may read up to 15
// bytes past either (never using them).
inline bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
#if defined(__SSE2__)
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF) return false;
  }
  if (k == n) return true;
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
  unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
  return ((same | (0xFFFFu << (n - k))) & 0xFFFF) == 0xFFFF;
#else
  return memcmp(a, b, n) == 0;
#endif
}
