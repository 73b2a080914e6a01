// The installer's flow and its critical-error dialog on the in-memory
// screen and keyboard: start-up, the /m switch, the list of manual changes,
// and the "HARD ERROR" box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/dos/doscrit.h"
#include "setup/criterr.h"
#include "setup/vlsetup.h"
#include "setup/tests/testutil.h"

using setuptest::readFile;
using setuptest::screenLine;
using setuptest::screenText;
using setuptest::TempDir;
using setuptest::writeFile;

namespace {

// Drives the complete installer through runSetup, and the critical-error handler by direct calls,
// then reads the outcome from the in-memory screen, the copied files and abortRequested. Keys are
// normally queued before the call; where a screen has to be examined while the program waits,
// KeySteps runs a check at that moment and pushes the next keys itself. The screen keeps its
// contents after runSetup returns, which lets the tests read the final messages. Screen, keyboard,
// monochrome and abortRequested are shared by all these tests, so the fixtures reset what they
// use. The table names the programs placed on drive A for each installation.
const char* const kFiles[] = {"VLMGR.EXE",   "VLFETCH.EXE", "VLWHO.EXE",  "VLHIST.EXE",
                              "VLSTORE.EXE", "VLCHECK.EXE", "VLDEL.EXE",  "VLDIFF.EXE",
                              "VLLABEL.EXE", "VLSHOW.EXE"};

class SetupFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VLDRIVE_A", a.path().c_str(), 1);
    setenv("VLDRIVE_C", c.path().c_str(), 1);
    unsetenv("VLSETUP_FAULTS");
    // Each file's contents carry its own name, so a copy made from the wrong source would be
    // noticed.
    for (const char* f : kFiles) writeFile(a / f, std::string("program ") + f);
    DosVideoMemReset();
    DosKeysMemReset();
    monochrome = 0;
    abortRequested = 0;
  }
  void TearDown() override {
    monochrome = 0;
    abortRequested = 0;
  }
  // All keys are queued before the installer starts, and the input ends after the last one. The
  // cast only fits the type of argv: the arguments are string literals, so runSetup must not write
  // to them.
  void run(const char* keys, std::vector<const char*> args = {"vlsetup"}) {
    DosKeysPushText(keys);
    runSetup(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  }

  TempDir a, c;
};

TEST_F(SetupFlow, UserNameStartsWithTheValueInAutoexec) {
  writeFile(c / "AUTOEXEC.BAT", "set VLUSERNAME=anna\r\n");
  // Esc in the first field cancels, but the dialog stays on the screen for the checks.
  run("\x1b");
  EXPECT_EQ(screenLine(7, 3, 30), "User name: anna");
  EXPECT_EQ(DosVideoMemAttr(7, 14), 0x71);
  // The field covers columns 14 to 29, so column 30 already has the window's colour.
  EXPECT_EQ(DosVideoMemAttr(7, 30), 0x17);
  int row, column;
  DosVideoMemCursor(&row, &column);
  EXPECT_EQ(row, 23);
  EXPECT_EQ(column, 0);
}

// The whole start-up screen, character and attribute of every cell, as the
// dialog waits in its first field.
TEST_F(SetupFlow, StartScreenCellByCell) {
  writeFile(c / "AUTOEXEC.BAT", "set VLUSERNAME=anna\r\n");
  uint8_t chars[25][80], attrs[25][80];
  memset(chars, ' ', sizeof chars);
  memset(attrs, 0x07, sizeof attrs);
  // Writes text and attribute together, while paint below changes attributes alone and so can
  // colour cells that stay blank.
  auto put = [&](int row, int column, const char* text, uint8_t attr) {
    for (; *text != '\0'; ++text, ++column) {
      chars[row][column] = static_cast<uint8_t>(*text);
      attrs[row][column] = attr;
    }
  };
  auto paint = [&](int row, int from, int to, uint8_t attr) {
    for (int column = from; column <= to; ++column) attrs[row][column] = attr;
  };
  // The window ends at row 23; row 24 must keep the blanks and attribute 07h it had after the
  // reset.
  for (int row = 0; row < 24; ++row) paint(row, 0, 79, 0x17);
  for (int column = 1; column < 79; ++column) chars[0][column] = chars[23][column] = 0xCD;
  for (int row = 1; row < 23; ++row) chars[row][0] = chars[row][79] = 0xBA;
  chars[0][0] = 0xC9;
  chars[0][79] = 0xBB;
  chars[23][0] = 0xC8;
  chars[23][79] = 0xBC;
  // With its two blanks the title is 25 characters, and (80 - 25) / 2 gives column 27. It has to
  // be put after the frame, whose line it replaces.
  put(0, 27, " VORLAND SETUP - Ver 1.1 ", 0x17);
  put(3, 3, "Copy from:", 0x17);
  // Columns 14 to 62 make 49 cells, coloured over their full width however short the text is.
  paint(3, 14, 62, 0x71);
  put(3, 14, "A:\\", 0x71);
  put(5, 3, "Copy to:", 0x17);
  paint(5, 14, 62, 0x71);
  put(5, 14, "C:\\VL", 0x71);
  put(7, 3, "User name:", 0x17);
  paint(7, 14, 29, 0x71);
  put(7, 14, "anna", 0x71);
  put(9, 3, "Modify AUTOEXEC.BAT? [Y]es/[N]o:", 0x17);
  paint(9, 36, 36, 0x71);
  put(21, 3, "Press <ESC> to cancel installation", 0x17);

  setuptest::KeySteps steps;
  steps.then([&] {
    for (int row = 0; row < 25; ++row)
      for (int column = 0; column < 80; ++column) {
        EXPECT_EQ(DosVideoMemChar(row, column), chars[row][column]) << row << "," << column;
        EXPECT_EQ(DosVideoMemAttr(row, column), attrs[row][column]) << row << "," << column;
      }
    int row, column;
    DosVideoMemCursor(&row, &column);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 17);  // after "A:\\"
    DosKeysPush(0x1B);
  });
  // No keys are queued, so the step runs at the first wait, and its Esc is what ends the run.
  run("");
  // Without this check, a run that never waited for a key would pass with nothing compared.
  EXPECT_TRUE(steps.done());
}

// The field has 16 cells, so a to p fit and q must not spill into column 30. The variable is also
// found after SET in capitals.
TEST_F(SetupFlow, LongUserNameIsCutToTheField) {
  writeFile(c / "AUTOEXEC.BAT", "SET VLUSERNAME=abcdefghijklmnopqrstuvwxyz\r\n");
  run("\x1b");
  EXPECT_EQ(screenText(7, 14, 29), "abcdefghijklmnop");
  EXPECT_EQ(DosVideoMemChar(7, 30), ' ');
}

// Either "-" or "/" introduces the switch, in either case, and "/mono" counts as well. An unknown
// switch before it is passed over, and a bare "m" is no switch.
TEST_F(SetupFlow, SwitchMMakesTheScreenMonochrome) {
  run("\x1b", {"vlsetup", "-M"});
  EXPECT_EQ(DosVideoMemAttr(1, 1), 0x07);
  EXPECT_EQ(DosVideoMemAttr(3, 14), 0x70);
  DosVideoMemReset();
  DosKeysMemReset();
  // If this stayed set, the second run would come out monochrome even without its switch.
  monochrome = 0;
  run("\x1b", {"vlsetup", "/x", "/mono"});
  EXPECT_EQ(DosVideoMemAttr(1, 1), 0x07);
  DosVideoMemReset();
  DosKeysMemReset();
  monochrome = 0;
  run("\x1b", {"vlsetup", "m", "/x"});
  EXPECT_EQ(DosVideoMemAttr(1, 1), 0x17);
}

TEST_F(SetupFlow, OnlyTheUserNameChangeIsListed) {
  std::filesystem::create_directory(c / "VL");
  // The directory is already in PATH, so the user name is the one change left to list.
  writeFile(c / "AUTOEXEC.BAT", "PATH C:\\VL\r\n");
  // Two Enters accept both directories, "bob" is the user name, n declines the change to
  // AUTOEXEC.BAT, and y confirms the details.
  run("\r\rbob\rn\ry\r");
  EXPECT_EQ(screenLine(12, 3, 78), "Installation complete");
  EXPECT_EQ(screenLine(14, 3, 78), "You will have to make the following change to AUTOEXEC.BAT");
  EXPECT_EQ(screenLine(17, 5, 78), "Add \"set VLUSERNAME=bob\"");
  EXPECT_EQ(screenLine(19, 3, 78), "You will then need to reboot the machine");
  EXPECT_EQ(screenLine(21, 3, 78), "");
  EXPECT_EQ(readFile(c / "AUTOEXEC.BAT"), "PATH C:\\VL\r\n");
  EXPECT_EQ(readFile(c / "VL/VLSHOW.EXE"), "program VLSHOW.EXE");
}

TEST_F(SetupFlow, NoToTheDetailsReturnsToTheFirstFieldWithTheAnswersKept) {
  std::filesystem::create_directory(c / "VL");
  // No, then Esc in Copy from: nothing is copied, all four answers still shown.
  run("\r\rbob\ry\rn\r\x1b");
  EXPECT_EQ(screenLine(3, 3, 62), "Copy from: A:\\");
  EXPECT_EQ(screenLine(5, 3, 62), "Copy to:   C:\\VL");
  EXPECT_EQ(screenLine(7, 3, 30), "User name: bob");
  // The key typed was a small y; the field shows it as a capital.
  EXPECT_EQ(screenLine(9, 3, 40), "Modify AUTOEXEC.BAT? [Y]es/[N]o: Y");
  EXPECT_EQ(screenLine(18, 3, 78), "");  // the box was repainted away
  EXPECT_FALSE(setuptest::exists(c / "VL/VLMGR.EXE"));
}

TEST_F(SetupFlow, EscInTheConfirmationStartsItsEditAgain) {
  std::filesystem::create_directory(c / "VL");
  // Esc in "Are these details Correct?", then Y: the installation goes on.
  run("\r\rbob\rn\r\x1by\r");
  EXPECT_EQ(screenLine(12, 3, 78), "Installation complete");
  EXPECT_EQ(readFile(c / "VL/VLSHOW.EXE"), "program VLSHOW.EXE");
  // Nothing is left over: the y and Enter after Esc went to the restarted edit.
  EXPECT_EQ(DosKeysMemPending(), 0);
}

TEST_F(SetupFlow, FailedRewriteShowsItsMessageAndAborts) {
  std::filesystem::create_directory(c / "VL");
  // A directory in the way of the temporary file makes the rewrite fail, and AUTOEXEC.BAT must
  // then be left as it was.
  std::filesystem::create_directory(c / "AUTOEXEC.TMP");
  // Neither the path nor the user name is set here, so the Yes to modifying the file really calls
  // for a rewrite.
  writeFile(c / "AUTOEXEC.BAT", "CLS\r\n");
  // Details, Yes, then any key for the error box.
  run("\r\rbob\ry\ry\rx");
  EXPECT_EQ(screenLine(12, 3, 78), "Installation Aborted");
  EXPECT_EQ(readFile(c / "AUTOEXEC.BAT"), "CLS\r\n");
  EXPECT_EQ(DosKeysMemPending(), 0);  // the box took the last key
}

TEST_F(SetupFlow, MissingSourceFileShowsTheErrorBoxThenAborts) {
  std::string dir(60, 'D');
  std::filesystem::create_directory(c / dir);
  // The second program is removed, so the first copy succeeds and the error comes in the middle of
  // the installation.
  std::remove((a / "VLFETCH.EXE").c_str());
  // Five backspaces remove the default "C:\VL". The new path is 3 + 46 = 49 characters, exactly
  // the width of the field.
  std::string copyTo = std::string(5, '\b') + "C:\\" + dir.substr(0, 46) + "\r";
  std::filesystem::create_directory(c / dir.substr(0, 46));
  setuptest::KeySteps steps;
  steps.then([] {
    // The box spans columns 3 to 76, 74 cells, and (74 - 7) / 2 puts the title at offset 33.
    EXPECT_EQ(screenText(15, 3, 76).substr(33, 7), " ERROR ");
    std::string text = "Can't open A:\\VLFETCH.EXE";
    EXPECT_EQ(screenLine(17, 6, 72), text);
    EXPECT_EQ(screenLine(19, 6, 72), "Press any key to continue");
    EXPECT_EQ(DosVideoMemAttr(17, 6), 0x47);
    EXPECT_EQ(screenLine(12, 3, 78), "Copying VLFETCH.EXE");
    DosKeysPush(0xE0);  // an extended key: both codes are taken
    DosKeysPush(0x48);
  });
  run(("\r" + copyTo + "bob\rn\ry\r").c_str());
  EXPECT_TRUE(steps.done());
  EXPECT_EQ(screenLine(12, 3, 78), "Installation Aborted");
  // The box is gone again and the main window's blank row shows in its place.
  EXPECT_EQ(screenLine(17, 3, 78), "");
}

TEST_F(SetupFlow, ErrorTextLongerThanTheBoxRowWraps) {
  // With 45 letters the message is 13 + 3 + 45 + 10 = 71 characters, one more than the 70 cells
  // from column 6 to 75. Just the final E goes to the next row.
  std::string dir(45, 'E');
  std::filesystem::create_directory(c / dir);
  // The destination file cannot be created: a directory of that name.
  std::filesystem::create_directory(c / (dir + "/VLMGR.EXE"));
  std::string copyTo = std::string(5, '\b') + "C:\\" + dir + "\r";
  setuptest::KeySteps steps;
  steps.then([&] {
    std::string text = "Can't create C:\\" + dir + "\\VLMGR.EXE";
    ASSERT_GT(text.size(), 70u);
    EXPECT_EQ(screenText(17, 6, 75), text.substr(0, 70));
    EXPECT_EQ(screenLine(18, 6, 75), text.substr(70));
    EXPECT_EQ(DosVideoMemChar(17, 76), 0xBA);  // the frame stays whole
    DosKeysPush(' ');
  });
  run(("\r" + copyTo + "bob\rn\ry\r").c_str());
  EXPECT_TRUE(steps.done());
  EXPECT_EQ(screenLine(12, 3, 78), "Installation Aborted");
}

// Calls the handler without runSetup, so the fixture itself has to supply mainWindow, from which
// the area under a box is repainted.
class SetupCriticalError : public ::testing::Test {
 protected:
  void SetUp() override {
    DosVideoMemReset();
    DosKeysMemReset();
    abortRequested = 0;
    mainWindow = new FramedWindow({0, 0, 79, 23}, 0x17, "MAIN", true);
    // Row 17 is where the box puts its message, so this text shows both that it was covered and
    // that it came back.
    mainWindow->putText(17, 3, "main window text under the box");
    installCriticalErrorHandler();
  }
  void TearDown() override {
    // The handler is removed before the window is deleted, so it cannot be called while mainWindow
    // points to nothing.
    removeCriticalErrorHandler();
    delete mainWindow;
    mainWindow = nullptr;
    abortRequested = 0;
  }
};

// The low byte alone decides: 1F0Ch reads as 0Ch. Codes without a text of their own are given in
// decimal.
TEST_F(SetupCriticalError, Texts) {
  const std::pair<unsigned, const char*> cases[] = {
      {0x00, "Disk is write-protected"}, {0x02, "Drive not ready"},
      {0x04, "CRC error"},               {0x07, "Unknown media type"},
      {0x08, "Sector not found"},        {0x0A, "Write error"},
      {0x0B, "Read error"},              {0x0C, "Hard error code = 12"},
      {0x1F0C, "Hard error code = 12"},  {0x01, "Hard error code = 1"},
  };
  char buffer[82];
  for (auto [code, text] : cases) EXPECT_STREQ(criticalErrorText(code, buffer), text);
}

TEST_F(SetupCriticalError, RetryThenAbort) {
  std::vector<std::string> before;
  for (int r = 0; r < 24; ++r) before.push_back(screenText(r));
  // x beeps, Enter on nothing beeps, r is taken as R.
  DosKeysPushText("x\rr\r");
  EXPECT_EQ(onCriticalError(0, 0x0002, nullptr), DOS_CRIT_RETRY);
  EXPECT_EQ(DosVideoMemBeeps(), 2);
  EXPECT_EQ(abortRequested, 0);
  // Every row of the window must be as it was before the box, whichever part the box covered.
  for (int r = 0; r < 24; ++r) EXPECT_EQ(screenText(r), before[r]) << "row " << r;
  EXPECT_EQ(DosVideoMemAttr(17, 6), 0x17);

  DosKeysMemReset();
  DosKeysPushText("a\r");
  // Choosing Abort makes the failed operation return an error, and abortRequested tells the rest
  // of the program to stop.
  EXPECT_EQ(onCriticalError(1, 0x0000, nullptr), DOS_CRIT_FAIL);
  EXPECT_EQ(abortRequested, 1);
}

// When the input has ended, asking again would go on for ever, so the handler fails the operation
// and requests the abort.
TEST_F(SetupCriticalError, NoKeyboardFails) {
  EXPECT_EQ(onCriticalError(0, 0x02, nullptr), DOS_CRIT_FAIL);
  EXPECT_EQ(abortRequested, 1);
}

TEST_F(SetupCriticalError, BoxShowsTheTextAndAnEmptyAnswerCell) {
  setuptest::KeySteps steps;
  steps
      .then([] {
        EXPECT_EQ(screenText(15, 34, 45), " HARD ERROR ");
        EXPECT_EQ(screenLine(17, 6, 72), "Read error");
        EXPECT_EQ(screenLine(19, 6, 72), "[A]bort/[R]etry:");
        EXPECT_EQ(DosVideoMemAttr(17, 6), 0x47);
        EXPECT_EQ(DosVideoMemAttr(19, 23), 0x74);
        int row, column;
        DosVideoMemCursor(&row, &column);
        EXPECT_EQ(row, 19);
        // The prompt takes columns 6 to 21; one blank follows, then the answer cell at 23.
        EXPECT_EQ(column, 23);
        DosKeysPushText("r\r");
      })
      .then([] {
        // The second error: only its own text, and an empty answer cell.
        EXPECT_EQ(screenLine(17, 6, 72), "Hard error code = 12");
        EXPECT_EQ(DosVideoMemChar(19, 23), ' ');
        DosKeysPushText("A\r");
      });
  // Each call waits for a key once its queue is empty, so the first step belongs to this call and
  // the second step to the next.
  EXPECT_EQ(onCriticalError(0, 0x0B, nullptr), DOS_CRIT_RETRY);
  EXPECT_EQ(onCriticalError(0, 0x0C, nullptr), DOS_CRIT_FAIL);
  EXPECT_TRUE(steps.done());
  EXPECT_EQ(abortRequested, 1);
  EXPECT_EQ(screenLine(17, 3, 40), "main window text under the box");
}

// After an abort, further errors are silent: showError draws no box and waits for no key.
TEST_F(SetupCriticalError, NoErrorBoxAfterAbort) {
  abortRequested = 1;
  showError("never shown");
  EXPECT_EQ(screenLine(17, 3, 78), "main window text under the box");
  EXPECT_EQ(DosKeysMemPending(), 0);
}

// The field's edit returns false both for Esc and for the end of the input, but here Esc means
// retry while the end of the input fails the operation.
TEST_F(SetupCriticalError, EscRetries) {
  DosKeysPushText("\x1b");
  EXPECT_EQ(onCriticalError(0, 0x02, nullptr), DOS_CRIT_RETRY);
  EXPECT_EQ(abortRequested, 0);
}

}  // namespace
