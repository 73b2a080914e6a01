// VLCAT: the version /b, /r or /v selects (the newest by default) of each
// named source file, byte for byte as retrieval gives it, on standard output
// one after the other, or with /o into a directory under each source name;
// /a puts the revision that brought each line in front of it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "lib/frame/except.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"
#include "tools/cat/catapi.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

const char* const kHelpLines[] = {
    " /a            Annotate each line with the revision that brought it",
    " /k            Leave keywords without their values",
    " /o<directory> Write each file into the given directory",
    " /f            Replace files that already exist there",
    "",
    " /b<branch>    Retrieve last version in branch",
    " /r<Revision>  Retrieve version specified by given revision number",
    " /v<version>   Retrieve version specified by given version label",
    "",
    " /d<directory> Directory containing version control files",
    " /i            Ignore flags in configuration file",
    " /t            Version control has same extension as source",
    nullptr,
};

bool Annotate = false;
bool KeepKeywords = false;
bool Force = false;
bool ToDirectory = false;
std::string OutDir;

ErrorCode CatFile() {
  CopyBounded(MessageArgs.VcfPath, VcfPathFor(AppState.VcsDir, AppState.CurrentFile), 96);
  // Each file starts again from the request as given.
  VersionSpec spec = FirstSpec;
  std::string bytes;
  uint32_t date = 0;
  uint32_t* wantDate = ToDirectory ? &date : nullptr;
  ErrorCode rc = Annotate ? CatAnnotated(MessageArgs.VcfPath, &spec, !KeepKeywords, &bytes, wantDate)
                          : CatVersion(MessageArgs.VcfPath, &spec, !KeepKeywords, &bytes, wantDate);
  if (rc) return rc;
  if (ToDirectory) {
    return CatWriteFile(OutDir.c_str(), CatOutputName(AppState.CurrentFile), bytes, date, Force);
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout)) {
    return 703;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  AppInit("VLCAT", "Version retrieval", "?ab;d;fiko;r;tv;", argc, argv, LM_FROM_VCS, kHelpLines,
          1);
  char letter = 0;
  const char* value = nullptr;
  while (NextSwitch(&letter, &value)) {
    if (letter == 'a') Annotate = true;
    if (letter == 'k') KeepKeywords = true;
    if (letter == 'f') Force = true;
    if (letter == 'o') {
      ToDirectory = true;
      OutDir = value ? value : "";
    }
  }
  while (NextFile(nullptr)) {
    ErrorCode rc = CatFile();
    if (rc) ReportError(rc);
  }
  AppExit();
}
