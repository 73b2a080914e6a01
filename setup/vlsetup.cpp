// VLSETUP's main flow. See vlsetup.h.
#include "setup/vlsetup.h"

#include <cstdio>
#include <cstring>

#include "lib/dos/doskeys.h"
#include "lib/dos/dosdir.h"
#include "lib/dos/dosvideo.h"
#include "setup/autoexec.h"
#include "setup/criterr.h"

// Runs an installation dialog as a state machine: runSetup opens the window, collects four
// answers, has both paths checked and the whole confirmed, then copies the files and deals with
// AUTOEXEC.BAT. The answers and the accepted destination sit in file-level variables that later
// steps read, so validateDestination must have succeeded before copyOneFile runs, and runSetup
// must have created mainWindow and editor first. A failed step returns false, which either repeats
// a question or leads to the Aborted state.
[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

FramedWindow* mainWindow = nullptr;

const InstallFile installFiles[10] = {
    {"VLMGR.EXE", 1},   {"VLFETCH.EXE", 1}, {"VLWHO.EXE", 1},   {"VLHIST.EXE", 1},
    {"VLSTORE.EXE", 1}, {"VLCHECK.EXE", 1}, {"VLDEL.EXE", 1},   {"VLDIFF.EXE", 1},
    {"VLLABEL.EXE", 1}, {"VLSHOW.EXE", 1},
};

namespace {

const unsigned kRequiredKb = 300;
// Left, top, right, bottom: columns 3 to 76 and rows 15 to 21 of the screen, so row 3 inside the
// box is screen row 18.
const Rect kBox = {3, 15, 76, 21};
const int kStatusRow = 12;
const char kEscText[] = "Press <ESC> to cancel installation";
const char kUserVariable[] = "VLUSERNAME";
const int kBoxTextWidth = 70;  // box columns 3 to 72, inside the frame

char sourcePath[98];
char destinationPath[98];
// Heap copy owned by this file, null until validateDestination makes one. Files are copied to this
// path, while the messages and the PATH change use destinationPath.
char* acceptedDestination = nullptr;
char userName[18];
char answer[2];
AutoexecEditor* editor = nullptr;

void dropAcceptedDestination() {
  delete[] acceptedDestination;
  acceptedDestination = nullptr;
}

// Only ASCII letters are folded. The loop stops at the shorter string's end, so "Bob" against
// "BOBBY" fails in the last comparison, where '\0' meets 'B'. Neither argument may be null.
bool asciiEqualNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? char(*a - 0x20) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? char(*b - 0x20) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// Writes a message into a box at row 2, column 3. A text too long for the
// row (a long path) goes on in row 3 from column 3, cut after two rows.
void putBoxText(TextWindow& box, const char* text) {
  char piece[kBoxTextWidth + 1];
  size_t n = strlen(text);
  // A text of 100 characters puts 70 in row 2 and 30 in row 3; one of 150 loses its last 10.
  for (int row = 2; row <= 3 && n > 0; ++row) {
    size_t take = n < size_t(kBoxTextWidth) ? n : size_t(kBoxTextWidth);
    memcpy(piece, text, take);
    piece[take] = '\0';
    box.putText(row, 3, piece);
    text += take;
    n -= take;
  }
}

}  // namespace

void showError(const char* text) {
  // After an abort request no box opens and no key is awaited; callers still return false, and
  // runSetup then tests the same flag.
  if (abortRequested) return;
  {
    FramedWindow box(kBox, 0x47, "ERROR", true);
    putBoxText(box, text);
    box.putText(4, 3, "Press any key to continue");
    int code = DosKeysRead();
    // Extended keys arrive as a 0x00 or 0xE0 prefix and a second code. Reading both keeps the
    // second from being taken as input by the next field.
    if (code == 0x00 || code == 0xE0) DosKeysRead();
  }
  mainWindow->repaintArea(kBox);
}

bool confirm(const char* question, const char* initialAnswer) {
  char reply[2] = "";
  {
    FramedWindow box(kBox, 0x47, "CONFIRMATION", true);
    int length = static_cast<int>(strlen(question));
    box.putText(3, 3, question);
    box.putText(3, 3 + length, " [Y]es/[N]o:");
    // The field takes screen columns, unlike putText: box left 3, text offset 3, the question, the
    // 12-character prompt and one blank. The 26 characters of "Are these details Correct?" give
    // column 45. A question over 56 characters would push the cell onto the box's right frame at
    // column 76.
    int16_t column = static_cast<int16_t>(3 + 3 + length + 12 + 1);
    Rect cell = {column, 18, column, 18};
    InputField field(cell, 0x74, initialAnswer, true, "YN", true);
    // Esc starts the edit again; only a keyboard that has gone away ends it
    // (as No).
    while (!field.edit(reply) && !DosKeysEnded()) {
    }
  }
  mainWindow->repaintArea(kBox);
  return reply[0] == 'Y';
}

bool validateSource(const char* path) {
  // 0 means nothing is there, 1 a directory, and other values something that is not a directory.
  int kind = DosPathKind(path);
  if (kind == 0) {
    showError("Directory does not exist");
    return false;
  }
  if (kind != 1) {
    showError("Pathname is not a directory");
    return false;
  }
  return fileExistsIn(path, installFiles[0].name);
}

bool validateDestination(const char* path) {
  // The destination can be asked again after a No at the confirmation, so an earlier copy is freed
  // before the pointer is overwritten.
  dropAcceptedDestination();
  size_t n = strlen(path);
  acceptedDestination = new char[n + 1];
  memcpy(acceptedDestination, path, n + 1);

  // Indexed directly by checkDestination's result, so the order must match the values of its
  // codes, and a new code needs an entry here.
  static const char* const kCheckMessages[] = {
      nullptr,
      "Drive letter must be specified",
      "A full pathname must be specified",
      "Drive letter is invalid",
      "Directory name is invalid",
      "Insufficient disk space",
  };
  int result = checkDestination(kRequiredKb, acceptedDestination);
  if (result != kPathOk) {
    showError(kCheckMessages[result]);
    dropAcceptedDestination();
    return false;
  }
  int kind = DosPathKind(acceptedDestination);
  if (kind == 0) {
    if (!confirm("Directory does not exist, do you wish to create it?", "")) {
      dropAcceptedDestination();
      return false;
    }
    // This happens while answers are still being collected, so the directory already exists if the
    // user cancels at a later question.
    result = createDirectories(acceptedDestination);
    if (result == kPathOk) return true;
    showError(result == kBadDirectoryName ? "Pathname is invalid" : "Can't create directory");
    dropAcceptedDestination();
    return false;
  }
  if (kind != 1) {
    showError("Pathname is not a directory");
    dropAcceptedDestination();
    return false;
  }
  return true;
}

bool copyOneFile(const InstallFile& file) {
  // An entry with replace at zero keeps a file already present and counts as success. The ten
  // entries above all carry 1.
  if (!file.replace && fileExistsIn(acceptedDestination, file.name)) return true;
  char status[40];
  snprintf(status, sizeof status, "Copying %s", file.name);
  mainWindow->putText(kStatusRow, 3, status);
  int result = copyFile(sourcePath, file.name, acceptedDestination);
  if (result == kPathOk) {
    // Only success clears the status. After a failure "Installation Aborted", 20 characters,
    // overwrites it, which covers the longest status here, "Copying VLFETCH.EXE" with 19.
    mainWindow->blank(kStatusRow, 3, static_cast<int>(strlen(status)));
    return true;
  }
  char path[kPathBuffer];
  // The extra 20 bytes hold the wording around the path; the longest prefix, "Can't create ",
  // takes 13.
  char text[kPathBuffer + 20];
  switch (result) {
    case kNoSpace:
      snprintf(text, sizeof text, "Out of disk space");
      break;
    case kCantOpenSource:
      joinPath(path, sourcePath, file.name);
      snprintf(text, sizeof text, "Can't open %s", path);
      break;
    case kCantCreateTarget:
      joinPath(path, destinationPath, file.name);
      snprintf(text, sizeof text, "Can't create %s", path);
      break;
    default:  // kCantReadSource
      joinPath(path, sourcePath, file.name);
      snprintf(text, sizeof text, "Can't read %s", path);
      break;
  }
  showError(text);
  return false;
}

bool copyAllFiles() {
  // Stops at the first failure; files copied before it stay in place.
  for (const InstallFile& file : installFiles)
    if (!copyOneFile(file)) return false;
  return true;
}

bool finishInstallation() {
  bool pathNeeded = !editor->pathContains(destinationPath);
  std::unique_ptr<char[]> current = editor->getVariable(kUserVariable);
  // A variable that is not set gives null, which must be tested before the comparison. A name
  // differing only in case needs no change.
  bool userNeeded = current == nullptr || !asciiEqualNoCase(current.get(), userName);
  if (!pathNeeded && !userNeeded) {
    mainWindow->putText(kStatusRow, 3, "Installation complete");
    return true;
  }
  if (answer[0] == 'Y') {
    static const char kEditing[] = "Editing AUTOEXEC.BAT";
    mainWindow->putText(kStatusRow, 3, kEditing);
    if (pathNeeded) editor->addToPath(destinationPath);
    if (userNeeded) editor->setVariable(kUserVariable, userName);
    // Null means success. Any other text is shown and ends the run as Aborted, although the
    // program files are already copied.
    const char* message = editor->commitMessage();
    if (message != nullptr) showError(message);
    mainWindow->blank(kStatusRow, 3, static_cast<int>(strlen(kEditing)));
    if (message != nullptr) return false;
    mainWindow->putText(kStatusRow, 3,
                        "Installation complete - reboot the machine before using the utilities");
    return true;
  }
  char line[160];
  mainWindow->putText(kStatusRow, 3, "Installation complete");
  snprintf(line, sizeof line, "You will have to make the following change%s to AUTOEXEC.BAT",
           (pathNeeded && userNeeded) ? "s" : "");
  mainWindow->putText(14, 3, line);
  mainWindow->putText(15, 3, "before using the utilities:");
  // With both changes the lines fall on rows 17 and 19 and the reboot line on 21; with one change,
  // on 17 and 19.
  int row = 17;
  if (pathNeeded) {
    snprintf(line, sizeof line, "Add \"%s\" to your path", destinationPath);
    mainWindow->putText(row, 5, line);
    row += 2;
  }
  if (userNeeded) {
    snprintf(line, sizeof line, "Add \"set VLUSERNAME=%s\"", userName);
    mainWindow->putText(row, 5, line);
    row += 2;
  }
  mainWindow->putText(row, 3, "You will then need to reboot the machine");
  return true;
}

void runSetup(int argc, char** argv) {
  if (DosVideoMonochrome()) monochrome = 1;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Only the first two characters count, so "/mono" works like "/m".
    if ((a[0] == '/' || a[0] == '-') && (a[1] == 'm' || a[1] == 'M')) monochrome = 1;
  }
  mainWindow = new FramedWindow({0, 0, 79, 23}, 0x17, "VORLAND SETUP - Ver 1.1", true);
  installCriticalErrorHandler();
  editor = new AutoexecEditor("C:\\AUTOEXEC.BAT", "C:\\AUTOEXEC.KRB", "C:\\AUTOEXEC.TMP");

  // A name longer than the 16-cell field is cut to the field.
  char initialName[17] = "";
  std::unique_ptr<char[]> found = editor->getVariable(kUserVariable);
  if (found) snprintf(initialName, sizeof initialName, "%s", found.get());

  mainWindow->putText(3, 3, "Copy from:");
  InputField* sourceField = new InputField({14, 3, 62, 3}, 0x71, "A:\\", true, nullptr, true);
  mainWindow->putText(5, 3, "Copy to:");
  InputField* destinationField = new InputField({14, 5, 62, 5}, 0x71, "C:\\VL", true, nullptr, true);
  mainWindow->putText(7, 3, "User name:");
  InputField* userField = new InputField({14, 7, 29, 7}, 0x71, initialName, false, nullptr, true);
  mainWindow->putText(9, 3, "Modify AUTOEXEC.BAT? [Y]es/[N]o:");
  InputField* answerField = new InputField({36, 9, 36, 9}, 0x71, "", true, "YN", true);
  mainWindow->putText(21, 3, kEscText);

  // Esc in one of the four fields goes straight to End without a message. Aborted is for an abort
  // request or a failed copy or AUTOEXEC.BAT step.
  enum State { Source, Destination, User, Modify, Confirm, Copy, Finish, Aborted, End };
  State state = Source;
  while (state != End) {
    switch (state) {
      case Source:
        if (!sourceField->edit(sourcePath)) {
          state = End;
        } else {
          bool ok = validateSource(sourcePath);
          // The abort flag is tested before the result, since a failed check would otherwise just
          // ask the question again.
          state = abortRequested ? Aborted : ok ? Destination : Source;
        }
        break;
      case Destination:
        if (!destinationField->edit(destinationPath)) {
          state = End;
        } else {
          bool ok = validateDestination(destinationPath);
          state = abortRequested ? Aborted : ok ? User : Destination;
        }
        break;
      case User:
        state = userField->edit(userName) ? Modify : End;
        break;
      case Modify:
        state = answerField->edit(answer) ? Confirm : End;
        break;
      case Confirm:
        if (confirm("Are these details Correct?", "")) {
          // Copying offers no cancel, and row 21 may be needed for the closing reboot line.
          mainWindow->blank(21, 3, static_cast<int>(strlen(kEscText)));
          state = Copy;
        } else {
          // No goes back through all four questions. An ended keyboard also reads as No, and must
          // leave the loop here instead of starting over.
          state = DosKeysEnded() ? End : Source;
        }
        break;
      case Copy:
        state = copyAllFiles() ? Finish : Aborted;
        break;
      case Finish:
        state = finishInstallation() ? End : Aborted;
        break;
      case Aborted:
        mainWindow->putText(kStatusRow, 3, "Installation Aborted");
        state = End;
        break;
      case End:
        break;
    }
  }

  delete answerField;
  delete userField;
  delete destinationField;
  delete sourceField;
  removeCriticalErrorHandler();
  delete mainWindow;
  mainWindow = nullptr;
  delete editor;
  editor = nullptr;
  dropAcceptedDestination();
  theCursor.moveTo(23, 0);
  theCursor.show();
}
