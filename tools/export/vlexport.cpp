// VLEXPORT: a project's archives as a git fast-import stream on standard
// output, so that "vlexport | git fast-import" turns the project into a git
// repository: every version's bytes, versions grouped into commits on their
// branches, labels as tags, ended by "done" only when every archive was read
// soundly.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/dos/doscon.h"
#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"
#include "lib/dos/dosinfo.h"
#include "lib/frame/except.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"
#include "tools/export/exportrun.h"
#include "tools/export/exportscan.h"
#include "tools/export/faststream.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

const char* const kHelpLines[] = {
    " /e            Fill keywords in with their values",
    " /u            End lines of text files with LF instead of CR LF",
    " /w<seconds>   Versions within this time form one commit (300)",
    " /m<file>      Write a map of each version's commit to the file",
    " /a<file>      Export only what is new since the run that wrote this map",
    " /n<name>      User name for the commits",
    " /s            Export every VLVCS directory of the directory tree",
    " /x            Export what reads soundly of damaged archives",
    "",
    " /d<directory> Directory containing version control files",
    " /i            Ignore flags in configuration file",
    " /t            Version control has same extension as source",
    nullptr,
};

// Both name one file that exists (either name may be a link to it).
bool SameExistingFile(const std::string& a, const std::string& b) {
  DosFileId x{}, y{};
  if (a.empty() || b.empty() || !DosPathId(a.c_str(), &x) || !DosPathId(b.c_str(), &y)) return false;
  return x.device == y.device && x.inode == y.inode;
}

// Ends a run that failed before any archive was read. The stream holds
// only "feature done", so that git refuses it for the "done" that never
// comes, with or without --done: an empty stream would pass for an empty
// project.
[[noreturn]] void EndUnread(std::FILE* stream) {
  FastStream s;
  s.Out = stream;
  FsFeatureDone(&s);
  if (FsFlush(&s, true)) ReportError(703);
  if (stream != stdout) std::fclose(stream);
  AppExit();
}

}  // namespace

int main(int argc, char** argv) {
  // Each archive is read through buffers of its own size, freed before the
  // next: memory then stays that of the largest archive, whatever the
  // project's size.
  DosReturnLargeBlocks();
  bool named = CommandNamesFiles(argc, argv);
  AppInit("VLEXPORT", "Export to git fast-import", "?a;d;eim;n;stuw;x", argc, argv,
          named ? LM_FROM_VCS : 0, kHelpLines, 0);
  ExportOptions options;
  bool walkTree = false;
  char letter = 0;
  const char* value = nullptr;
  while (NextSwitch(&letter, &value)) {
    if (letter == 'e') options.Expand = true;
    if (letter == 'u') options.UnixLineEnds = true;
    if (letter == 's') walkTree = true;
    if (letter == 'x') options.Salvage = true;
    if (letter == 'w' && !ReadDecimal(value, UINT32_MAX, &options.Window)) FatalError(102, 'w');
    if (letter == 'm') {
      if (!value || !*value) FatalError(102, 'm');
      options.MapFile = value;
    }
    if (letter == 'a') {
      if (!value || !*value) FatalError(102, 'a');
      options.PriorMapFile = value;
    }
  }
  // The new map never takes the place of the one it follows: were the
  // stream then refused, the map of what git holds would be gone.
  if (!options.MapFile.empty() && SameExistingFile(options.MapFile, options.PriorMapFile)) {
    std::fputs("vlexport: /m names the map of /a: give the new map a name of its own\n", stderr);
    DosExit(2);
  }
  // The stream alone on standard output: the readers' lines about damaged
  // records go to standard error with the numbered messages.
  std::FILE* stream = DosTakeStdout();
  std::vector<ExportSource> sources;
  if (walkTree) {
    if (named) {
      std::fputs("vlexport: /s takes no file names\n", stderr);
      DosExit(2);
    }
    ExportWalkTree(AppState.VcsDir, &sources);
  } else if (named) {
    while (NextFile(nullptr)) {
      ExportSource s;
      s.Name = AppState.CurrentFile;
      s.VcfPath = VcfPathFor(AppState.VcsDir, AppState.CurrentFile);
      sources.push_back(s);
    }
  } else if (AppState.VcsDir[0] && DosPathKind(AppState.VcsDir) != 1) {
    // No such directory: an empty stream would pass for an empty project.
    CopyBounded(AppState.CurrentFile, AppState.VcsDir, 96);
    ReportError(100);
    EndUnread(stream);
  } else {
    ExportListArchives(AppState.VcsDir, "", &sources);
  }
  // A list that could not be read ended the walk: what was named is not the
  // whole project, and no stream may pass for it.
  if (AppState.ErrorReported) EndUnread(stream);
  options.UserName = AppState.UserName;
  options.Progress = DosStderrIsConsole();
  ExportRun(sources, options, stream);
  if (stream != stdout) std::fclose(stream);
  AppExit();
}
