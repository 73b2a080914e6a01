// The error table, message expansion, numbered messages and the break handler.
//
// A message's substituted values (file names, labels) are copied as they
// stand: only the table's own text is ever treated as a format, so a '%' in a
// file name prints unchanged and consumes nothing.
#include "lib/frame/except.h"

#include <csignal>
#include <cstdio>

#include "lib/dos/doscon.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"

[[gnu::used]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

MessageArgsRec MessageArgs;
volatile uint16_t BreakFlag;

const ErrorRow ErrorTable[ERROR_TABLE_SIZE] = {
    {100, "Cannot open file $f"},
    {101, "Version $v not found for $f"},
    {102, "Switch '%c' invalid"},
    {104, "Version $v already exists for $f"},
    {105, "Cannot create source file $f"},
    {106, "Cannot open list file $f"},
    {107, "Branch $b already exists"},
    {108, "Cannot find revision $r"},
    {109, "Cannot find branch $b"},
    {110, "Too many versions have been specified"},
    {111, "Only one of /l, /m, /s & /u can be specified"},
    {112, "One of /l, /m, /s or /u must be specified"},
    {113, "Only one of /a, /c, & /x can be specified"},
    {114, "One of /a, /c or /x must be specified"},
    {115, "A user name must be specified"},
    {116, "A version label must be specified"},
    {117, "A new branch name must be specified"},
    {118, "A version must be specified"},
    {200, "Source file $f is too large"},
    {201, "Version $v from $f is too big"},
    {202, "Out of memory"},
    {300, "Aborted by user"},
    {600, "Calculated chain idx is invalid"},
    {700, "Cannot rename $s to $t"},
    {701, "Cannot rename $d to $s"},
    {702, "Cannot write to $f"},
    {703, "Cannot write to output"},
    {800, "Cannot open Vorland file $s"},
    {801, "$s is not a Vorland file"},
    {802, "$s is not compatible with this version"},
    {803, "$s is corrupt"},
    {804, "Read error on $s"},
    {805, "Cannot seek within $s"},
    {807, "No versions found in $s"},
    {811, "Node does not have a parent"},
    {812, "$f is not locked"},
    {813, "$f is locked by $n"},
    {814, "$f is already locked by $n"},
    {815, "You have already locked $f"},
    {816, "File size is inconsistent"},
    {900, "Cannot create version control file $d"},
    {901, "Cannot write to version control file $d"},
    {902, "Cannot seek within $d"},
};

enum { kMessageMax = 255 };  // characters of an expanded message

// Appends text to out (length *len, at most kMessageMax characters).
static void Append(char* out, size_t* len, const char* text) {
  for (; *text != '\0' && *len < kMessageMax; ++text) out[(*len)++] = *text;
}

// Value that the placeholder letter stands for, or "" for an unknown letter.
static const char* PlaceholderValue(char letter, char* number) {
  switch (letter) {
    case 'b': return MessageArgs.Branch;
    case 'd': return MessageArgs.WorkPath;
    case 'f': return AppState.CurrentFile;
    case 'n': return MessageArgs.User;
    case 'r':
      std::snprintf(number, 8, "%u", static_cast<unsigned>(MessageArgs.Revision));
      return number;
    case 's': return MessageArgs.VcfPath;
    case 't': return MessageArgs.TempPath;
    case 'v': return MessageArgs.Label;
    default: return "";
  }
}

// Expands text into out (kMessageMax + 1 bytes). With formatting on, the
// template's own "%c" becomes ch and "%%" one '%'; values are never scanned.
static void ExpandInto(char* out, const char* text, bool formatting, int ch) {
  size_t len = 0;
  char number[8];
  for (const char* p = text; *p != '\0' && len < kMessageMax; ++p) {
    if (*p == '$') {
      if (p[1] == '\0') break;
      ++p;
      Append(out, &len, PlaceholderValue(*p, number));
    } else if (formatting && *p == '%' && p[1] == 'c') {
      ++p;
      if (ch != 0) out[len++] = static_cast<char>(ch);
    } else if (formatting && *p == '%' && p[1] == '%') {
      ++p;
      out[len++] = '%';
    } else {
      out[len++] = *p;
    }
  }
  out[len] = '\0';
}

const char* ExpandMessage(const char* text) {
  static char result[kMessageMax + 1];
  ExpandInto(result, text, false, 0);
  return result;
}

const char* ErrorTemplate(ErrorCode code) {
  for (const ErrorRow& row : ErrorTable) {
    if (row.Code == code) return row.Text;
  }
  return nullptr;
}

const char* ErrorText(ErrorCode code) {
  const char* text = ErrorTemplate(code);
  return text == nullptr ? nullptr : ExpandMessage(text);
}

// Writes "%04d: ", the expanded text (or the not-found text) and a line end.
static void PrintMessage(ErrorCode code, int ch) {
  char text[kMessageMax + 1];
  const char* templ = ErrorTemplate(code);
  if (templ != nullptr) {
    ExpandInto(text, templ, true, ch);
  } else {
    CopyBounded(text, "(Error text not found)", kMessageMax);
  }
  std::fflush(stdout);  // keep reports and messages in order on a console
  std::fprintf(stderr, "%04d: ", static_cast<int>(code));
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void FatalError(ErrorCode code, int ch) {
  PrintMessage(code, ch);
  DosExit(2);
}

void ReportError(ErrorCode code, int ch) {
  AppState.ErrorReported = 1;
  PrintMessage(code, ch);
}

// The break handler runs in signal context: it touches only BreakFlag and its
// counter and re-arms itself.
static volatile sig_atomic_t breakCount;

static void BreakHandler(int) {
  DosSetBreakHandler(SIG_IGN);  // a break during the handler is dropped
  BreakFlag = 3;
  breakCount = breakCount + 1;
  if (breakCount < 5) {
    DosSetBreakHandler(BreakHandler);
  } else {
    DosSetBreakHandler(SIG_DFL);  // the next break ends the process
  }
}

void InstallBreakHandler() {
  breakCount = 0;
  DosSetBreakHandler(BreakHandler);
}
