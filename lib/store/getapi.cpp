// Retrieval of a whole version: its address table becomes a list of line
// nodes in file order, threaded also into 256 chains sorted by offset so
// that the line records are read in ascending order and each record once.
#include "lib/store/getapi.h"

#include <cstdlib>
#include <new>

#include "lib/frame/string.h"
#include "lib/store/vcfread.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

// The one line area shared by every retrieved version of a run.
static uint8_t LineArea[EXPAND_AREA_SIZE];

ErrorCode ReleaseVersion(VersionLines* v) {
  if (!v) return 0;
  // Data first (walk chains, comparing with the node before), then nodes.
  for (uint32_t c = 0; c < CHAIN_COUNT; c++) {
    uint32_t prevAddr = 0;
    bool first = true;
    for (LineNode* n = v->Chains[c]; n; n = n->NextInChain) {
      if (first || n->lAddr != prevAddr) std::free(n->Data);
      prevAddr = n->lAddr;
      first = false;
    }
  }
  for (LineNode* n = v->FileOrder; n;) {
    LineNode* next = n->NextInFile;
    delete n;
    n = next;
  }
  delete v;
  return 0;
}

// Reads the address table at the stream position into nodes.
static ErrorCode BuildIndex(VcfHandle* h, VersionLines* v) {
  uint32_t range = VcfRangePerChain(&h->Hdr);
  AddrHdr ah;
  ErrorCode rc = ReadAddrHdr(h, &ah);
  if (rc) return rc;
  LineNode** tail = &v->FileOrder;
  uint8_t running = 0;
  for (uint32_t i = 0; i < ah.AddrCount; i++) {
    uint32_t lAddr = 0;
    rc = ReadLineAddr(h, &lAddr, &running, i + 1 == ah.AddrCount);
    if (rc) return rc;
    LineNode* node = new (std::nothrow) LineNode{nullptr, nullptr, lAddr, 0, nullptr};
    if (!node) return 201;
    *tail = node;
    tail = &node->NextInFile;
    uint32_t idx = 0;
    rc = LineChainOf(h, range, lAddr, &idx);
    if (rc) return rc;
    // In front of the first node whose lAddr is not smaller: equal
    // addresses stand together, the newest first.
    LineNode** link = &v->Chains[idx];
    while (*link && (*link)->lAddr < lAddr) link = &(*link)->NextInChain;
    node->NextInChain = *link;
    *link = node;
  }
  return 0;
}

// Reads each distinct line record once, chain by chain.
static ErrorCode LoadLines(VcfHandle* h, VersionLines* v) {
  for (uint32_t c = 0; c < CHAIN_COUNT; c++) {
    LineNode* prev = nullptr;
    for (LineNode* n = v->Chains[c]; n; prev = n, n = n->NextInChain) {
      if (prev && prev->lAddr == n->lAddr) {
        n->Data = prev->Data;
        n->Len = prev->Len;
        continue;
      }
      ErrorCode rc = SeekTo(h, n->lAddr);
      if (rc) return rc;
      LineHdr lh;
      rc = ReadLineHdr(h, &lh);
      if (rc) return rc;
      // malloc(0) may give null; keep one byte so null always means failure.
      uint8_t* data = static_cast<uint8_t*>(std::malloc(lh.Len ? lh.Len : 1));
      if (!data) return 201;
      n->Data = data;
      n->Len = lh.Len;
      rc = ReadLineData(h, &lh, data, lh.Len, nullptr);
      if (rc) return rc;
    }
  }
  return 0;
}

ErrorCode RetrieveVersion(VersionLines** out, const char* vcfPath, VersionSpec* spec,
                          uint16_t expand, uint32_t* lStamp) {
  *out = nullptr;
  VcfHandle h;
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &h);
  if (rc) return rc;
  VersionLines* v = new (std::nothrow) VersionLines();
  if (!v) {
    VcfClose(&h);
    return 202;
  }

  VersionHdr vh;
  uint32_t offset = 0;
  rc = SelectVersion(&h, spec, &vh, &offset);
  if (!rc) {
    CopyBounded(spec->Branch, vh.Branch, 16);
    spec->Revision = vh.Revision;
    if (lStamp) *lStamp = vh.lStamp;
    rc = SeekTo(&h, vh.lAddrHdr);
  }
  if (!rc) rc = BuildIndex(&h, v);
  if (!rc) rc = BuildKeywordValues(&v->Values, &h, spec, vh.lDate, expand);
  if (!rc) rc = LoadLines(&h, v);
  ErrorCode closeRc = VcfClose(&h);
  if (!rc) rc = closeRc;
  if (rc) {
    ReleaseVersion(v);
    return rc;
  }
  v->Cursor = v->FileOrder;
  *out = v;
  return 0;
}

ErrorCode NextVersionLine(VersionLines* v, const char** text, uint16_t* len) {
  if (!v || !v->Cursor) {
    LineArea[0] = '\0';
    *text = reinterpret_cast<const char*>(LineArea);
    *len = 0;
    return 0;
  }
  LineNode* n = v->Cursor;
  *len = ExpandLine(&v->Values, LineArea, sizeof LineArea, n->Data, n->Len);
  *text = reinterpret_cast<const char*>(LineArea);
  v->Cursor = n->NextInFile;
  return 0;
}
