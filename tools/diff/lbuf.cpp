// Line buffer over one working copy at a time. A refill happens whenever
// fewer than 255 bytes are buffered, so only the end of the file or the
// 255-byte limit ends a piece early, never the end of a block.
#include "tools/diff/lbuf.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/dos/dosfile.h"

namespace {

// kSlack bytes after the data let the line-end search read sixteen bytes at
// a time past the last buffered byte, and a caller LBUF_READ_ROOM bytes from
// the start of any piece.
constexpr size_t kSlack = 16;
static_assert(kSlack >= LBUF_READ_ROOM, "room to read past a piece");

static_assert(LBUF_ROOM == LBUF_PIECE_MAX + 1 + kSlack, "the room a block keeps");

struct LineBuffer {
  uint8_t own[LBUF_BLOCK + LBUF_ROOM];
  uint8_t* data;  // own, or the caller's block
  uint32_t block; // bytes read at a time
  uint8_t* readPos;
  uint8_t* endOfData;
  uint16_t more;
  uint16_t chunkMode;
  DosFile* file;  // none while closed
};

LineBuffer theBuffer = {{0}, nullptr, 0, nullptr, nullptr, 0, 0, nullptr};

void LbufRefill() {
  LineBuffer& b = theBuffer;
  size_t rest = static_cast<size_t>(b.endOfData - b.readPos);
  if (rest > 0 && b.readPos != b.data) memmove(b.data, b.readPos, rest);
  b.readPos = b.data;
  b.endOfData = b.data + rest;
  size_t got = DosRead(b.file, b.endOfData, b.block);
  b.endOfData += got;
  // A short count is the end of the file (or a read error, which ends it
  // as well): no further read would give more.
  if (got < b.block) b.more = 0;
}

// The length of the piece at p of at most len bytes: through the first line
// feed, or len when there is none. It may read up to 15 bytes past p + len.
inline size_t PieceEnd(const uint8_t* p, size_t len) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (size_t k = 0; k < len; k += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    if (hits) {
      size_t at = k + static_cast<size_t>(__builtin_ctz(hits)) + 1;
      return at < len ? at : len;
    }
  }
  return len;
#else
  const void* lf = memchr(p, '\n', len);
  return lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - p) + 1 : len;
#endif
}

}  // namespace

int LbufOpen(const char* path, uint16_t chunkMode, uint8_t* block, uint32_t size) {
  LbufClose();
  LineBuffer& b = theBuffer;
  if (block && size >= 2u * LBUF_ROOM) {
    b.data = block;
    b.block = size - LBUF_ROOM;
  } else {
    b.data = b.own;
    b.block = LBUF_BLOCK;
  }
  b.chunkMode = chunkMode;
  b.readPos = b.endOfData = b.data;
  b.more = 1;
  b.file = DosOpen(path, DOS_OPEN_READ, false, DOS_SHARE_NONE);
  if (!b.file) return -1;
  // The line buffer does its own blocking; the stream passes reads through.
  DosSetBuffer(b.file, 16);
  return 0;
}

uint16_t LbufGetLine(const uint8_t** line) {
  LineBuffer& b = theBuffer;
  *line = b.readPos;
  if (!b.file && b.readPos == nullptr) return 0;
  if (b.endOfData - b.readPos < LBUF_PIECE_MAX && b.more && b.file) LbufRefill();
  *line = b.readPos;
  size_t avail = static_cast<size_t>(b.endOfData - b.readPos);
  size_t len = avail < size_t{LBUF_PIECE_MAX} ? avail : size_t{LBUF_PIECE_MAX};
  if (!b.chunkMode) len = PieceEnd(b.readPos, len);
  b.readPos += len;
  return static_cast<uint16_t>(len);
}

long LbufFileLength() { return theBuffer.file ? DosFileLength(theBuffer.file) : -1; }

void LbufClose() {
  LineBuffer& b = theBuffer;
  if (b.file) DosClose(b.file);
  b.file = nullptr;
}
