// Numbered messages, error codes and the break flag.
//
// Every operation of the utilities returns an ErrorCode: 0 for success, else
// the number of a message of the error table. Before returning a code whose
// text names a value, a module stores that value in MessageArgs.
// Messages are printed on standard error as "%04d: " and the expanded text.
// The placeholders are $b Branch, $d WorkPath, $f AppState.CurrentFile,
// $n User, $r Revision (decimal), $s VcfPath, $t TempPath, $v Label; a '$'
// followed by any other character gives nothing.
#pragma once
#include <cstdint>

typedef uint16_t ErrorCode;

struct MessageArgsRec {
  char Label[17];      // $v
  char Branch[17];     // $b
  char User[17];       // $n
  uint16_t Revision;   // $r
  char VcfPath[97];    // $s
  char TempPath[97];   // $t
  char WorkPath[97];   // $d
};
extern MessageArgsRec MessageArgs;

// Set to 3 by the break handler, never cleared.
extern volatile uint16_t BreakFlag;

// One row of the error table.
struct ErrorRow {
  ErrorCode Code;
  const char* Text;
};
enum { ERROR_TABLE_SIZE = 43 };
extern const ErrorRow ErrorTable[ERROR_TABLE_SIZE];

// Unexpanded text of code, or nullptr when the table has no such code.
const char* ErrorTemplate(ErrorCode code);
// Expanded text of code, or nullptr when the table has no such code.
const char* ErrorText(ErrorCode code);
// Replaces $b $d $f $n $r $s $t $v; the result (at most 255 characters) lives
// in one 256-byte buffer that the next call overwrites.
const char* ExpandMessage(const char* text);

// Prints the numbered message (ch is the switch letter for 102) and ends the
// run with exit code 2. A code the table lacks prints "(Error text not found)".
[[noreturn]] void FatalError(ErrorCode code, int ch = 0);
// Prints the numbered message and sets AppState.ErrorReported.
void ReportError(ErrorCode code, int ch = 0);

// Resets the break counter and installs the break handler: each break sets
// BreakFlag; after the fifth the system's default action is restored, so a
// sixth break ends the process.
void InstallBreakHandler();
