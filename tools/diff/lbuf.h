// The line buffer: reads a working copy in 65536-byte blocks and hands it out
// one line (text files) or one 255-byte chunk (binary files) at a time,
// without copying. No piece is longer than 255 bytes, the longest input the
// line coding accepts.
#pragma once
#include <cstdint>

enum : uint32_t { LBUF_BLOCK = 65536 };
enum : uint16_t { LBUF_PIECE_MAX = 255 };
// Bytes that may be read from the start of any piece, whatever its length
// (those past its end are of no meaning).
enum : uint16_t { LBUF_READ_ROOM = 16 };

// Opens path for binary reading; chunkMode nonzero cuts into 255-byte chunks,
// zero cuts at line feeds. Returns a non-negative handle, or a negative value
// when the file cannot be opened. The file is read into the line buffer's
// own block, or into the caller's block of size bytes when one is given
// (size at least 2 * LBUF_ROOM; the block must stay until LbufClose), size -
// LBUF_ROOM bytes at a time.
enum : uint16_t { LBUF_ROOM = LBUF_PIECE_MAX + 1 + LBUF_READ_ROOM };
int LbufOpen(const char* path, uint16_t chunkMode, uint8_t* block = nullptr, uint32_t size = 0);

// Length (1 to 255) of the next piece and its address in *line, valid until
// the next call or LbufClose; 0 when the file is exhausted. A read error ends
// the file as its end would.
uint16_t LbufGetLine(const uint8_t** line);

// Size in bytes of the open file, or -1 when none is open or the host
// cannot tell; a hint for sizing, the pieces are what LbufGetLine gives.
long LbufFileLength();

// Closes the file if one is open; harmless otherwise.
void LbufClose();
