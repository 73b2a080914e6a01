// Fuzz target: a whole version control file, walked with every store reader
// the way the checker walks it (header, description, labels, version
// entries and comments, address tables and their addresses, line records,
// then each version's table followed to its line records), every line
// decoded, then SelectVersion by newest, revision, label and branch, and
// RetrieveVersion of every version with and without keyword values; and,
// where the history tools are built, the history read whole, its listing
// as text and as JSON Lines, and the annotation of the versions, whose text
// after the revisions must be the retrieved version byte for byte.
//
// Each input is walked as it is and, when that changes it, once more with
// its checksums made right (FuzzFixChecksums), so that mutations reach the
// records behind the first checksum.
//
// Nothing is expected of a damaged file except clean failure codes; the
// sanitizers and the leak checker judge the rest.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "lib/store/compress.h"
#include "lib/store/getapi.h"
#include "lib/store/vcf.h"
#include "lib/store/vcfread.h"
#ifdef VL_FUZZ_HISTORY
#include "lib/store/history.h"
#include "tools/cat/catapi.h"
#include "tools/log/logapi.h"
#endif

namespace {

const char kPath[] = "FUZZ.VCF";

// Caps on repeated work, so that a small file cannot ask for hours.
enum : uint32_t { kMaxRecords = 20000, kMaxSelections = 12 };

// Buffers exactly as large as the capacity passed, so a write past the
// capacity is caught by AddressSanitizer.
struct Buffers {
  std::vector<uint8_t> block = std::vector<uint8_t>(1026);
  std::vector<uint8_t> line = std::vector<uint8_t>(CODED_LINE_MAX);
  std::vector<uint8_t> expanded = std::vector<uint8_t>(EXPAND_AREA_SIZE);
};

struct Seen {
  std::vector<uint16_t> revisions;
  std::vector<std::string> labels;
  std::vector<std::string> branches;
  std::vector<uint32_t> tables;
};

void CheckText(const char* text, size_t cap) {
  if (text[cap - 1] != '\0') FuzzFail("record text not terminated");
}

void DecodeLine(const VcfHandle& h, Buffers& b, const LineHdr& lh) {
  KeywordValues kv;
  VersionSpec spec{};
  spec.Revision = 7;
  BuildKeywordValues(&kv, &h, &spec, 315626635, 1);
  uint16_t n = ExpandLine(&kv, b.expanded.data(), uint16_t(b.expanded.size()), b.line.data(),
                          lh.Len);
  if (n > b.expanded.size()) FuzzFail("ExpandLine result longer than its area");
}

// The structural walk: every record in file order.
void Walk(Buffers& b, Seen& seen) {
  VcfHandle h{};
  if (VcfOpen(kPath, VCF_READ, &h) != 0) {
    if (h.Stream) FuzzFail("VcfOpen failed but left the handle open");
    return;
  }
  CheckText(h.Hdr.SourceName, sizeof h.Hdr.SourceName);
  uint32_t work = 0;
  ErrorCode rc = SeekTo(&h, FILE_HDR_SIZE);
  if (!rc) rc = ReadBlock(&h, b.block.data(), b.block.size(), h.Hdr.DescLen);
  if (!rc) rc = SeekLabels(&h);
  for (uint16_t i = 0; !rc && i < h.Hdr.LabelCount && work++ < kMaxRecords; i++) {
    LabelRec rec{};
    rc = ReadLabelRec(&h, &rec);
    CheckText(rec.Label, sizeof rec.Label);
    if (!rc && seen.labels.size() < kMaxSelections) seen.labels.push_back(rec.Label);
  }
  if (!rc) rc = SeekVersions(&h);
  for (uint16_t i = 0; !rc && i < h.Hdr.VersionCount && work++ < kMaxRecords; i++) {
    VersionHdr vh{};
    rc = ReadVersionHdr(&h, &vh);
    CheckText(vh.Branch, sizeof vh.Branch);
    CheckText(vh.LockedBy, sizeof vh.LockedBy);
    if (!rc) rc = ReadBlock(&h, b.block.data(), b.block.size(), vh.CommentLen);
    if (!rc && seen.revisions.size() < kMaxSelections) {
      seen.revisions.push_back(vh.Revision);
      seen.branches.push_back(vh.Branch);
      seen.tables.push_back(vh.lAddrHdr);
    }
  }
  uint32_t uses = 0;
  while (!rc && uses < h.Hdr.VersionCount && work++ < kMaxRecords) {
    AddrHdr ah{};
    rc = ReadAddrHdr(&h, &ah);
    uint8_t running = 0;
    for (uint32_t i = 0; !rc && i < ah.AddrCount && work++ < kMaxRecords; i++) {
      uint32_t lAddr;
      rc = ReadLineAddr(&h, &lAddr, &running, i + 1 == ah.AddrCount);
      if (!rc && lAddr >= LINE_ADDR_LIMIT) FuzzFail("line address wider than 24 bits");
    }
    uses += ah.UseCount;
  }
  if (!rc) rc = SeekTo(&h, h.Hdr.lLinesStart);
  for (uint32_t i = 0; !rc && i < h.Hdr.lLineCount && work++ < kMaxRecords; i++) {
    LineHdr lh;
    uint8_t sum = 0;
    rc = ReadLine(&h, &lh, b.line.data(), b.line.size(), &sum);
    if (!rc) DecodeLine(h, b, lh);
  }
  // The consistency walk: each version's table, each address followed.
  for (uint32_t t : seen.tables) {
    if (work >= kMaxRecords) break;
    if (SeekTo(&h, t) != 0) continue;
    AddrHdr ah;
    if (ReadAddrHdr(&h, &ah) != 0) continue;
    uint8_t running = 0;
    for (uint32_t i = 0; i < ah.AddrCount && work++ < kMaxRecords; i++) {
      uint32_t lAddr;
      if (ReadLineAddr(&h, &lAddr, &running, i + 1 == ah.AddrCount) != 0) break;
      uint32_t back = t + ADDR_HDR_SIZE + LINE_ADDR_SIZE * (i + 1);
      LineHdr lh;
      if (ReadLineAt(&h, &lh, b.line.data(), b.line.size(), lAddr) == 0) DecodeLine(h, b, lh);
      if (SeekTo(&h, back) != 0) break;
    }
  }
  VcfClose(&h);
  if (h.Stream) FuzzFail("VcfClose left the handle open");
}

void Select(VersionSpec spec) {
  VcfHandle h{};
  if (VcfOpen(kPath, VCF_READ, &h) != 0) return;
  VersionHdr vh;
  uint32_t offset = 0;
  ErrorCode rc = SelectVersion(&h, &spec, &vh, &offset);
  if (rc == 0 && (spec.Flags & VS_BY_REVISION) && vh.Revision != spec.Revision) {
    FuzzFail("SelectVersion gave another revision than asked");
  }
  VcfClose(&h);
}

void Retrieve(VersionSpec spec, uint16_t expand) {
  VersionLines* v = nullptr;
  uint32_t stamp = 0;
  ErrorCode rc = RetrieveVersion(&v, kPath, &spec, expand, &stamp);
  if (rc != 0) {
    if (v) FuzzFail("RetrieveVersion failed but handed out lines");
    return;
  }
  // One call per address-table entry, then the end.
  for (uint32_t i = 0; i < 70000; i++) {
    bool more = v->Cursor != nullptr;
    const char* text = nullptr;
    uint16_t len = 0;
    NextVersionLine(v, &text, &len);
    if (!text || len > EXPAND_AREA_SIZE) FuzzFail("NextVersionLine out of bounds");
    if (!more) break;
  }
  ReleaseVersion(v);
}

VersionSpec Spec(uint8_t flags) {
  VersionSpec s{};
  s.Flags = flags;
  return s;
}

#ifdef VL_FUZZ_HISTORY
void History(const Seen& seen) {
  ArchiveHistory h;
  ReadArchiveHistory(kPath, &h);
  const uint16_t options[] = {0, LOG_JSON, LOG_HEADERS_ONLY, LOG_LOCKED_ONLY | LOG_JSON};
  for (uint16_t o : options) {
    LogRequest request;
    request.Options = o;
    std::string out;
    if (LogArchive("FUZZ.C", kPath, request, &out) != 0 && !out.empty()) {
      FuzzFail("LogArchive failed but listed");
    }
    for (size_t at = 0; at < out.size();) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) FuzzFail("listing line without its end");
      if (end > at && out[end - 1] == ' ') FuzzFail("listing line ends in a blank");
      if ((o & LOG_JSON) && (out[at] != '{' || out[end - 1] != '}')) FuzzFail("JSON line");
      at = end + 1;
    }
  }
  std::vector<VersionSpec> specs{Spec(0)};
  for (size_t k = 0; k < seen.revisions.size() && k < 4; k++) {
    VersionSpec s = Spec(VS_BY_REVISION);
    s.Revision = seen.revisions[k];
    specs.push_back(s);
  }
  for (const VersionSpec& spec : specs) {
    // The whole-version read gives what line-by-line retrieval gives.
    VersionSpec l = spec, p = spec, a = spec;
    std::string byLines, plain, annotated;
    std::vector<size_t> ends;
    VersionLines* v = nullptr;
    ErrorCode rl = RetrieveVersion(&v, kPath, &l, 1, nullptr);
    while (rl == 0 && v->Cursor) {
      const char* line = nullptr;
      uint16_t len = 0;
      NextVersionLine(v, &line, &len);
      byLines.append(line, len);
      ends.push_back(byLines.size());
    }
    ReleaseVersion(v);
    ErrorCode rp = RetrieveVersionBytes(kPath, &p, true, &plain);
    if (rl != rp || plain != byLines || l.Revision != p.Revision || l.Flags != p.Flags) {
      FuzzFail("whole-version read differs from retrieval");
    }
    ErrorCode ra = CatAnnotated(kPath, &a, true, &annotated, nullptr);
    if (ra != 0) {
      if (!annotated.empty()) FuzzFail("CatAnnotated failed but wrote");
      continue;
    }
    if (rl != 0) FuzzFail("annotation worked where retrieval failed");
    // Each line after a revision in five columns and a blank.
    size_t at = 0, start = 0;
    for (size_t end : ends) {
      size_t len = end - start;
      if (annotated.size() < at + 6 + len || annotated[at + 5] != ' ' ||
          annotated.compare(at + 6, len, byLines, start, len) != 0) {
        FuzzFail("annotated line differs from the retrieved one");
      }
      at += 6 + len;
      start = end;
    }
    if (at != annotated.size()) FuzzFail("annotation longer than the version");
  }
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetup();
  return 0;
}

void RunAll(const uint8_t* data, size_t size) {
  FuzzWriteFile(kPath, data, size);
  static Buffers b;
  Seen seen;
  Walk(b, seen);

  Select(Spec(0));
  VersionSpec missing = Spec(VS_BY_REVISION);
  missing.Revision = 0;
  Select(missing);
  for (uint16_t r : seen.revisions) {
    VersionSpec s = Spec(VS_BY_REVISION);
    s.Revision = r;
    Select(s);
  }
  for (const std::string& l : seen.labels) {
    VersionSpec s = Spec(VS_BY_LABEL);
    std::strncpy(s.Label, l.c_str(), 16);
    Select(s);
    Retrieve(s, 1);
  }
  VersionSpec nolabel = Spec(VS_BY_LABEL);
  std::strcpy(nolabel.Label, "NO SUCH LABEL");
  Select(nolabel);
  for (const std::string& br : seen.branches) {
    VersionSpec s = Spec(VS_BY_BRANCH);
    std::strncpy(s.Branch, br.c_str(), 16);
    Select(s);
  }

  Retrieve(Spec(0), 0);
  for (uint16_t r : seen.revisions) {
    VersionSpec s = Spec(VS_BY_REVISION);
    s.Revision = r;
    Retrieve(s, 1);
    Retrieve(s, 0);
  }
#ifdef VL_FUZZ_HISTORY
  History(seen);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunAll(data, size);
  // Once more with every checksum made right, to get past them.
  std::string fixed(reinterpret_cast<const char*>(data), size);
  FuzzFixChecksums(&fixed);
  if (fixed.compare(0, size, reinterpret_cast<const char*>(data), size) != 0) {
    RunAll(reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size());
  }
  return 0;
}
