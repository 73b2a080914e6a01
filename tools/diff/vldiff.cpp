// VLDIFF: shows how the working copy of a source file differs from a stored
// version, or how two stored versions differ.
//
// Lines are compared by identity: every distinct line is stored once, so two
// lines are equal exactly when they have the same line address. A stored
// version is read as its address table; the working copy is coded line by
// line and each coded line is looked up among the stored line records. Equal
// address lists are settled by the quick identity test; otherwise the pairs
// of equal lines go to the difference engine and everything outside the
// chain it selects is printed, decoded again from its coded form.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "lib/frame/cln.h"
#include "lib/frame/except.h"
#include "lib/frame/list.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/compress.h"
#include "lib/store/vcf.h"
#include "lib/store/vcfread.h"
#include "tools/diff/diffngin.h"
#include "tools/diff/lbuf.h"

static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

const char* const kHelpLines[] = {
    " /c            Only report changed files",
    " /s            Short listing",
    "",
    " /b<branch>    Use last version in branch",
    " /r<revision>  Use version with given revision number",
    " /v<version>   Use version with given version label",
    "",
    " /d<directory> Directory containing version control files",
    " /i            Ignore flags in configuration file",
    " /t            Version control has same extension as source",
    nullptr,
};

uint16_t OnlyChanged = 0;
uint16_t ShortListing = 0;

// One side of a comparison: a line address per line; 0 marks a working-copy
// line that matches no stored line.
struct LineAddrList {
  uint32_t* addresses;
  uint16_t count;
};

// One line of the working copy in coded form.
struct WorkLine {
  WorkLine* next;
  uint32_t group;  // index of its group of lines with the same coded bytes
  uint16_t Len;
  uint8_t coded[1];  // Len bytes
};

// Lines of the working copy with identical coded bytes form one group and
// get one address: the first stored record, in file order, that holds the
// same bytes.
struct LineGroup {
  const WorkLine* sample;
  uint32_t lAddr;     // 0 while no stored record is known
  uint32_t nextSame;  // next group with the same hash, or kNoGroup
};
constexpr uint32_t kNoGroup = 0xFFFFFFFF;

// The working copy of the current file. byIndex gives line k in file order,
// for printing lines that have no stored twin.
struct WorkFileRec {
  WorkLine* first;
  WorkLine* last;
  uint16_t count;
  std::vector<LineGroup> groups;
  std::unordered_map<uint64_t, uint32_t> groupByHash;  // first group of a hash
  std::vector<WorkLine*> byIndex;
};

WorkFileRec WorkFile;
KeywordValues FileValues;
uint8_t CodedLine[CODED_LINE_MAX];
uint8_t DecodedLine[EXPAND_AREA_SIZE + 1];

void ReleaseLineList(LineAddrList* list) {
  free(list->addresses);
  list->addresses = nullptr;
  list->count = 0;
}

void ReleaseWorkFile(LineAddrList* listA) {
  for (WorkLine* w = WorkFile.first; w;) {
    WorkLine* next = w->next;
    free(w);
    w = next;
  }
  WorkFile.first = WorkFile.last = nullptr;
  WorkFile.count = 0;
  std::vector<LineGroup>().swap(WorkFile.groups);
  std::unordered_map<uint64_t, uint32_t>().swap(WorkFile.groupByHash);
  std::vector<WorkLine*>().swap(WorkFile.byIndex);
  if (listA) ReleaseLineList(listA);
}

uint64_t HashBytes(const uint8_t* p, uint16_t n) {
  uint64_t h = 1469598103934665603ull ^ n;
  for (uint16_t k = 0; k < n; ++k) h = (h ^ p[k]) * 1099511628211ull;
  return h;
}

// The group holding exactly these coded bytes, or kNoGroup.
uint32_t FindGroup(uint64_t hash, const uint8_t* coded, uint16_t len) {
  auto it = WorkFile.groupByHash.find(hash);
  if (it == WorkFile.groupByHash.end()) return kNoGroup;
  for (uint32_t g = it->second; g != kNoGroup; g = WorkFile.groups[g].nextSame) {
    const WorkLine* s = WorkFile.groups[g].sample;
    if (s->Len == len && memcmp(s->coded, coded, len) == 0) return g;
  }
  return kNoGroup;
}

uint32_t AddToGroup(const WorkLine* w) {
  uint64_t hash = HashBytes(w->coded, w->Len);
  uint32_t g = FindGroup(hash, w->coded, w->Len);
  if (g != kNoGroup) return g;
  g = static_cast<uint32_t>(WorkFile.groups.size());
  auto it = WorkFile.groupByHash.find(hash);
  uint32_t chain = it == WorkFile.groupByHash.end() ? kNoGroup : it->second;
  WorkFile.groups.push_back(LineGroup{w, 0, chain});
  WorkFile.groupByHash[hash] = g;
  return g;
}

bool IsNotFound(ErrorCode code) { return code == 101 || code == 108 || code == 109; }

void PrintFileNote(const char* name, const char* note) {
  printf("=== %s%s%s ===\n", name, *note ? " " : "", note);
}

void PrintSpecName(const VersionSpec* spec) {
  if (spec->Flags == 0) {
    fputs("last", stdout);
  } else if (spec->Flags & VS_BY_LABEL) {
    printf("/V%s", spec->Label);
  } else if (spec->Flags & VS_BY_REVISION) {
    printf("/R%u", static_cast<unsigned>(spec->Revision));
  } else if (spec->Flags & VS_BY_BRANCH) {
    printf("/B%s", spec->Branch);
  }
}

void PrintHeader(const char* name) {
  printf("=== %s < ", name);
  if (SecondSpec.Flags == 0) {
    fputs("current > ", stdout);
    PrintSpecName(&FirstSpec);
  } else {
    PrintSpecName(&FirstSpec);
    fputs(" > ", stdout);
    PrintSpecName(&SecondSpec);
  }
  fputs(" ===\n", stdout);
}

void PrintMissing(const char* name, const VersionSpec* spec) {
  char note[80];
  if (spec->Flags == 0) {
    snprintf(note, sizeof note, "does not exist in last version");
  } else if (spec->Flags & VS_BY_LABEL) {
    snprintf(note, sizeof note, "does not exist in version %s", spec->Label);
  } else if (spec->Flags & VS_BY_REVISION) {
    snprintf(note, sizeof note, "does not exist in revision %u",
             static_cast<unsigned>(spec->Revision));
  } else {
    snprintf(note, sizeof note, "does not exist at end of branch %s", spec->Branch);
  }
  PrintFileNote(name, note);
}

// The address table of the version spec selects.
ErrorCode LoadVersionLines(VcfHandle* h, VersionSpec* spec, LineAddrList* list) {
  VersionHdr version;
  uint32_t offset = 0;
  ErrorCode err = SelectVersion(h, spec, &version, &offset);
  if (err) return err;
  if (SeekTo(h, version.lAddrHdr)) return 805;
  AddrHdr table;
  err = ReadAddrHdr(h, &table);
  if (err) return err;
  list->addresses = static_cast<uint32_t*>(calloc(table.AddrCount ? table.AddrCount : 1, 4));
  if (!list->addresses) return 202;
  list->count = table.AddrCount;
  uint8_t running = 0;
  for (uint16_t k = 0; k < table.AddrCount; ++k) {
    err = ReadLineAddr(h, &list->addresses[k], &running, k + 1 == table.AddrCount);
    if (err) {
      ReleaseLineList(list);
      return err;
    }
  }
  return 0;
}

// Codes every piece of the working copy and files it with the other lines
// of the same coded bytes.
ErrorCode ReadWorkingLines() {
  const uint8_t* piece = nullptr;
  uint16_t len;
  while ((len = LbufGetLine(&piece)) > 0) {
    // Line counts are 16-bit: a longer file cannot be compared.
    if (WorkFile.count == 0xFFFF) return 200;
    uint16_t codedLen = CompressLine(&FileValues, CodedLine, piece, len);
    WorkLine* w = static_cast<WorkLine*>(malloc(sizeof(WorkLine) + codedLen));
    if (!w) return 200;
    w->next = nullptr;
    w->Len = codedLen;
    memcpy(w->coded, CodedLine, codedLen);
    if (WorkFile.last) WorkFile.last->next = w; else WorkFile.first = w;
    WorkFile.last = w;
    w->group = AddToGroup(w);
    WorkFile.count++;
  }
  return 0;
}

// One forward pass over the line area gives every working line whose coded
// bytes equal a stored record that record's address; the first record in
// file order wins.
ErrorCode MatchStoredLines(VcfHandle* h) {
  if (SeekTo(h, h->Hdr.lLinesStart)) return 805;
  uint32_t offset = h->Hdr.lLinesStart;
  for (uint32_t n = 0; n < h->Hdr.lLineCount; ++n) {
    LineHdr line;
    ErrorCode err = ReadLine(h, &line, CodedLine, sizeof CodedLine, nullptr);
    if (err) return err;
    uint32_t g = FindGroup(HashBytes(CodedLine, line.Len), CodedLine, line.Len);
    if (g != kNoGroup && WorkFile.groups[g].lAddr == 0) WorkFile.groups[g].lAddr = offset;
    offset += LINE_HDR_SIZE + line.Len + 1;
  }
  return 0;
}

ErrorCode BuildWorkingList(LineAddrList* list) {
  list->addresses = static_cast<uint32_t*>(calloc(WorkFile.count ? WorkFile.count : 1, 4));
  if (!list->addresses) return 202;
  list->count = WorkFile.count;
  WorkFile.byIndex.reserve(WorkFile.count);
  uint16_t k = 0;
  for (WorkLine* w = WorkFile.first; w; w = w->next) {
    list->addresses[k++] = WorkFile.groups[w->group].lAddr;
    WorkFile.byIndex.push_back(w);
  }
  return 0;
}

ErrorCode LoadWorkingFile(VcfHandle* h, const char* name, LineAddrList* list, bool binary) {
  ReleaseWorkFile(nullptr);
  if (LbufOpen(name, binary ? 1 : 0) < 0) return 100;
  ErrorCode err = ReadWorkingLines();
  if (!err) err = MatchStoredLines(h);
  if (!err) err = BuildWorkingList(list);
  LbufClose();
  if (err) ReleaseWorkFile(list);
  return err;
}

// Feeds the engine every pair of equal lines, in increasing order of i and,
// for one i, of j. The positions of B are sorted by address so that the
// positions holding one address form one ascending run: the same pairs, in
// the same order, as a walk of the address chains gives.
ErrorCode FindMatches(VcfHandle* h, const LineAddrList* a, const LineAddrList* b) {
  uint32_t range = VcfRangePerChain(&h->Hdr);
  std::vector<uint64_t> keys;
  keys.reserve(b->count);
  for (uint16_t j = 0; j < b->count; ++j) {
    if (VcfChainIdx(b->addresses[j], h->Hdr.lLinesStart, range) >= CHAIN_COUNT) return 600;
    keys.push_back((static_cast<uint64_t>(b->addresses[j]) << 16) | j);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<uint32_t> addrOf(keys.size());
  std::vector<uint16_t> positions(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    addrOf[k] = static_cast<uint32_t>(keys[k] >> 16);
    positions[k] = static_cast<uint16_t>(keys[k] & 0xFFFF);
  }
  for (uint16_t i = 0; i < a->count; ++i) {
    uint32_t addr = a->addresses[i];
    if (addr == 0) continue;
    if (VcfChainIdx(addr, h->Hdr.lLinesStart, range) >= CHAIN_COUNT) return 600;
    auto first = std::lower_bound(addrOf.begin(), addrOf.end(), addr);
    auto last = std::upper_bound(first, addrOf.end(), addr);
    if (first == last) continue;
    size_t from = static_cast<size_t>(first - addrOf.begin());
    size_t n = static_cast<size_t>(last - first);
    if (!DiffAddLine(i, &positions[from], n)) return 202;
  }
  return 0;
}

ErrorCode PrintLine(VcfHandle* h, const char* prefix, uint32_t lAddr, uint16_t lineNo) {
  const uint8_t* coded;
  uint16_t codedLen;
  if (lAddr != 0) {
    LineHdr line;
    ErrorCode err = ReadLineAt(h, &line, CodedLine, sizeof CodedLine, lAddr);
    if (err) return err;
    coded = CodedLine;
    codedLen = line.Len;
  } else {
    if (lineNo >= WorkFile.byIndex.size()) {
      printf("Cannot find line for idx %d\n", lineNo);
      return 0;
    }
    coded = WorkFile.byIndex[lineNo]->coded;
    codedLen = WorkFile.byIndex[lineNo]->Len;
  }
  uint16_t n = ExpandLine(&FileValues, DecodedLine, EXPAND_AREA_SIZE, coded, codedLen);
  DecodedLine[n] = 0;
  fputs(prefix, stdout);
  fwrite(DecodedLine, 1, n, stdout);
  return 0;
}

ErrorCode PrintDifferences(VcfHandle* h, const LineAddrList* a, const LineAddrList* b) {
  uint32_t nextA = 0, nextB = 0;
  for (;;) {
    if (BreakFlag) FatalError(300);
    uint16_t runA, runB, runLen;
    bool last = !DiffNextRun(&runA, &runB, &runLen);
    if (last) {
      runA = a->count;
      runB = b->count;
      runLen = 0;
    }
    if (runA != nextA || runB != nextB) {
      printf("--- < %u --- > %u ---\n", static_cast<unsigned>(nextA + 1),
             static_cast<unsigned>(nextB + 1));
      for (uint32_t k = nextA; k < runA; ++k) {
        ErrorCode err = PrintLine(h, "< ", a->addresses[k], static_cast<uint16_t>(k));
        if (err) return err;
      }
      if (runA > nextA && runB > nextB) fputs("--\n", stdout);
      for (uint32_t k = nextB; k < runB; ++k) {
        ErrorCode err = PrintLine(h, "> ", b->addresses[k], static_cast<uint16_t>(k));
        if (err) return err;
      }
    }
    nextA = static_cast<uint32_t>(runA) + runLen;
    nextB = static_cast<uint32_t>(runB) + runLen;
    if (last) return 0;
  }
}

ErrorCode CompareLists(VcfHandle* h, const char* name, const LineAddrList* a,
                       const LineAddrList* b, bool binary) {
  bool identical = a->count == b->count &&
                   memcmp(a->addresses, b->addresses, sizeof(uint32_t) * a->count) == 0;
  if (identical) {
    if (!OnlyChanged) PrintFileNote(name, "versions identical");
    return 0;
  }
  if (binary || ShortListing) {
    PrintFileNote(name, "versions different");
    return 0;
  }
  PrintHeader(name);
  DiffInit();
  ErrorCode err = FindMatches(h, a, b);
  if (!err) {
    DiffSelect();
    err = PrintDifferences(h, a, b);
  }
  DiffFree();
  return err;
}

ErrorCode DiffWorking(VcfHandle* h, const char* name, bool binary) {
  LineAddrList a = {nullptr, 0}, b = {nullptr, 0};
  ErrorCode err = LoadVersionLines(h, &FirstSpec, &b);
  if (err == 101) {
    PrintMissing(name, &FirstSpec);
    return 0;
  }
  if (err) return err;
  err = LoadWorkingFile(h, name, &a, binary);
  if (err) {
    ReleaseLineList(&b);
    return err;
  }
  err = CompareLists(h, name, &a, &b, binary);
  ReleaseWorkFile(&a);
  ReleaseLineList(&b);
  return err;
}

ErrorCode DiffVersions(VcfHandle* h, const char* name, bool binary) {
  LineAddrList a = {nullptr, 0}, b = {nullptr, 0};
  ErrorCode err = LoadVersionLines(h, &FirstSpec, &a);
  if (err) {
    if (!IsNotFound(err)) return err;
    PrintMissing(name, &FirstSpec);
    return 0;
  }
  err = LoadVersionLines(h, &SecondSpec, &b);
  if (err) {
    ReleaseLineList(&a);
    if (!IsNotFound(err)) return err;
    PrintMissing(name, &SecondSpec);
    return 0;
  }
  err = CompareLists(h, name, &a, &b, binary);
  ReleaseLineList(&b);
  ReleaseLineList(&a);
  return err;
}

ErrorCode DiffFile() {
  const char* path = VcfPathFor(AppState.VcsDir, AppState.CurrentFile);
  CopyBounded(MessageArgs.VcfPath, path, 96);
  VcfHandle h;
  ErrorCode err = VcfOpen(MessageArgs.VcfPath, VCF_READ, &h);
  if (err) return err;
  bool binary = (h.Hdr.Flags & VCF_FLAG_BINARY) != 0;
  BuildKeywordValues(&FileValues, &h, nullptr, 0, 0);
  if (SecondSpec.Flags == 0) {
    err = DiffWorking(&h, AppState.CurrentFile, binary);
  } else {
    err = DiffVersions(&h, AppState.CurrentFile, binary);
  }
  ErrorCode closeErr = VcfClose(&h);
  return err ? err : closeErr;
}

}  // namespace

int main(int argc, char** argv) {
  (void)kIdent;
  AppInit("VLDIFF", "Find version differences", "?cb;d;ir;stv;", argc, argv, 1, kHelpLines, 2);
  char letter;
  const char* value;
  while (NextSwitch(&letter, &value)) {
    if (letter == 'c') OnlyChanged = 1;
    if (letter == 's') ShortListing = 1;
  }
  while (NextFile(nullptr)) {
    fflush(stdout);
    ErrorCode err = DiffFile();
    fflush(stdout);
    if (err) ReportError(err);
  }
  fflush(stdout);
  return 0;
}
