// Reading a stored version's address table into a list of line addresses
// (see linelist.h).
#include "tools/diff/linelist.h"

#include <cstdio>

#include "lib/dos/dosfile.h"
#include "lib/frame/misc.h"
#include "lib/store/vcfread.h"
#include "tools/diff/workarea.h"

void ReleaseLineList(LineAddrList* list) {
  ReleaseWork(list->addresses);
  list->addresses = nullptr;
  list->count = 0;
}

// The address table of the version spec selects. The addresses are read in
// large pieces and checked as ReadLineAddr checks them one by one: a short
// table is 804, and a table whose bytes and closing checksum do not add up
// to 0 prints "Line addresses are corrupt" (803).
ErrorCode LoadVersionLines(VcfHandle* h, VersionSpec* spec, LineAddrList* list) {
  VersionHdr version;
  uint32_t offset = 0;
  ErrorCode err = SelectVersion(h, spec, &version, &offset);
  if (err) return err;
  if (SeekTo(h, version.lAddrHdr)) return 805;
  AddrHdr table;
  err = ReadAddrHdr(h, &table);
  if (err) return err;
  // Every entry is written before the list is used.
  list->addresses = static_cast<uint32_t*>(TakeWork(size_t{table.AddrCount} * 4, false));
  if (!list->addresses) return 202;
  list->count = table.AddrCount;
  if (table.AddrCount == 0) return 0;
  // In pieces through a small buffer; the running checksum is the checksum
  // of all the address bytes, and the closing byte brings it to 0.
  constexpr uint32_t kPiece = 8192;
  static uint8_t raw[LINE_ADDR_SIZE * kPiece];
  uint8_t running = 0;
  for (uint32_t k = 0; k < table.AddrCount;) {
    uint32_t n = table.AddrCount - k < kPiece ? table.AddrCount - k : kPiece;
    size_t bytes = static_cast<size_t>(n) * LINE_ADDR_SIZE;
    if (DosRead(h->Stream, raw, bytes) != bytes) {
      ReleaseLineList(list);
      return 804;
    }
    running = BlockCheckSum(raw, bytes, running);
    for (uint32_t i = 0; i < n; ++i) list->addresses[k + i] = GetU24(raw + i * LINE_ADDR_SIZE);
    k += n;
  }
  uint8_t closing;
  if (DosRead(h->Stream, &closing, 1) != 1) {
    ReleaseLineList(list);
    return 804;
  }
  if (BlockCheckSum(&closing, 1, running) != 0) {
    fputs("Line addresses are corrupt\n", stdout);
    ReleaseLineList(list);
    return 803;
  }
  return 0;
}
