// VLVCS.CFG reader: a character-at-a-time state machine (see config.h).
//
// States: 0 between switches, 1 inside a switch, 2 in a comment, 3 inside
// double quotes, 4 after a backslash inside quotes. The file is a DOS text
// stream, so CR LF line ends arrive as line feeds.
#include "lib/frame/config.h"

#include "lib/dos/dosfile.h"
#include "lib/frame/string.h"

[[gnu::used]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

enum { kSectionMax = 8, kWordMax = 8, kSwitchMax = 256 };

struct CfgReaderRec {
  DosFile* CfgStream;
  char Section[kSectionMax + 1];
  char Word[kWordMax + 1];
  uint16_t WordLen;
  uint16_t ScanState;
  char SwitchText[kSwitchMax + 1];
  bool AtEnd;  // the end of the file has been reached
};
static CfgReaderRec Cfg;

int CfgOpen(const char* section) {
  CopyBounded(Cfg.Section, section, kSectionMax);
  Cfg.CfgStream = DosOpen("VLVCS.CFG", DOS_OPEN_READ, true);
  if (Cfg.CfgStream == nullptr) return 0;
  Cfg.Word[0] = '\0';
  Cfg.WordLen = 0;
  Cfg.ScanState = 0;
  Cfg.AtEnd = false;
  return 1;
}

void CfgClose() {
  if (Cfg.CfgStream != nullptr) {
    DosClose(Cfg.CfgStream);
    Cfg.CfgStream = nullptr;
  }
}

static void EmptyWord() {
  Cfg.WordLen = 0;
  Cfg.Word[0] = '\0';
}

static bool SwitchApplies() {
  return Cfg.WordLen == 0 || CompareNoCase(Cfg.Word, Cfg.Section) == 0;
}

const char* CfgReadSwitch() {
  if (Cfg.CfgStream == nullptr || Cfg.AtEnd) return nullptr;
  size_t len = 0;
  for (;;) {
    int c = DosGetc(Cfg.CfgStream);
    if (c < 0) {
      Cfg.AtEnd = true;
      if (len > 0) {
        Cfg.SwitchText[len] = '\0';
        Cfg.ScanState = 0;
        if (SwitchApplies()) return Cfg.SwitchText;
      }
      return nullptr;
    }
    bool lineEnd = (c == '\n' || c == '\f');
    bool ends = false;  // c ends the switch being read
    switch (Cfg.ScanState) {
      case 0:
        if (c == '#') {
          Cfg.ScanState = 2;
        } else if (c == '-' || c == '/') {
          Cfg.SwitchText[0] = static_cast<char>(c);
          len = 1;
          Cfg.ScanState = 1;
        } else if (lineEnd) {
          EmptyWord();
        } else if (c > ' ' && c < 127 && c != ':') {
          if (Cfg.WordLen < kWordMax) {
            Cfg.Word[Cfg.WordLen++] = static_cast<char>(c);
            Cfg.Word[Cfg.WordLen] = '\0';
          }
        }
        break;
      case 1:
        if (c == ' ' || c == '\t' || lineEnd) {
          ends = true;
        } else if (c == '"') {
          Cfg.ScanState = 3;
        } else if (len < kSwitchMax) {
          Cfg.SwitchText[len++] = static_cast<char>(c);
        }
        break;
      case 2:
        if (c == '\n') {
          Cfg.ScanState = 0;
          EmptyWord();
        }
        break;
      case 3:
        if (c == '\\') {
          Cfg.ScanState = 4;
        } else if (c == '"') {
          Cfg.ScanState = 1;
        } else if (lineEnd) {
          ends = true;
        } else if (len < kSwitchMax) {
          Cfg.SwitchText[len++] = static_cast<char>(c);
        }
        break;
      default:  // 4: after a backslash inside quotes
        if (lineEnd) {
          ends = true;
        } else {
          // \" and \\ stand for a quote and a backslash; before any other
          // character the backslash stays, so a quoted DOS path such as
          // "C:\MY DIR" keeps its backslashes.
          if (c != '"' && c != '\\' && len < kSwitchMax) Cfg.SwitchText[len++] = '\\';
          if (len < kSwitchMax) Cfg.SwitchText[len++] = static_cast<char>(c);
          Cfg.ScanState = 3;
        }
        break;
    }
    if (ends) {
      Cfg.SwitchText[len] = '\0';
      Cfg.ScanState = 0;
      bool applies = SwitchApplies();
      if (lineEnd) EmptyWord();
      if (applies) return Cfg.SwitchText;
      len = 0;
    }
  }
}
