// The framework's state for one run of a utility, start-up, usage and exit.
//
// A utility's entry point calls AppInit once, then NextSwitch (cln.h) until it
// returns 0, then NextFile (list.h) until it returns 0, working on
// AppState.CurrentFile after each; per-file failures go to ReportError, and
// the run ends with AppExit (exit code 1 when an error was reported, else 0).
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
  uint8_t Flags;      // 0: the newest version
  uint16_t Revision;
  char Label[17];
  char Branch[17];
};

// ListMode flags (see list.h).
enum : uint16_t {
  LM_DEFAULT_LIST = 0x01,  // no file named: read VLVCS.LST as plain text
  LM_FROM_VCS = 0x02,      // read every list from version control
  LM_LIST_NAME = 0x04,     // no file named, no list: deliver "VLVCS.LST" once
};

struct AppStateRec {
  const char* ToolName;
  const char* ToolTitle;
  const char* const* HelpLines;  // ended by a null entry; may be null
  uint16_t ListMode;
  uint16_t VersionSlots;
  char VcsDir[97];               // initially "VLVCS"; set by /d
  char UserName[17];             // from VLUSERNAME; set by /n
  uint16_t UserNameGiven;
  uint16_t SameExtension;        // set by /t
  char CurrentFile[97];          // $f of messages
  uint16_t ErrorReported;
};
extern AppStateRec AppState;
extern VersionSpec FirstSpec;
extern VersionSpec SecondSpec;

// Stores the tool's parameters, clears both version slots, takes VLUSERNAME,
// installs the break handler and starts the argument walker (which opens
// VLVCS.CFG unless the command line holds /i). Prints nothing.
void AppInit(const char* toolName, const char* toolTitle, const char* switchSpec,
             int argc, char** argv, uint16_t listMode,
             const char* const* helpLines, uint16_t versionSlots);
// Banner on standard error: "\nVorland: TOOL - TITLE, Ver 1.1\n\n".
void ShowBanner();
// Banner and usage text on standard error, then exit code 0.
[[noreturn]] void ShowUsage();
// Closes the configuration file and exits with 1 if an error was reported,
// else 0.
[[noreturn]] void AppExit();

#include "lib/frame/cln.h"
#include "lib/frame/list.h"
