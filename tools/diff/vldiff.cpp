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
//
// This file is the program: its switches, the flow of each file and the
// printing. The address lists are read in linelist, the working copy in
// workcopy, over the index of the stored records in storedlines;
// versiondiff runs the engine (fed by findmatch) and walks its chain as
// hunks, as the diff page of vlweb does, and workarea holds a comparison's
// memory.
#include <cstdio>

#include "lib/frame/cln.h"
#include "lib/frame/except.h"
#include "lib/frame/list.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/compress.h"
#include "lib/store/vcf.h"
#include "lib/store/vcfread.h"
#include "tools/diff/linelist.h"
#include "tools/diff/storedlines.h"
#include "tools/diff/versiondiff.h"
#include "tools/diff/workarea.h"
#include "tools/diff/workcopy.h"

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

KeywordValues FileValues;
uint8_t DecodedLine[kDecodedLineRoom];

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

// Opens the work arena for comparing the working copy with a version of h,
// when the comparison is large enough for large pages to pay: room for both
// address lists at their longest, the record table and the line area.
void OpenComparisonArena(VcfHandle* h) {
  size_t area = AreaWanted(h);
  uint64_t records = RecordsBound(h, area);
  size_t table = static_cast<size_t>(records < 512 ? 512 : records) * 3 * sizeof(uint32_t);
  if (area + table < (size_t{256} << 10)) return;
  size_t lists = 2 * (size_t{0xFFFF} * sizeof(uint32_t) + 64) + kLbufBlock + 64;
  size_t cap = lists + 2 * table + 128 + area + kAreaPad + 64;
  OpenWorkArena(cap);
}

ErrorCode PrintLine(VcfHandle* h, const char* prefix, uint32_t lAddr, uint16_t lineNo) {
  uint16_t n;
  if (lAddr != 0) {
    ErrorCode err = DecodeStoredLine(h, &FileValues, lAddr, DecodedLine, &n);
    if (err) return err;
  } else {
    const uint8_t* coded;
    uint16_t codedLen;
    if (!WorkingLineCoded(lineNo, &coded, &codedLen)) {
      // The working copy's line with that number, among those without a
      // stored twin, is not there.
      printf("Cannot find line for idx %d\n", lineNo);
      return 0;
    }
    n = ExpandLine(&FileValues, DecodedLine, EXPAND_AREA_SIZE, coded, codedLen);
  }
  DecodedLine[n] = 0;
  fputs(prefix, stdout);
  fwrite(DecodedLine, 1, n, stdout);
  return 0;
}

// Prints every hunk of the chain StartChain chose.
ErrorCode PrintDifferences(VcfHandle* h, const LineAddrList* a, const LineAddrList* b,
                           HunkCursor* cursor) {
  HunkSpan s;
  for (;;) {
    if (BreakFlag) FatalError(300);
    if (!NextHunk(cursor, &s)) return 0;
    printf("--- < %u --- > %u ---\n", static_cast<unsigned>(s.FromA + 1),
           static_cast<unsigned>(s.FromB + 1));
    for (uint32_t k = s.FromA; k < s.ToA; ++k) {
      ErrorCode err = PrintLine(h, "< ", a->addresses[k], static_cast<uint16_t>(k));
      if (err) return err;
    }
    if (s.ToA > s.FromA && s.ToB > s.FromB) fputs("--\n", stdout);
    for (uint32_t k = s.FromB; k < s.ToB; ++k) {
      ErrorCode err = PrintLine(h, "> ", b->addresses[k], static_cast<uint16_t>(k));
      if (err) return err;
    }
  }
}

ErrorCode CompareLists(VcfHandle* h, const char* name, const LineAddrList* a,
                       const LineAddrList* b, bool binary) {
  if (SameLines(a, b)) {
    if (!OnlyChanged) PrintFileNote(name, "versions identical");
    return 0;
  }
  if (binary || ShortListing) {
    PrintFileNote(name, "versions different");
    return 0;
  }
  PrintHeader(name);
  HunkCursor cursor;
  ErrorCode err = StartChain(h, a, b, &cursor);
  if (!err) err = PrintDifferences(h, a, b, &cursor);
  EndChain();
  return err;
}

ErrorCode DiffWorkingIn(VcfHandle* h, const char* name, bool binary) {
  LineAddrList a = {nullptr, 0}, b = {nullptr, 0};
  ErrorCode err = LoadVersionLines(h, &FirstSpec, &b);
  if (err == 101) {
    PrintMissing(name, &FirstSpec);
    return 0;
  }
  if (err) return err;
  err = LoadWorkingFile(h, name, &FileValues, &a, binary);
  if (err) {
    ReleaseLineList(&b);
    return err;
  }
  err = CompareLists(h, name, &a, &b, binary);
  ReleaseWorkFile(&a);
  ReleaseLineList(&b);
  return err;
}

ErrorCode DiffWorking(VcfHandle* h, const char* name, bool binary) {
  OpenComparisonArena(h);
  ErrorCode err = DiffWorkingIn(h, name, binary);
  CloseWorkArena();
  return err;
}

ErrorCode DiffVersions(VcfHandle* h, const char* name, bool binary) {
  LineAddrList a = {nullptr, 0}, b = {nullptr, 0};
  int missing = 0;
  ErrorCode err = LoadVersionPair(h, &FirstSpec, &SecondSpec, &a, &b, &missing);
  if (err) {
    if (!missing) return err;
    PrintMissing(name, missing == 1 ? &FirstSpec : &SecondSpec);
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
