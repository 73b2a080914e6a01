// VLLOG: the history of each named source file: a header with what the
// archive is, then its versions newest first with their parents, branches,
// dates, locks, labels, line counts and comments; /j gives the same as JSON
// Lines for scripts.
#include <cstdint>
#include <cstdio>
#include <string>

#include "lib/frame/except.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"
#include "tools/log/logapi.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

const char* const kHelpLines[] = {
    " /h            Print the file headers only",
    " /l            Print locked versions only",
    " /j            Print JSON Lines",
    "",
    " /b<branch>    Print the versions of the given branch",
    " /r<Revision>  Print the version with the given revision number",
    " /v<version>   Print the version with the given version label",
    "",
    " /d<directory> Directory containing version control files",
    " /i            Ignore flags in configuration file",
    " /t            Version control has same extension as source",
    nullptr,
};

LogRequest Request;
bool FirstFile = true;

// Hands a piece of a file's listing to standard output; *context tells
// whether this file's listing has started.
bool WriteOut(void* context, const char* data, size_t size) {
  bool* started = static_cast<bool*>(context);
  if (!*started) {
    *started = true;
    // Text listings of several files stand apart by one blank line.
    if (!FirstFile && !(Request.Options & LOG_JSON) && std::fputc('\n', stdout) == EOF) return false;
    FirstFile = false;
  }
  return std::fwrite(data, 1, size, stdout) == size;
}

ErrorCode LogFile() {
  CopyBounded(MessageArgs.VcfPath, VcfPathFor(AppState.VcsDir, AppState.CurrentFile), 96);
  bool started = false;
  LogOutput output{WriteOut, &started};
  ErrorCode rc = LogArchiveTo(AppState.CurrentFile, MessageArgs.VcfPath, Request, output);
  if (rc) return rc;
  return std::fflush(stdout) ? 703 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  AppInit("VLLOG", "Version history", "?b;d;hijlr;tv;", argc, argv, LM_FROM_VCS, kHelpLines, 1);
  char letter = 0;
  const char* value = nullptr;
  while (NextSwitch(&letter, &value)) {
    if (letter == 'h') Request.Options |= LOG_HEADERS_ONLY;
    if (letter == 'l') Request.Options |= LOG_LOCKED_ONLY;
    if (letter == 'j') Request.Options |= LOG_JSON;
  }
  Request.Spec = FirstSpec;
  while (NextFile(nullptr)) {
    ErrorCode rc = LogFile();
    if (rc) {
      std::fflush(stdout);
      ReportError(rc);
    }
  }
  AppExit();
}
