// Byte layouts of the records, opening and closing version control files,
// and the rule that names a version control file after its source file.
#include "lib/store/vcf.h"

#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VCF_AVX2_RANGE 1
#endif

#include "lib/dos/dosfile.h"
#include "lib/frame/misc.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/dir.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

const uint8_t VCF_SIGNATURE[6] = {'V', 'L', 'V', 'C', 'S', 0};

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void PutU24(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
}
void PutU32(uint8_t* p, uint32_t v) {
  PutU24(p, v);
  p[3] = (uint8_t)(v >> 24);
}

static uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
static void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

#if VCF_AVX2_RANGE
// Where the processor has AVX2, eight addresses come from each 32-byte load
// (the 24 bytes at offsets 0 to 21 and 8 bytes read past them): the
// dwords of bytes 0-15 and 12-27 go to the two halves, and a byte shuffle
// spreads each half's four addresses into 32-bit lanes. Returns how many
// addresses it looked at, a multiple of 8, in *done; false when one of them
// lies outside [lo, hi - 1].
__attribute__((target("avx2"))) static bool AddrsWithinWide(const uint8_t* p, uint32_t count,
                                                             uint32_t lo, uint32_t hi,
                                                             uint32_t* done) {
  const __m256i low = _mm256_set1_epi32(int(lo));
  const __m256i high = _mm256_set1_epi32(int(hi) - 1);
  const __m256i halves = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  __m256i outside = _mm256_setzero_si256();
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + LINE_ADDR_SIZE * i));
    __m256i a = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(x, halves), spread);
    outside = _mm256_or_si256(outside,
                              _mm256_or_si256(_mm256_cmpgt_epi32(low, a), _mm256_cmpgt_epi32(a, high)));
  }
  *done = i;
  return _mm256_testz_si256(outside, outside) != 0;
}
#endif

// With SSE2 four addresses are taken from each 16-byte load (at byte
// offsets 0, 3, 6 and 9) and compared at once.
bool VcfAddrsWithin(const uint8_t* p, uint32_t count, uint32_t lo, uint32_t hi) {
  if (hi <= lo) return count == 0;
  uint32_t i = 0;
#if VCF_AVX2_RANGE
  if (HostHasAvx2() && !AddrsWithinWide(p, count, lo, hi, &i)) return false;
#endif
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi32(int(lo));
  const __m128i high = _mm_set1_epi32(int(hi) - 1);
  const __m128i mask = _mm_set1_epi32(0xFFFFFF);
  __m128i outside = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + LINE_ADDR_SIZE * i));
    __m128i a01 = _mm_unpacklo_epi32(x, _mm_srli_si128(x, 3));
    __m128i a23 = _mm_unpacklo_epi32(_mm_srli_si128(x, 6), _mm_srli_si128(x, 9));
    __m128i a = _mm_and_si128(_mm_unpacklo_epi64(a01, a23), mask);
    outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmplt_epi32(a, low), _mm_cmpgt_epi32(a, high)));
  }
  if (_mm_movemask_epi8(outside) != 0) return false;
#endif
  uint32_t bad = 0;
  for (; i < count; i++) bad |= uint32_t(GetU24(p + LINE_ADDR_SIZE * i) - lo >= hi - lo);
  return bad == 0;
}

// On a little-endian host, eight addresses are 24 bytes, three 64-bit
// words: as no address overflows, adding d to each is adding
// d * (1 + 2^24 + ... + 2^168) to the 192-bit number, which is done word by
// word with the carry (or borrow) passed on.
void VcfAddrsMove(const uint8_t* in, uint8_t* out, uint32_t count, uint32_t d, bool down) {
  const uint64_t w = d;
  const uint64_t c0 = w | w << 24 | w << 48;
  const uint64_t c1 = w >> 16 | w << 8 | w << 32 | w << 56;
  const uint64_t c2 = w >> 8 | w << 16 | w << 40;
  uint32_t i = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 8 <= count; i += 8, in += 24, out += 24) {
    uint64_t x0 = Load64(in), x1 = Load64(in + 8), x2 = Load64(in + 16);
    if (down) {
      uint64_t b0 = x0 < c0, t1 = c1 + b0, b1 = x1 < t1;
      Store64(out, x0 - c0);
      Store64(out + 8, x1 - t1);
      Store64(out + 16, x2 - c2 - b1);
    } else {
      uint64_t r0 = x0 + c0, r1 = x1 + c1 + (r0 < x0);
      Store64(out, r0);
      Store64(out + 8, r1);
      Store64(out + 16, x2 + c2 + (r1 < x1));
    }
  }
#endif
  for (; i < count; i++, in += LINE_ADDR_SIZE, out += LINE_ADDR_SIZE)
    PutU24(out, down ? GetU24(in) - d : GetU24(in) + d);
}

// Taking d from an address changes its byte sum by 255 for every borrow
// between its bytes, less the byte sum of d: modulo 256, by -sum(d) less
// one per borrow. The borrows into the bits of a word difference
// r = x - c - b are the bits of x ^ c ^ r (bit 0 is b), so those at byte
// boundaries are counted in byte lanes: at most 3 per group, folded every
// 64 groups.
uint8_t VcfAddrsMoveDownSum(const uint8_t* in, uint8_t* out, uint32_t count, uint32_t d) {
  const uint32_t dSum = (d & 0xFF) + ((d >> 8) & 0xFF) + ((d >> 16) & 0xFF);
  uint32_t borrows = 0;
  uint32_t i = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint64_t w = d;
  const uint64_t c0 = w | w << 24 | w << 48;
  const uint64_t c1 = w >> 16 | w << 8 | w << 32 | w << 56;
  const uint64_t c2 = w >> 8 | w << 16 | w << 40;
  const uint64_t kLow = 0x0101010101010101ull;
  const uint64_t kLanes = 0x00FF00FF00FF00FFull;
  while (i + 8 <= count) {
    uint64_t acc = 0;
    for (uint32_t g = 0; g < 64 && i + 8 <= count; g++, i += 8, in += 24, out += 24) {
      uint64_t x0 = Load64(in), x1 = Load64(in + 8), x2 = Load64(in + 16);
      uint64_t r0 = x0 - c0, b0 = x0 < c0;
      uint64_t r1 = x1 - c1 - b0, b1 = (x1 < c1) | (x1 - c1 < b0);
      uint64_t r2 = x2 - c2 - b1;
      Store64(out, r0);
      Store64(out + 8, r1);
      Store64(out + 16, r2);
      acc += ((x0 ^ c0 ^ r0) & kLow) + ((x1 ^ c1 ^ r1) & kLow) + ((x2 ^ c2 ^ r2) & kLow);
    }
    acc = (acc & kLanes) + (acc >> 8 & kLanes);
    borrows += (uint32_t)((acc & 0xFFFF) + (acc >> 16 & 0xFFFF) + (acc >> 32 & 0xFFFF) + (acc >> 48));
  }
#endif
  const uint32_t grouped = i;
  uint32_t tail = 0;
  for (; i < count; i++, in += LINE_ADDR_SIZE, out += LINE_ADDR_SIZE) {
    PutU24(out, GetU24(in) - d);
    tail += 0u + out[0] + out[1] + out[2] - in[0] - in[1] - in[2];
  }
  return (uint8_t)(tail - borrows - grouped * dSum);
}

// A text field of n bytes in the file, held in n + 1 bytes in the record.
static void GetText(const uint8_t* p, char* text, size_t n) {
  std::memcpy(text, p, n);
  text[n] = '\0';
}
static void PutText(uint8_t* p, const char* text, size_t n) { std::memcpy(p, text, n); }

void FileHdrDecode(const uint8_t* raw, FileHdr* h) {
  std::memcpy(h->Signature, raw + 0, 6);
  h->FormatVersion = GetU16(raw + 6);
  h->Flags = raw[8];
  h->Reserved9 = raw[9];
  h->VersionCount = GetU16(raw + 10);
  std::memcpy(h->Reserved12, raw + 12, 2);
  h->LabelCount = GetU16(raw + 14);
  h->lLineCount = GetU32(raw + 16);
  h->lGapSize = GetU32(raw + 20);
  h->lLinesStart = GetU32(raw + 24);
  h->lFileSize = GetU32(raw + 28);
  std::memcpy(h->Reserved32, raw + 32, 16);
  h->DescLen = GetU16(raw + 48);
  GetText(raw + 50, h->SourceName, 97);
  h->CheckSum = raw[147];
}

void FileHdrEncode(const FileHdr* h, uint8_t* raw) {
  std::memcpy(raw + 0, h->Signature, 6);
  PutU16(raw + 6, h->FormatVersion);
  raw[8] = h->Flags;
  raw[9] = h->Reserved9;
  PutU16(raw + 10, h->VersionCount);
  std::memcpy(raw + 12, h->Reserved12, 2);
  PutU16(raw + 14, h->LabelCount);
  PutU32(raw + 16, h->lLineCount);
  PutU32(raw + 20, h->lGapSize);
  PutU32(raw + 24, h->lLinesStart);
  PutU32(raw + 28, h->lFileSize);
  std::memcpy(raw + 32, h->Reserved32, 16);
  PutU16(raw + 48, h->DescLen);
  PutText(raw + 50, h->SourceName, 97);
  raw[147] = h->CheckSum;
}

void LabelRecDecode(const uint8_t* raw, LabelRec* r) {
  r->Revision = GetU16(raw + 0);
  GetText(raw + 2, r->Label, 17);
  r->CheckSum = raw[19];
}

void LabelRecEncode(const LabelRec* r, uint8_t* raw) {
  PutU16(raw + 0, r->Revision);
  PutText(raw + 2, r->Label, 17);
  raw[19] = r->CheckSum;
}

void VersionHdrDecode(const uint8_t* raw, VersionHdr* v) {
  v->lStamp = GetU32(raw + 0);
  v->lDate = GetU32(raw + 4);
  v->lAddrHdr = GetU32(raw + 8);
  std::memcpy(v->Reserved12, raw + 12, 8);
  v->Revision = GetU16(raw + 20);
  v->ParentRevision = GetU16(raw + 22);
  v->VerFlags = raw[24];
  v->Reserved25 = raw[25];
  v->CommentLen = GetU16(raw + 26);
  GetText(raw + 28, v->Branch, 17);
  std::memcpy(v->Reserved45, raw + 45, 17);
  GetText(raw + 62, v->LockedBy, 17);
  v->CheckSum = raw[79];
}

void VersionHdrEncode(const VersionHdr* v, uint8_t* raw) {
  PutU32(raw + 0, v->lStamp);
  PutU32(raw + 4, v->lDate);
  PutU32(raw + 8, v->lAddrHdr);
  std::memcpy(raw + 12, v->Reserved12, 8);
  PutU16(raw + 20, v->Revision);
  PutU16(raw + 22, v->ParentRevision);
  raw[24] = v->VerFlags;
  raw[25] = v->Reserved25;
  PutU16(raw + 26, v->CommentLen);
  PutText(raw + 28, v->Branch, 17);
  std::memcpy(raw + 45, v->Reserved45, 17);
  PutText(raw + 62, v->LockedBy, 17);
  raw[79] = v->CheckSum;
}

void AddrHdrDecode(const uint8_t* raw, AddrHdr* a) {
  std::memcpy(a->Reserved0, raw + 0, 8);
  a->AddrCount = GetU16(raw + 8);
  a->UseCount = GetU16(raw + 10);
  a->Reserved12 = raw[12];
  a->CheckSum = raw[13];
}

void AddrHdrEncode(const AddrHdr* a, uint8_t* raw) {
  std::memcpy(raw + 0, a->Reserved0, 8);
  PutU16(raw + 8, a->AddrCount);
  PutU16(raw + 10, a->UseCount);
  raw[12] = a->Reserved12;
  raw[13] = a->CheckSum;
}

void LineHdrDecode(const uint8_t* raw, LineHdr* l) {
  l->lUseCount = GetU32(raw + 0);
  l->Len = GetU16(raw + 4);
  l->CheckSum = raw[6];
}

void LineHdrEncode(const LineHdr* l, uint8_t* raw) {
  PutU32(raw + 0, l->lUseCount);
  PutU16(raw + 4, l->Len);
  raw[6] = l->CheckSum;
}

uint32_t VcfLabelsOffset(const FileHdr* h) {
  return FILE_HDR_SIZE + (h->DescLen ? (uint32_t)h->DescLen + 1 : 0);
}

uint32_t VcfVersionsOffset(const FileHdr* h) {
  return VcfLabelsOffset(h) + (uint32_t)LABEL_REC_SIZE * h->LabelCount;
}

uint32_t VcfRangePerChain(const FileHdr* h) {
  uint32_t range = (uint32_t)(h->lFileSize - h->lLinesStart + 255u) / CHAIN_COUNT;
  return range ? range : 1;
}

uint32_t VcfChainIdx(uint32_t lAddr, uint32_t lLinesStart, uint32_t lRangePerChain) {
  return (uint32_t)(lAddr - lLinesStart) / lRangePerChain;
}

ErrorCode VcfOpen(const char* path, uint16_t mode, VcfHandle* h) {
  std::memset(&h->Hdr, 0, sizeof h->Hdr);
  h->Stream = nullptr;
  h->OpenMode = mode;
  h->FileId = VcfFileId{0, 0, 0, 0};
  if (mode == VCF_CREATE) {
    if (!CreateDirs(path)) {
      std::printf("cant CreateDirs for %s\n", path);
      return 900;
    }
    DosFile* f = DosOpen(path, DOS_OPEN_CREATE, false);
    if (!f) return 900;
    DosSetBuffer(f, VCF_STREAM_BUFFER);
    h->Stream = f;
    return 0;
  }

  DosFile* f = DosOpen(path, DOS_OPEN_READ, false);
  if (!f) return 800;
  DosSetBuffer(f, VCF_STREAM_BUFFER);
  uint8_t raw[FILE_HDR_SIZE];
  ErrorCode rc = 0;
  if (DosRead(f, raw, sizeof raw) != sizeof raw) {
    rc = 804;
  } else if (std::memcmp(raw, VCF_SIGNATURE, sizeof VCF_SIGNATURE) != 0) {
    rc = 801;
  } else if (BlockCheckSum(raw, sizeof raw, 0) != 0) {
    std::fputs("Header is corrupt\n", stdout);
    rc = 803;
  }
  if (rc) {
    DosClose(f);
    return rc;
  }
  FileHdrDecode(raw, &h->Hdr);
  h->Stream = f;
  DosFileId id;
  if (DosFileIdOf(f, &id)) h->FileId = VcfFileId{id.device, id.inode, id.size, id.modified};
  return 0;
}

ErrorCode VcfClose(VcfHandle* h) {
  if (!h->Stream) return 0;
  DosFlush(h->Stream);
  bool failed = DosFileError(h->Stream);
  if (DosClose(h->Stream) != 0) failed = true;
  h->Stream = nullptr;
  if (!failed) return 0;
  return h->OpenMode == VCF_CREATE ? 901 : 804;
}

void VcfPathBuild(char* out, const char* vcsDir, const char* sourceName, bool sameExtension) {
  const size_t kMax = 96;
  size_t n = 0;
  bool absolute = IsPathSeparator(sourceName[0]) ||
                  (((sourceName[0] | 0x20) >= 'a' && (sourceName[0] | 0x20) <= 'z') &&
                   sourceName[1] == ':');
  if (!absolute) {
    for (const char* p = vcsDir; *p && n < kMax; p++) out[n++] = *p;
    if (n > 0 && !IsPathSeparator(out[n - 1]) && n < kMax) out[n++] = '\\';
  }
  for (const char* p = sourceName; *p && n < kMax; p++) out[n++] = *p;
  out[n] = '\0';
  if (sameExtension || n == 0) return;

  // Find the extension's dot: scan back to the first separator, colon or dot;
  // when that is no dot, go forward to the first dot or the end.
  size_t pos = n - 1;
  while (pos > 0 && !IsPathSeparator(out[pos]) && out[pos] != ':' && out[pos] != '.') pos--;
  if (out[pos] != '.') {
    while (pos < n && out[pos] != '.') pos++;
  }
  // Overlay ".__V": keep the name's characters while it lasts, except that
  // the V is always written; the name ends after a written character.
  static const char kTemplate[4] = {'.', '_', '_', 'V'};
  for (int i = 0; i < 4 && pos < kMax; i++, pos++) {
    if (pos >= n || kTemplate[i] == 'V') {
      out[pos] = kTemplate[i];
      n = pos + 1;
      out[n] = '\0';
    }
  }
}

const char* VcfPathFor(const char* vcsDir, const char* sourceName) {
  static char path[97];
  VcfPathBuild(path, vcsDir, sourceName, AppState.SameExtension != 0);
  return path;
}
