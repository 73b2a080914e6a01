// The argument walker: switches from VLVCS.CFG and the command line, file
// arguments with their wild-card expansion, and the common switches.
//
// Switch grammar: an argument starting with '-' or '/' holds switch letters.
// The switch specification lists the letters a utility accepts; a letter
// followed by ';' takes the rest of its argument as its value (/bREL1), one
// followed by ':' takes the next argument, any other is a plain switch (so
// /cs is c and s). The switches of the configuration file come first, then
// the command line's; /i on the command line turns the file off.
#pragma once
#include <cstdint>

// Results of CmdNext.
enum : uint16_t {
  CMD_END = 0,        // no more arguments
  CMD_SWITCH = 1,     // a switch the utility accepts, with its value or none
  CMD_FILE = 2,       // a file name
  CMD_BAD_SWITCH = 3, // a letter the switch list lacks
  CMD_NO_VALUE = 4,   // a ':' switch with no argument left for its value
};
enum : uint16_t { CMD_MODE_SWITCHES = 1, CMD_MODE_FILES = 2 };

struct CmdStateRec {
  uint16_t ArgCount;
  char** ArgVector;
  const char* SwitchSpec;
  uint16_t CaseSensitive;
  uint16_t ArgIndex;
  uint16_t GroupPos;
  uint16_t ExpandIndex;
  const char* CurrentArg;
  uint16_t CfgInUse;
  uint16_t CfgPhase;
  char SwitchChar;  // the switch letter just taken, as typed
};
extern CmdStateRec CmdState;

// Stores the arguments (argv[0] is the program's own name) and the
// specification, opens VLVCS.CFG for section and applies /i. Called once by
// AppInit (caseSensitive 0).
void CmdInit(int argc, char** argv, const char* switchSpec, const char* section,
             uint16_t caseSensitive);
// Starts the walk again with the configuration file (if still in use) and
// the first argument.
void CmdReset();
// One step of the walk in mode CMD_MODE_SWITCHES or CMD_MODE_FILES. For
// CMD_SWITCH *letter is the letter as typed and *text its value (nullptr
// when none); for CMD_FILE *text is the name; for CMD_BAD_SWITCH and
// CMD_NO_VALUE *letter is the letter as typed. Texts stay valid until the
// next call.
uint16_t CmdNext(uint16_t mode, char* letter, const char** text);
// The next raw argument: from the configuration file while it gives
// switches, then from the command line; nullptr at the end.
const char* NextArg();

// The utility's switch loop: returns 1 with the letter in lower case and its
// value (nullptr when none) for each switch the utility handles itself, and
// 0 when all switches have been read (the walk is then reset for NextFile).
// The framework acts on ? (usage), b, r and v (the version slots FirstSpec
// and SecondSpec; 110 when no slot is left), d (VcsDir), i, n (UserName) and
// t (SameExtension). A letter the switch list lacks ends the run with 102.
int NextSwitch(char* letter, const char** value);

// Decimal reading of a /r value: blanks and tabs, one optional sign, digits;
// the low 16 bits of the result ("-1" gives 65535, "abc" 0).
uint16_t ReadRevision(const char* text);

// The command line names files (or lists): an argument that is not a
// switch. Configuration files hold switches only, so the command line
// alone tells whether a tool works on named files or on a whole directory.
bool CommandNamesFiles(int argc, char** argv);

// A switch value of decimal digits alone, at most max; false for anything
// else (empty, a sign, blanks, too large).
bool ReadDecimal(const char* text, uint32_t max, uint32_t* out);
