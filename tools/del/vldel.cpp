// VLDEL: deletes one version from the version control file of each named
// source file.
//
// The version is the one /b, /r or /v names, else the newest. At a console
// (standard input and output both terminals) the user confirms first; with
// either stream redirected nothing is asked. The work on each file is the
// deletion engine's (delapi); start-up, switches, file lists, messages and
// exit codes are the framework's. Exit codes: 0 every file done, 1 an error
// was reported, 2 a fatal error (bad switch, break key), 3 not confirmed.
#include <cstdio>

#include "lib/dos/doscon.h"
#include "lib/frame/except.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"
#include "tools/del/delapi.h"

[[gnu::used]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

const char* const kHelpLines[] = {
    " /b<branch>    Delete last version on branch",
    " /r<revision>  Delete version with given revision number",
    " /v<version>   Delete version with given version label",
    "",
    " /d<directory> Directory containing version control files",
    " /i            Ignore flags in configuration file",
    " /t            Version control has same extension as source",
    nullptr,
};

enum { kBell = 7, kBackspace = 8, kDelete = 127, kEnter = 13, kLineFeed = 10 };

bool IsAnswerKey(int key) { return key == 'y' || key == 'Y' || key == 'n' || key == 'N'; }

// A terminal sends DEL or BS for the backspace key, CR or LF for Enter.
bool IsBackspace(int key) { return key == kBackspace || key == kDelete; }
bool IsEnter(int key) { return key == kEnter || key == kLineFeed; }

// Waits for one key, polling the break flag while none is waiting. -1 when
// the input has ended.
int WaitKey() {
  for (;;) {
    if (BreakFlag) FatalError(300);
    if (!DosKeyWaiting()) continue;
    int key = DosReadKey();
    if (BreakFlag) FatalError(300);
    return key;
  }
}

// One letter y or n confirmed with Enter; the tool echoes what it accepts.
bool AskYes() {
  int letter = 0;
  for (;;) {
    int key = WaitKey();
    if (key < 0) {
      // The terminal went away: no answer is no.
      std::fputs("\n", stdout);
      return false;
    }
    char echo[3] = {0, 0, 0};
    if (letter == 0) {
      if (IsAnswerKey(key)) {
        letter = key;
        echo[0] = (char)key;
        DosConsoleWrite(echo);
      } else {
        DosBeep();
      }
      continue;
    }
    if (IsAnswerKey(key)) {
      letter = key;
      echo[0] = (char)kBackspace;
      echo[1] = (char)key;
      DosConsoleWrite(echo);
    } else if (IsBackspace(key)) {
      letter = 0;
      echo[0] = (char)kBackspace;
      DosConsoleWrite(echo);
    } else if (IsEnter(key)) {
      std::fputs("\n", stdout);
      std::fflush(stdout);
      return letter == 'y' || letter == 'Y';
    } else {
      DosBeep();
    }
  }
}

// Deletes the version FirstSpec names from the file in CurrentFile.
ErrorCode DeleteFromFile() {
  std::printf("deleting from %s", AppState.CurrentFile);
  std::fflush(stdout);
  std::fputs("\n", stdout);
  CopyBounded(MessageArgs.VcfPath, VcfPathFor(AppState.VcsDir, AppState.CurrentFile), 96);

  DelContext* ctx = nullptr;
  ErrorCode rc = DelOpen(&ctx, MessageArgs.VcfPath);
  if (rc) return rc;
  // Each file resolves the request anew (a label may name another revision
  // in each file).
  VersionSpec spec = FirstSpec;
  rc = DelAddVersion(ctx, &spec);
  if (!rc) rc = DelRebuild(ctx);
  ErrorCode freeRc = DelFree(ctx);
  return rc ? rc : freeRc;
}

}  // namespace

int main(int argc, char** argv) {
  AppInit("VLDEL", "Delete versions from Version control", "?b;d;ir;tv;", argc, argv,
          LM_FROM_VCS, kHelpLines, 1);
  char letter;
  const char* value;
  while (NextSwitch(&letter, &value)) {
    // The tool has no switches of its own.
  }
  if (DosStdinStdoutAreConsole()) {
    std::fputs("VLDEL will delete versions from version control.\n", stdout);
    std::fputs("Are you sure you wish to continue (Y/N)?", stdout);
    std::fflush(stdout);
    if (!AskYes()) DosExit(3);
  }
  while (NextFile(nullptr)) {
    ErrorCode rc = DeleteFromFile();
    if (rc) ReportError(rc);
  }
  AppExit();
}
