// Line buffer over one working copy at a time. A refill happens whenever
// fewer than 255 bytes are buffered, so only the end of the file or the
// 255-byte limit ends a piece early, never the end of a block.
#include "tools/diff/lbuf.h"

#include <cstring>

#include "lib/dos/dosfile.h"

namespace {

struct LineBuffer {
  uint8_t data[LBUF_BLOCK + LBUF_PIECE_MAX + 1];
  uint8_t* readPos;
  uint8_t* endOfData;
  uint16_t more;
  uint16_t chunkMode;
  DosFile* file;  // none while closed
};

LineBuffer theBuffer = {{0}, nullptr, nullptr, 0, 0, nullptr};

void LbufRefill() {
  LineBuffer& b = theBuffer;
  size_t rest = static_cast<size_t>(b.endOfData - b.readPos);
  if (rest > 0 && b.readPos != b.data) memmove(b.data, b.readPos, rest);
  b.readPos = b.data;
  b.endOfData = b.data + rest;
  size_t got = DosRead(b.file, b.endOfData, LBUF_BLOCK);
  if (got > 0) {
    b.endOfData += got;
  } else {
    b.more = 0;
  }
}

}  // namespace

int LbufOpen(const char* path, uint16_t chunkMode) {
  LbufClose();
  LineBuffer& b = theBuffer;
  b.chunkMode = chunkMode;
  b.readPos = b.endOfData = b.data;
  b.more = 1;
  b.file = DosOpen(path, DOS_OPEN_READ, false, DOS_SHARE_NONE);
  if (!b.file) return -1;
  // The line buffer does its own blocking; the stream passes reads through.
  DosSetBuffer(b.file, LBUF_BLOCK);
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
  if (!b.chunkMode) {
    const void* lf = memchr(b.readPos, '\n', len);
    if (lf) len = static_cast<size_t>(static_cast<const uint8_t*>(lf) - b.readPos) + 1;
  }
  b.readPos += len;
  return static_cast<uint16_t>(len);
}

long LbufFileLength() { return theBuffer.file ? DosFileLength(theBuffer.file) : -1; }

void LbufClose() {
  LineBuffer& b = theBuffer;
  if (b.file) DosClose(b.file);
  b.file = nullptr;
}
