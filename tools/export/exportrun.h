// One export: the archives checked and read one by one, each version's
// content written as a blob as soon as it is read (once per distinct
// content, told apart by digest, so that no content is held longer),
// versions grouped into commits on their branches, labels made tags, and
// the stream, opened with "feature done", closed with "done" only when every
// archive was read soundly (or, under salvage, what reads soundly of each
// was exported).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/export/exportscan.h"

struct ExportOptions {
  uint32_t Window = 300;     // seconds within which versions form one change (/w)
  bool Expand = false;       // fill keyword values in (/e)
  bool UnixLineEnds = false; // CR LF as LF in text-coded files (/u)
  std::string MapFile;       // one line per version: path, revision, commit mark (/m)
  std::string PriorMapFile;  // an earlier run's map: only what is new since (/a)
  bool Progress = false;     // a progress line on standard error
  std::string UserName;      // committer name ("" for Unknown), UTF-8 or code page 437
  bool Salvage = false;      // damaged archives give what reads soundly (/x)
};

// Writes the stream of sources to out. Each archive is checked as vlcheck
// checks it, in the open it is read through. Per-archive errors are
// reported with their numbered messages (preceded by a line naming the
// archive when the message does not) and the export goes on reading the
// others, but writes neither commits nor "done"; notes on what could not be
// placed as it was go to standard error. Under salvage a damaged archive
// is reported and gives every version that reads soundly; each version
// left out is named, written to the map with "-" for its mark, and sets
// AppState.ErrorReported, and the stream is complete. Returns false when
// the stream was not completed.
bool ExportRun(const std::vector<ExportSource>& sources, const ExportOptions& options,
               std::FILE* out);

// "NAME <ADDRESS>" for a user name as the command line or environment gave
// it: the name in UTF-8 (kept when it is UTF-8, else read as code page 437;
// "Unknown" when empty) and an address made from its ASCII letters and
// digits.
std::string ExportIdent(const std::string& userName);
