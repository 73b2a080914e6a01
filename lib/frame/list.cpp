// The file walk and the list reader (see list.h).
#include "lib/frame/list.h"

#include "lib/dos/dosfile.h"
#include "lib/frame/cln.h"
#include "lib/frame/string.h"

#if VL_FRAME_HAVE_STORE
#include "lib/store/getapi.h"
#include "lib/store/vcf.h"
#endif

// Hands out source file names one at a time by merging two sources: command-line arguments and the
// names inside list files. NextFile pulls arguments from CmdNext; an @name argument, or the
// default list, goes through StartList to ListOpen, and later calls drain ListNext until it gives
// nullptr. Then the list is closed and the walk returns to the arguments. Position is kept in the
// statics Walk and List, so one list is open at a time, and AppState.CurrentFile carries both the
// list name in and each file name out.
[[gnu::used]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

enum { kNameMax = 96 };

struct FileWalkRec {
  // Set by the first file argument or by the default list, so VLVCS.LST is tried at most once and
  // only when no file was named.
  uint16_t FileSeen;
  uint16_t ListActive;
  uint16_t Ended;  // a list could not be opened: nothing more is delivered
};
static FileWalkRec Walk;

struct ListReaderRec {
  uint16_t FromVcs;
  uint16_t TokenState;  // 1 between or inside names, 2 inside a comment
  uint16_t FirstGiven;
  char ListName[kNameMax + 1];
  char Token[kNameMax + 1];
  uint16_t TokenLen;
  char Name[kNameMax + 1];  // the name handed out
  DosFile* Stream;          // plain list
#if VL_FRAME_HAVE_STORE
  VersionLines* Version;    // list from version control
#endif
  const char* Line;         // decoded line in hand, not NUL-terminated
  uint16_t LineLen;
  uint16_t LinePos;
  bool AtEnd;
};
static ListReaderRec List;

// Overwrites the stream and version pointers without releasing them, so an open list must go
// through ListClose first.
ErrorCode ListOpen(const char* vcsDir, const char* name, uint16_t fromVcs,
                   VersionSpec* spec) {
  List.FromVcs = fromVcs;
  List.TokenState = 1;
  List.FirstGiven = 0;
  List.TokenLen = 0;
  List.Stream = nullptr;
  List.Line = nullptr;
  List.LineLen = 0;
  List.LinePos = 0;
  List.AtEnd = false;
  CopyBounded(List.ListName, name, kNameMax);
  if (fromVcs) {
#if VL_FRAME_HAVE_STORE
    // Stored in MessageArgs so that an error text with $s can name the file.
    CopyBounded(MessageArgs.VcfPath, VcfPathFor(vcsDir, List.ListName), 96);
    List.Version = nullptr;
    uint32_t lStamp = 0;
    ErrorCode err = RetrieveVersion(&List.Version, MessageArgs.VcfPath, spec, 1, &lStamp);
    if (err != 0) {
      List.Version = nullptr;
      return err;
    }
    return 0;
#else
    (void)vcsDir;
    (void)spec;
    return 800;
#endif
  }
  List.Stream = DosOpen(List.ListName, DOS_OPEN_READ, true);
  return List.Stream != nullptr ? 0 : 106;
}

// Next character of the list, or -1 at the end of its input.
static int ListGetc() {
  if (List.AtEnd) return -1;
  if (!List.FromVcs) {
    int c = List.Stream != nullptr ? DosGetc(List.Stream) : -1;
    if (c < 0) List.AtEnd = true;
    return c;
  }
#if VL_FRAME_HAVE_STORE
  // LinePos and LineLen both start at 0, so the first call fetches a line. An empty line counts as
  // the end of the list.
  while (List.LinePos >= List.LineLen) {
    const char* text = nullptr;
    uint16_t len = 0;
    ErrorCode err = List.Version != nullptr ? NextVersionLine(List.Version, &text, &len) : 0;
    if (err != 0) ReportError(err);  // a failure is never a quiet end
    if (err != 0 || len == 0 || text == nullptr) {
      List.AtEnd = true;
      return -1;
    }
    List.Line = text;
    List.LineLen = len;
    List.LinePos = 0;
  }
  // The cast keeps a byte such as 0xFF at 255 instead of -1, which would read as the end.
  return static_cast<unsigned char>(List.Line[List.LinePos++]);
#else
  List.AtEnd = true;
  return -1;
#endif
}

const char* ListNext(uint16_t* caret) {
  if (!List.FirstGiven) {
    List.FirstGiven = 1;
    if (caret != nullptr) *caret = 0;
    return CopyBounded(List.Name, List.ListName, kNameMax);
  }
  for (;;) {
    int c = ListGetc();
    bool nameEnds = false;
    if (c < 0) {
      if (List.TokenLen == 0) return nullptr;
      nameEnds = true;
    } else if (List.TokenState == 1) {
      if (c == '#') {
        // The state changes before the name is returned, so the next call resumes inside the
        // comment. For "^a.c#old" this call gives "a.c" with caret 1, and the next one skips
        // "old".
        List.TokenState = 2;
        nameEnds = true;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
        nameEnds = true;
      } else if (List.TokenLen < kNameMax) {
        // A leading '^' takes one of the 96 places, leaving 95 for the name.
        List.Token[List.TokenLen++] = static_cast<char>(c);
      }
    } else if (c == '\n') {
      List.TokenState = 1;
    }
    if (nameEnds && List.TokenLen > 0) {
      List.Token[List.TokenLen] = '\0';
      List.TokenLen = 0;
      bool marked = List.Token[0] == '^';
      CopyBounded(List.Name, List.Token + (marked ? 1 : 0), kNameMax);
      // ListName is a private copy because CurrentFile is overwritten by each name delivered.
      if (CompareNoCase(List.Name, List.ListName) == 0) continue;
      if (caret != nullptr) *caret = marked ? 1 : 0;
      return List.Name;
    }
  }
}

void ListClose() {
#if VL_FRAME_HAVE_STORE
  if (List.Version != nullptr) {
    ReleaseVersion(List.Version);
    List.Version = nullptr;
  }
#endif
  if (List.Stream != nullptr) {
    DosClose(List.Stream);
    List.Stream = nullptr;
  }
}

// Opens the list now in CurrentFile and makes it the source of names;
// false (after reporting) when it cannot be opened.
static bool StartList(uint16_t fromVcs) {
  ErrorCode err = ListOpen(AppState.VcsDir, AppState.CurrentFile, fromVcs, &FirstSpec);
  if (err != 0) {
    ListClose();
    ReportError(err);
    Walk.Ended = 1;
    return false;
  }
  Walk.ListActive = 1;
  return true;
}

int NextFile(uint16_t* caret) {
  if (caret != nullptr) *caret = 0;
  if (BreakFlag) FatalError(300);
  if (Walk.Ended) return 0;
  uint16_t fromVcs = (AppState.ListMode & LM_FROM_VCS) ? 1 : 0;
  for (;;) {
    if (Walk.ListActive) {
      const char* name = ListNext(caret);
      if (name != nullptr) {
        CopyBounded(AppState.CurrentFile, name, kNameMax);
        return 1;
      }
      ListClose();
      // Falls through to the next argument within the same call, so an exhausted list doesn't end
      // the walk.
      Walk.ListActive = 0;
    }
    char letter;
    const char* text;
    uint16_t code = CmdNext(CMD_MODE_FILES, &letter, &text);
    if (code == CMD_FILE) {
      Walk.FileSeen = 1;
      if (text[0] != '@') {
        CopyBounded(AppState.CurrentFile, text, kNameMax);
        return 1;
      }
      CopyBounded(AppState.CurrentFile, text + 1, kNameMax);
      if (!StartList(fromVcs)) return 0;
      continue;
    }
    // The end of the arguments.
    if (Walk.FileSeen) return 0;
    Walk.FileSeen = 1;
    CopyBounded(AppState.CurrentFile, "VLVCS.LST", kNameMax);
    if (AppState.ListMode & (LM_DEFAULT_LIST | LM_FROM_VCS)) {
      if (!StartList(fromVcs)) return 0;
      continue;
    }
    // Without a list flag VLVCS.LST isn't opened; LM_LIST_NAME delivers its name once as an
    // ordinary file.
    return (AppState.ListMode & LM_LIST_NAME) ? 1 : 0;
  }
}
