// Record readers over an open version control file, and version selection.
#include "lib/store/vcfread.h"

#include <cstdio>
#include <cstring>

#include "lib/dos/dosfile.h"
#include "lib/frame/misc.h"
#include "lib/frame/string.h"

// Turns the bytes of an open version control file into records, and finds the version a request
// asks for. Seeks work from the header in the handle; the readers then take bytes at the stream's
// current position, test the checksum and decode, so a caller must seek first and read records in
// file order. FindLabel and SelectVersion scan their tables this way, one record after another,
// and stop at the first error.
[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

ErrorCode SeekTo(VcfHandle* h, uint32_t offset) {
  if (!h->Stream || DosSeek(h->Stream, (long)offset, 0) != 0) return 805;
  return 0;
}

ErrorCode SeekLabels(VcfHandle* h) { return SeekTo(h, VcfLabelsOffset(&h->Hdr)); }

ErrorCode SeekVersions(VcfHandle* h) { return SeekTo(h, VcfVersionsOffset(&h->Hdr)); }

// Reads a fixed record of n bytes into raw; 804 short, 803 bad checksum.
static ErrorCode ReadFixed(VcfHandle* h, uint8_t* raw, size_t n) {
  if (DosRead(h->Stream, raw, n) != n) return 804;
  // The last byte of a record brings the sum of its bytes to 0 modulo 256: bytes 10h and 20h are
  // closed with D0h, as 30h + D0h = 100h.
  return BlockCheckSum(raw, n, 0) == 0 ? 0 : 803;
}

ErrorCode ReadLabelRec(VcfHandle* h, LabelRec* rec) {
  uint8_t raw[LABEL_REC_SIZE];
  ErrorCode rc = ReadFixed(h, raw, sizeof raw);
  // After 804 raw is incomplete and *rec stays as it was; after 803 *rec does hold the damaged
  // values.
  if (rc != 804) LabelRecDecode(raw, rec);
  return rc;
}

ErrorCode ReadVersionHdr(VcfHandle* h, VersionHdr* rec) {
  uint8_t raw[VERSION_HDR_SIZE];
  ErrorCode rc = ReadFixed(h, raw, sizeof raw);
  if (rc != 804) VersionHdrDecode(raw, rec);
  return rc;
}

ErrorCode ReadAddrHdr(VcfHandle* h, AddrHdr* rec) {
  uint8_t raw[ADDR_HDR_SIZE];
  ErrorCode rc = ReadFixed(h, raw, sizeof raw);
  if (rc != 804) AddrHdrDecode(raw, rec);
  if (rc == 803) std::fputs("Address header is corrupt\n", stdout);
  return rc;
}

ErrorCode ReadLineHdr(VcfHandle* h, LineHdr* rec) {
  uint8_t raw[LINE_HDR_SIZE];
  ErrorCode rc = ReadFixed(h, raw, sizeof raw);
  if (rc != 804) LineHdrDecode(raw, rec);
  if (rc == 803) std::fputs("Line Header corrupt\n", stdout);
  return rc;
}

ErrorCode ReadBlock(VcfHandle* h, void* buf, size_t capacity, uint16_t len) {
  // WriteBlock stores no checksum byte for an empty block, so reading one here would swallow the
  // first byte of the next record.
  if (len == 0) return 0;
  // The length itself may be damaged: never read more than the buffer holds.
  if (len > capacity) return 803;
  if (DosRead(h->Stream, buf, len) != len) return 804;
  uint8_t stored;
  if (DosRead(h->Stream, &stored, 1) != 1) return 804;
  if (BlockCheckSum(buf, len, 0) != stored) {
    std::fputs("Description is corrupt\n", stdout);
    return 803;
  }
  return 0;
}

ErrorCode ReadLineAddr(VcfHandle* h, uint32_t* lAddr, uint8_t* running, bool last) {
  uint8_t raw[LINE_ADDR_SIZE];
  if (DosRead(h->Stream, raw, sizeof raw) != sizeof raw) return 804;
  *lAddr = GetU24(raw);
  *running = BlockCheckSum(raw, sizeof raw, *running);
  if (last) {
    uint8_t closing;
    if (DosRead(h->Stream, &closing, 1) != 1) return 804;
    if (BlockCheckSum(&closing, 1, *running) != 0) {
      std::fputs("Line addresses are corrupt\n", stdout);
      return 803;
    }
  }
  return 0;
}

ErrorCode ReadLineAddrs(VcfHandle* h, uint8_t* buf, uint16_t count) {
  if (count == 0) return 0;
  // The closing byte lands right after the addresses, at buf[n]: for count 2 that is 6 address
  // bytes and the checksum in buf[6], so buf needs 7 bytes.
  size_t n = size_t(LINE_ADDR_SIZE) * count;
  if (DosRead(h->Stream, buf, n + 1) != n + 1) return 804;
  if (BlockCheckSum(buf, n, 0) != buf[n]) {
    std::fputs("Line addresses are corrupt\n", stdout);
    return 803;
  }
  return 0;
}

ErrorCode LineChainOf(const VcfHandle* h, uint32_t range, uint32_t lAddr, uint32_t* chain) {
  const FileHdr& fh = h->Hdr;
  *chain = VcfChainIdx(lAddr, fh.lLinesStart, range);
  if (*chain < CHAIN_COUNT) return 0;
  std::printf("ChainIdx = %d\n", (int)*chain);
  std::printf("lAddr = %ld lLinesStart = %ld lRangePerChain = %ld lFileSize = %ld\n", (long)lAddr,
              (long)fh.lLinesStart, (long)range, (long)fh.lFileSize);
  return 600;
}

ErrorCode ReadLineData(VcfHandle* h, const LineHdr* hdr, uint8_t* data, size_t capacity,
                       uint8_t* dataSum) {
  if (hdr->Len > capacity) return 803;
  if (DosRead(h->Stream, data, hdr->Len) != hdr->Len) return 804;
  uint8_t sum = BlockCheckSum(data, hdr->Len, 0);
  // Stored before the closing byte is read, so the caller has the sum of the bytes as found even
  // when the check below fails.
  if (dataSum) *dataSum = sum;
  uint8_t stored;
  if (DosRead(h->Stream, &stored, 1) != 1) return 804;
  if (BlockCheckSum(&stored, 1, sum) != 0) {
    std::fputs("Line is corrupt\n", stdout);
    return 803;
  }
  return 0;
}

ErrorCode ReadLine(VcfHandle* h, LineHdr* hdr, uint8_t* data, size_t capacity,
                   uint8_t* dataSum) {
  ErrorCode rc = ReadLineHdr(h, hdr);
  // A header that failed its checksum ends the read here, before its Len is used as a length.
  if (rc) return rc;
  return ReadLineData(h, hdr, data, capacity, dataSum);
}

ErrorCode ReadLineAt(VcfHandle* h, LineHdr* hdr, uint8_t* data, size_t capacity,
                     uint32_t lAddr, uint8_t* dataSum) {
  ErrorCode rc = SeekTo(h, lAddr);
  if (rc) return rc;
  return ReadLine(h, hdr, data, capacity, dataSum);
}

ErrorCode FindLabel(VcfHandle* h, const char* label, uint16_t* revision) {
  ErrorCode rc = SeekLabels(h);
  if (rc) return rc;
  for (uint16_t i = 0; i < h->Hdr.LabelCount; i++) {
    LabelRec rec;
    rc = ReadLabelRec(h, &rec);
    if (rc) return rc;
    if (CompareNoCase(rec.Label, label) == 0) {
      *revision = rec.Revision;
      return 0;
    }
  }
  CopyBounded(MessageArgs.Label, label, 16);
  return 101;
}

ErrorCode SelectVersion(VcfHandle* h, VersionSpec* spec, VersionHdr* out, uint32_t* offset) {
  // A non-zero Revision in *out at the end means a version was found.
  std::memset(out, 0, sizeof *out);
  *offset = 0;
  ErrorCode rc;
  if (spec->Flags & VS_BY_LABEL) {
    uint16_t revision = 0;
    rc = FindLabel(h, spec->Label, &revision);
    if (rc) return rc;
    spec->Revision = revision;
    // From here on a label request is handled as a revision request, and the caller can see in
    // spec which revision the label stood for.
    spec->Flags |= VS_BY_REVISION;
  }
  rc = SeekVersions(h);
  if (rc) return rc;
  if (h->Hdr.VersionCount == 0) return 807;

  uint32_t pos = VcfVersionsOffset(&h->Hdr);
  for (uint16_t i = 0; i < h->Hdr.VersionCount; i++) {
    VersionHdr v;
    rc = ReadVersionHdr(h, &v);
    if (rc) return rc;
    // A revision match ends the scan, but the other requests keep overwriting *out, so the last
    // match wins: with branches A, B, A in revisions 1, 2, 3, a request for A yields 3.
    if (spec->Flags & VS_BY_REVISION) {
      if (v.Revision == spec->Revision) {
        *out = v;
        *offset = pos;
        break;
      }
    } else if (!(spec->Flags & VS_BY_BRANCH) || CompareNoCase(v.Branch, spec->Branch) == 0) {
      *out = v;
      *offset = pos;
    }
    pos += VERSION_HDR_SIZE;
    if (v.CommentLen) {
      // One checksum byte follows the comment, so a CommentLen of 40 moves pos by 41. Without a
      // comment there is no such byte, and the stream is already at the next header.
      pos += (uint32_t)v.CommentLen + 1;
      rc = SeekTo(h, pos);
      if (rc) return rc;
    }
  }
  if (out->Revision != 0) return 0;

  // Label is tested before revision because a label request carries both flags by now; a label
  // whose revision has no entry gives 101, not 108.
  if (spec->Flags & VS_BY_LABEL) {
    CopyBounded(MessageArgs.Label, spec->Label, 16);
    return 101;
  }
  if (spec->Flags & VS_BY_BRANCH) {
    CopyBounded(MessageArgs.Branch, spec->Branch, 16);
    return 109;
  }
  if (spec->Flags & VS_BY_REVISION) {
    MessageArgs.Revision = spec->Revision;
    return 108;
  }
  CopyBounded(MessageArgs.Label, spec->Label, 16);
  return 101;
}
