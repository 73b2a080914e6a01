// VLCHECK: reads the version control file of each named source file from the
// first byte to the last and reports, per file, "OK" or the kind of record
// where the damage lies, followed by the numbered error; it never changes a
// file.
//
// A file is checked in six stages, stopping at the first failure (see
// tools/check/checkapi.h): each structural stage prints a dot when it
// passes, and the consistency pass, unless /q was given, a dot per version.
#include <cstdint>
#include <cstdio>

#include "lib/dos/dosfile.h"
#include "lib/frame/except.h"
#include "lib/frame/misc.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"
#include "tools/check/checkapi.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

const char* const kHelpLines[] = {
    " /d<directory> Directory containing version control files",
    " /q            Perform quick check",
    " /i            Ignore flags in configuration file",
    " /t            Version control has same extension as source",
    nullptr,
};

uint16_t QuickCheck = 0;
uint16_t FilesChecked = 0;
uint16_t FilesInError = 0;
VcfHandle Vcf;

void Progress(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void PrintProblem(const CheckResult& result, ErrorCode rc) {
  switch (result.Stage) {
    case CHECK_HEADER:
      std::fputs(rc == 800 ? "\n" : " File/Header problem:\n", stdout);
      break;
    case CHECK_LABELS: std::fputs(" Version labels problem:\n", stdout); break;
    case CHECK_VERSIONS: std::fputs(" Version header problem:\n", stdout); break;
    case CHECK_ADDRESSES: std::fputs(" Line addresses problem:\n", stdout); break;
    case CHECK_LINES: std::fputs(" Line data problem:\n", stdout); break;
    case CHECK_CONSISTENCY:
      if (result.Revision != 0) {
        std::printf(" Consistency problem with revision %d\n", int(result.Revision));
      } else {
        std::fputs(" Consistency problem:\n", stdout);
      }
      break;
    case CHECK_PASSED: break;
  }
}

// Checks the version control file of AppState.CurrentFile; prints the
// progress and, on failure, the problem line, and returns the code.
ErrorCode CheckFile() {
  CopyBounded(MessageArgs.VcfPath, VcfPathFor(AppState.VcsDir, AppState.CurrentFile), 96);
  std::printf("checking %s ", AppState.CurrentFile);
  std::fflush(stdout);
  CheckResult result;
  ErrorCode rc = VcfOpen(MessageArgs.VcfPath, VCF_READ, &Vcf);
  if (!rc) {
    CheckOptions options;
    options.Quick = QuickCheck != 0;
    options.Progress = Progress;
    rc = CheckArchive(&Vcf, options, &result);
  }
  if (rc) {
    PrintProblem(result, rc);
    return rc;
  }
  Progress(" OK\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  AppInit("VLCHECK", "Vorland integrity checker", "?d;itq", argc, argv, LM_FROM_VCS,
          kHelpLines, 1);
  char letter;
  const char* value;
  while (NextSwitch(&letter, &value)) {
    if (letter == 'q') QuickCheck = 1;
  }
  while (NextFile(nullptr)) {
    Vcf.Stream = nullptr;
    ErrorCode rc = CheckFile();
    if (rc) {
      std::fflush(stdout);
      ReportError(rc);
      FilesInError++;
    }
    if (Vcf.Stream) VcfClose(&Vcf);
    CheckRelease();
    FilesChecked++;
  }
  if (FilesChecked != 0) {
    if (FilesInError == 0) {
      std::fputs("No errors detected\n", stdout);
    } else {
      std::printf("%d error%s detected\n", int(FilesInError), FilesInError > 1 ? "s" : "");
    }
  }
  AppExit();
}
