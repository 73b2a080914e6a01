// The framework's state for one run of a utility, start-up, usage and exit.
#pragma once
#include <cstdint>
#include "lib/frame/except.h"

// Which version a request names.
enum : uint8_t {
  VS_BY_REVISION = 0x01,
  VS_BY_LABEL = 0x02,
  VS_BY_BRANCH = 0x04,
};
struct VersionSpec {
  uint8_t Flags;
  uint16_t Revision;
  char Label[17];
  char Branch[17];
};

struct AppStateRec {
  const char* ToolName;
  const char* ToolTitle;
  const char* const* HelpLines;  // ended by a null entry; may be null
  uint16_t ListMode;
  uint16_t VersionSlots;
  char VcsDir[97];
  char UserName[17];
  uint16_t UserNameGiven;
  uint16_t SameExtension;
  char CurrentFile[97];
  uint16_t ErrorReported;
};
extern AppStateRec AppState;
extern VersionSpec FirstSpec;
extern VersionSpec SecondSpec;

void AppInit(const char* toolName, const char* toolTitle, const char* switchSpec,
             int argc, char** argv, uint16_t listMode,
             const char* const* helpLines, uint16_t versionSlots);
void ShowBanner();
[[noreturn]] void ShowUsage();
[[noreturn]] void AppExit();
