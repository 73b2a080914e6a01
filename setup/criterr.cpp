// Critical-error dialog of the installer. See criterr.h.
#include "setup/criterr.h"

#include <cstdio>
#include <cstring>

#include "lib/dos/doscrit.h"
#include "lib/dos/doskeys.h"
#include "setup/screen.h"
#include "setup/vlsetup.h"

// Asks the user to abort or retry when DOS reports a critical error. The install function builds
// the window and field once, the handler fills, shows and hides them, and the remove function
// deletes them. An abort is recorded in abortRequested, which this code sets and does not clear.
[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

int16_t abortRequested = 0;

namespace {

const Rect kBox = {3, 15, 76, 21};
const Rect kAnswer = {23, 19, 23, 19};  // box row 4, one blank after the colon
FramedWindow* criticalWindow = nullptr;
InputField* criticalField = nullptr;

}  // namespace

const char* criticalErrorText(unsigned errorCode, char* buffer) {
  switch (errorCode & 0xFF) {
    case 0x00: return "Disk is write-protected";
    case 0x02: return "Drive not ready";
    case 0x04: return "CRC error";
    case 0x07: return "Unknown media type";
    case 0x08: return "Sector not found";
    case 0x0A: return "Write error";
    case 0x0B: return "Read error";
    default:
      snprintf(buffer, 82, "Hard error code = %d", static_cast<int>(errorCode & 0xFF));
      return buffer;
  }
}

void installCriticalErrorHandler() {
  if (criticalWindow == nullptr) {
    criticalWindow = new FramedWindow(kBox, 0x47, "HARD ERROR", false);
    criticalWindow->putText(4, 3, "[A]bort/[R]etry:");
    criticalField = new InputField(kAnswer, 0x74, "", true, "RA", false);
  }
  DosSetCriticalHandler(onCriticalError);
}

void removeCriticalErrorHandler() {
  // Unhooked before the deletes, so that an error in between cannot reach the handler with freed
  // objects.
  DosSetCriticalHandler(nullptr);
  delete criticalField;
  delete criticalWindow;
  criticalField = nullptr;
  criticalWindow = nullptr;
}

int onCriticalError(unsigned, unsigned errorCode, void*) {
  if (criticalWindow == nullptr) return DOS_CRIT_FAIL;
  char buffer[82];
  const char* text = criticalErrorText(errorCode, buffer);
  criticalWindow->putText(2, 3, text);
  criticalWindow->setVisible(true);
  criticalField->clear();
  criticalField->setVisible(true);
  char answer[2] = "";
  criticalField->edit(answer);
  criticalField->setVisible(false);
  criticalWindow->setVisible(false);
  // Blanks exactly the text's length, so that a shorter message next time does not show this one's
  // tail.
  criticalWindow->blank(2, 3, static_cast<int>(strlen(text)));
  if (mainWindow != nullptr) mainWindow->repaintArea(kBox);
  // Any other answer, an empty one included, means retry. A true DosKeysEnded counts as abort
  // whatever the answer is.
  if (answer[0] == 'A' || DosKeysEnded()) {
    abortRequested = 1;
    return DOS_CRIT_FAIL;
  }
  return DOS_CRIT_RETRY;
}
