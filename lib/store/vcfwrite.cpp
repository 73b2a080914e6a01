// Record writers: encode each record field by field, fill in its checksum,
// and write it through the handle's buffered stream.
#include "lib/store/vcfwrite.h"

#include "lib/dos/dosfile.h"
#include "lib/frame/misc.h"
#include "lib/store/vcfread.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

static ErrorCode WriteBytes(VcfHandle* h, const void* buf, size_t n) {
  if (!h->Stream) return 901;
  return DosWrite(h->Stream, buf, n) == n ? 0 : 901;
}

// The last byte of a fixed record is the checksum of the others from 0.
static uint8_t SealRecord(uint8_t* raw, size_t n) {
  raw[n - 1] = BlockCheckSum(raw, n - 1, 0);
  return raw[n - 1];
}

ErrorCode WriteFileHdr(VcfHandle* h) {
  if (!h->Stream || DosSeek(h->Stream, 0, 0) != 0) return 902;
  uint8_t raw[FILE_HDR_SIZE];
  FileHdrEncode(&h->Hdr, raw);
  h->Hdr.CheckSum = SealRecord(raw, sizeof raw);
  return WriteBytes(h, raw, sizeof raw);
}

ErrorCode WriteLabelRec(VcfHandle* h, LabelRec* rec) {
  uint8_t raw[LABEL_REC_SIZE];
  LabelRecEncode(rec, raw);
  rec->CheckSum = SealRecord(raw, sizeof raw);
  return WriteBytes(h, raw, sizeof raw);
}

ErrorCode WriteVersionHdr(VcfHandle* h, VersionHdr* rec) {
  uint8_t raw[VERSION_HDR_SIZE];
  VersionHdrEncode(rec, raw);
  rec->CheckSum = SealRecord(raw, sizeof raw);
  return WriteBytes(h, raw, sizeof raw);
}

ErrorCode WriteAddrHdr(VcfHandle* h, AddrHdr* rec) {
  uint8_t raw[ADDR_HDR_SIZE];
  AddrHdrEncode(rec, raw);
  rec->CheckSum = SealRecord(raw, sizeof raw);
  return WriteBytes(h, raw, sizeof raw);
}

ErrorCode WriteBlock(VcfHandle* h, const void* buf, uint16_t len) {
  if (len == 0) return 0;
  ErrorCode rc = WriteBytes(h, buf, len);
  if (rc) return rc;
  uint8_t sum = BlockCheckSum(buf, len, 0);
  return WriteBytes(h, &sum, 1);
}

ErrorCode WriteLineAddr(VcfHandle* h, uint32_t lAddr, uint8_t* running, bool last) {
  uint8_t raw[LINE_ADDR_SIZE];
  PutU24(raw, lAddr);
  ErrorCode rc = WriteBytes(h, raw, sizeof raw);
  if (rc) return rc;
  *running = BlockCheckSum(raw, sizeof raw, *running);
  if (last) return WriteBytes(h, running, 1);
  return 0;
}

ErrorCode WriteLine(VcfHandle* h, LineHdr* hdr, const uint8_t* data) {
  uint8_t raw[LINE_HDR_SIZE];
  LineHdrEncode(hdr, raw);
  hdr->CheckSum = SealRecord(raw, sizeof raw);
  ErrorCode rc = WriteBytes(h, raw, sizeof raw);
  if (rc) return rc;
  if (hdr->Len) {
    rc = WriteBytes(h, data, hdr->Len);
    if (rc) return rc;
  }
  uint8_t sum = hdr->Len ? BlockCheckSum(data, hdr->Len, 0) : 0;
  return WriteBytes(h, &sum, 1);
}

ErrorCode CopyBlock(VcfHandle* src, VcfHandle* dst, uint16_t len) {
  // Sized for the largest block the format allows, so that any file the
  // checker accepts can be rewritten without loss.
  static uint8_t buf[BLOCK_MAX];
  ErrorCode rc = ReadBlock(src, buf, sizeof buf, len);
  if (rc) return rc;
  return WriteBlock(dst, buf, len);
}
