// VLLABEL: adds a version label (/a), renames one (/c) or deletes one (/x)
// in the version control file of each named source file.
//
// The command is checked whole before any file is touched: exactly one of
// /a, /c and /x, and for /c and /x the label to work on given with /v and
// nothing else. Each file is then rewritten through the work file
// (labelapi); a failure is reported and the run goes on with the next file.
#include <cstdint>
#include <cstdio>

#include "lib/frame/except.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"
#include "tools/label/labelapi.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

const char* const kHelpLines[] = {
    " /a<label>     Add new label",
    " /c<label>     Change existing label",
    " /f            Force new label to be used even if it already exists",
    " /x            Delete the label specified by the /v switch",
    "",
    " /b<branch>    Modify last version in branch",
    " /r<Revision>  Modify version specified by given revision number",
    " /v<version>   Modify version specified by given version label",
    "",
    " /d<directory> Directory containing version control files",
    " /i            Ignore flags in configuration file",
    " /t            Version control has same extension as source",
    nullptr,
};

uint16_t LabelOp = 0;
uint16_t ForceLabel = 0;
char NewLabel[17];

// Works on AppState.CurrentFile.
ErrorCode LabelFile() {
  CopyBounded(MessageArgs.VcfPath, VcfPathFor(AppState.VcsDir, AppState.CurrentFile), 96);
  std::printf("Modifying %s\n", AppState.CurrentFile);
  std::fflush(stdout);
  // The selection writes the found revision into the request; each file starts
  // again from the request as given.
  VersionSpec spec = FirstSpec;
  return LabelUpdate(MessageArgs.VcfPath, &spec, NewLabel, LabelOp, ForceLabel);
}

}  // namespace

int main(int argc, char** argv) {
  AppInit("VLLABEL", "Label editing functions", "?a;b;c;d;fir;tv;x", argc, argv, LM_FROM_VCS,
          kHelpLines, 1);

  bool add = false, change = false, remove = false;
  char letter = 0;
  const char* value = nullptr;
  while (NextSwitch(&letter, &value)) {
    switch (letter) {
      case 'a':
        add = true;
        CopyBounded(NewLabel, value, 16);
        break;
      case 'c':
        change = true;
        CopyBounded(NewLabel, value, 16);
        break;
      case 'f':
        ForceLabel = 1;
        break;
      case 'x':
        remove = true;
        break;
      default:
        break;
    }
  }

  int noted = int(add) + int(change) + int(remove);
  if (noted > 1) FatalError(113);
  if (noted == 0) FatalError(114);
  LabelOp = add ? LABEL_OP_ADD : change ? LABEL_OP_CHANGE : LABEL_OP_DELETE;
  if (LabelOp != LABEL_OP_ADD && FirstSpec.Flags != VS_BY_LABEL) FatalError(116);

  while (NextFile(nullptr)) {
    ErrorCode rc = LabelFile();
    if (rc) ReportError(rc);
  }
  AppExit();
}
