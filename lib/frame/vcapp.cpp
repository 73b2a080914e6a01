// Start-up, the framework's shared state, banner, usage and exit.
#include "lib/frame/vcapp.h"

#include <cstdio>

#include "lib/dos/doscon.h"
#include "lib/frame/config.h"
#include "lib/frame/string.h"

// Holds the state shared across a run and brackets that run with start-up and exit. AppInit fills
// AppState, which the banner and usage text read, so it must come first. Both texts go to standard
// error.
[[gnu::used]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

// The values are positional and must follow the field order of AppStateRec; "VLVCS" lands in
// VcsDir.
AppStateRec AppState = {nullptr, nullptr, nullptr, 0, 0, "VLVCS", "", 0, 0, "", 0};
VersionSpec FirstSpec;
VersionSpec SecondSpec;

void AppInit(const char* toolName, const char* toolTitle, const char* switchSpec,
             int argc, char** argv, uint16_t listMode,
             const char* const* helpLines, uint16_t versionSlots) {
  AppState.ToolName = toolName;
  AppState.ToolTitle = toolTitle;
  AppState.ListMode = listMode;
  AppState.HelpLines = helpLines;
  AppState.VersionSlots = versionSlots;
  FirstSpec.Flags = 0;
  SecondSpec.Flags = 0;
  const char* user = DosGetEnv("VLUSERNAME");
  // Taken before the argument walker starts, so /n can replace it; 16 characters leave
  // UserName[17] room for its terminator.
  if (user != nullptr) CopyBounded(AppState.UserName, user, 16);
  InstallBreakHandler();
  CmdInit(argc, argv, switchSpec, toolName, 0);
}

void ShowBanner() {
  std::fputs("\n", stderr);
  std::fprintf(stderr, "Vorland: %s - %s, Ver 1.1\n", AppState.ToolName,
               AppState.ToolTitle);
  std::fputs("\n", stderr);
}

void ShowUsage() {
  ShowBanner();
  const char* const* help = AppState.HelpLines;
  // A list holding just its null entry is treated like a null pointer.
  if (help != nullptr && help[0] != nullptr) {
    std::fprintf(stderr, "Usage: %s [switches] files...\n", AppState.ToolName);
    std::fputs("Available switches:\n", stderr);
    std::fputs("\n", stderr);
    for (; *help != nullptr; ++help) std::fprintf(stderr, "%s\n", *help);
  } else {
    std::fprintf(stderr, "Usage: %s files...\n", AppState.ToolName);
  }
  DosExit(0);
}

void AppExit() {
  CfgClose();
  // Any non-zero ErrorReported gives 1.
  DosExit(AppState.ErrorReported ? 1 : 0);
}
