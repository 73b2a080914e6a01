// The argument walker and the common switches (see cln.h).
#include "lib/frame/cln.h"

#include "lib/frame/config.h"
#include "lib/frame/fnexp.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"

// Walks switches and file names out of one sequence of arguments, the configuration file's first
// and then the command line's. CmdInit sets up the walk, NextSwitch runs it for the switches and
// resets it, and CmdNext in file mode can then go over the same arguments for the names. The
// position lives in the global CmdState, so only one walk can be under way at a time.
[[gnu::used]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

CmdStateRec CmdState;

// A switch read from the configuration file, kept here because the reader's
// own text is overwritten by its next call.
static char cfgArg[257];

void CmdReset() {
  CmdState.ArgIndex = 0;
  CmdState.GroupPos = 0;
  CmdState.ExpandIndex = 0;
  CmdState.CfgPhase = CmdState.CfgInUse;
}

void CmdInit(int argc, char** argv, const char* switchSpec, const char* section,
             uint16_t caseSensitive) {
  CmdState.ArgCount = static_cast<uint16_t>(argc < 0 ? 0 : argc > 0xFFFF ? 0xFFFF : argc);
  CmdState.ArgVector = argv;
  CmdState.SwitchSpec = switchSpec;
  CmdState.CaseSensitive = caseSensitive;
  CmdState.CfgInUse = static_cast<uint16_t>(CfgOpen(section));
  CmdReset();
  // The search for i covers the command line alone, so the phase that CmdReset has just set is
  // cleared. The CmdReset at the end sets it again if the file is still in use.
  CmdState.CfgPhase = 0;
  if (CmdState.CfgInUse) {
    char letter;
    const char* text;
    for (;;) {
      uint16_t code = CmdNext(CMD_MODE_SWITCHES, &letter, &text);
      if (code == CMD_END) break;
      if (code == CMD_SWITCH && LowerAscii(letter) == 'i') {
        CfgClose();
        CmdState.CfgInUse = 0;
        break;
      }
    }
  }
  CmdReset();
}

const char* NextArg() {
  if (CmdState.CfgPhase) {
    const char* text = CfgReadSwitch();
    if (text != nullptr) return CopyBounded(cfgArg, text, 256);
    CmdState.CfgPhase = 0;
  }
  // ArgIndex is the argument last given and moves before the read, which skips argv[0]: an
  // ArgCount of 3 yields arguments 1 and 2, then nullptr.
  if (CmdState.ArgCount == 0 || CmdState.ArgIndex >= CmdState.ArgCount - 1) return nullptr;
  ++CmdState.ArgIndex;
  const char* arg = CmdState.ArgVector[CmdState.ArgIndex];
  return arg != nullptr ? arg : "";
}

// Classifies the letter at GroupPos of CurrentArg.
static uint16_t ParseSwitch(const char** value) {
  const char* arg = CmdState.CurrentArg;
  char c = arg[CmdState.GroupPos];
  CmdState.SwitchChar = c;
  *value = nullptr;
  const char* spec = CmdState.SwitchSpec;
  const char* match = nullptr;
  for (const char* p = spec; *p != '\0'; ++p) {
    // The marks in the specification are not letters, so a typed ':' or ';' is a bad switch.
    if (*p == ';' || *p == ':') continue;
    if (*p == c || (!CmdState.CaseSensitive && LowerAscii(*p) == LowerAscii(c))) {
      match = p;
      break;
    }
  }
  uint16_t result;
  if (match == nullptr) {
    result = CMD_BAD_SWITCH;
  } else if (match[1] == ';') {
    *value = arg + CmdState.GroupPos + 1;
    // The value uses up the argument: /bREL1 gives b with REL1, and a bare /b gives an empty
    // string, not nullptr.
    CmdState.GroupPos = 0;
    return CMD_SWITCH;
  } else if (match[1] == ':') {
    // The next argument is taken whole as the value, even when it starts with '-' or '/'.
    CmdState.GroupPos = 0;
    *value = NextArg();
    return *value != nullptr ? CMD_SWITCH : CMD_NO_VALUE;
  } else {
    result = CMD_SWITCH;
  }
  ++CmdState.GroupPos;
  // In /cs position 1 gives c and position 2 gives s; the terminator then sets 0, which makes
  // CmdNext fetch another argument.
  if (arg[CmdState.GroupPos] == '\0') CmdState.GroupPos = 0;
  return result;
}

uint16_t CmdNext(uint16_t mode, char* letter, const char** text) {
  *text = nullptr;
  for (;;) {
    // Holds the index of the next expanded name, 0 when no expansion is under way. With three
    // names, index 0 is returned from the branch below, 1 and 2 from here, and the nullptr for 3
    // ends the expansion.
    if (CmdState.ExpandIndex != 0) {
      const char* name = NextExpandedName(CmdState.ExpandIndex);
      if (name != nullptr) {
        ++CmdState.ExpandIndex;
        *text = name;
        return CMD_FILE;
      }
      CmdState.ExpandIndex = 0;
    }
    if (CmdState.GroupPos == 0) {
      const char* arg = NextArg();
      if (arg == nullptr) return CMD_END;
      CmdState.CurrentArg = arg;
      if (arg[0] == '-' || arg[0] == '/') {
        if (arg[1] == '\0') continue;  // a lone - or / is neither switch nor file
        CmdState.GroupPos = 1;
      } else {
        if (mode == CMD_MODE_SWITCHES) continue;
        ExpandName(arg);
        const char* name = NextExpandedName(0);
        if (name != nullptr) {
          CmdState.ExpandIndex = 1;
          *text = name;
        } else {
          *text = arg;
        }
        return CMD_FILE;
      }
    }
    // Take the switch argument in hand apart; in file mode use it up.
    const char* value;
    // Switches are parsed in file mode too, so that a ':' switch takes its value along; otherwise
    // that value would come back as a file name.
    uint16_t code = ParseSwitch(&value);
    if (mode == CMD_MODE_SWITCHES) {
      *letter = CmdState.SwitchChar;
      *text = value;
      return code;
    }
  }
}

// Reading stops at the first character that is not a digit, so "12x" gives 12, and larger values
// wrap: "70000" gives 4464.
uint16_t ReadRevision(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  uint32_t value = 0;  // unsigned arithmetic: wraps, never overflows
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  if (negative) value = 0u - value;
  return static_cast<uint16_t>(value & 0xFFFFu);
}

// The version slot a version switch fills, or nullptr when none is left.
static VersionSpec* FreeSlot() {
  // A slot counts as taken once its Flags are set, so with two slots the first version switch
  // fills FirstSpec and the next one SecondSpec.
  if (AppState.VersionSlots >= 1 && FirstSpec.Flags == 0) return &FirstSpec;
  if (AppState.VersionSlots == 2 && SecondSpec.Flags == 0) return &SecondSpec;
  return nullptr;
}

int NextSwitch(char* letter, const char** value) {
  for (;;) {
    char typed = 0;
    const char* text = nullptr;
    uint16_t code = CmdNext(CMD_MODE_SWITCHES, &typed, &text);
    if (code == CMD_END) {
      CmdReset();
      return 0;
    }
    // A switch whose value is missing ends here as well, with the same error as an unknown letter.
    if (code != CMD_SWITCH) FatalError(102, static_cast<unsigned char>(typed));
    VersionSpec* slot = FreeSlot();
    char c = LowerAscii(typed);
    switch (c) {
      case '?':
        ShowUsage();
      case 'b':
        if (slot == nullptr) FatalError(110);
        CopyBounded(slot->Branch, text, 16);
        slot->Flags |= VS_BY_BRANCH;
        break;
      case 'd':
        CopyBounded(AppState.VcsDir, text, 96);
        break;
      // Nothing is left to do, since CmdInit has already acted on it.
      case 'i':
        break;
      case 'n':
        CopyBounded(AppState.UserName, text, 16);
        AppState.UserNameGiven = 1;
        break;
      case 'r':
        if (slot == nullptr) FatalError(110);
        slot->Revision = ReadRevision(text);
        slot->Flags |= VS_BY_REVISION;
        break;
      case 't':
        AppState.SameExtension = 1;
        break;
      case 'v':
        if (slot == nullptr) FatalError(110);
        CopyBounded(slot->Label, text, 16);
        slot->Flags |= VS_BY_LABEL;
        break;
      default:
        *letter = c;
        *value = text;
        return 1;
    }
  }
}

// Looks only at the first character of each argument after argv[0], so an empty argument counts as
// a name and a lone '-' does not.
bool CommandNamesFiles(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] != '-' && argv[i][0] != '/') return true;
  }
  return false;
}

bool ReadDecimal(const char* text, uint32_t max, uint32_t* out) {
  if (!text || !*text) return false;
  uint64_t n = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + uint64_t(*p - '0');
    // Checked after each digit, so n never exceeds 32 bits before the next multiplication and
    // cannot overflow its 64 bits. On failure *out is left untouched.
    if (n > max) return false;
  }
  *out = uint32_t(n);
  return true;
}
