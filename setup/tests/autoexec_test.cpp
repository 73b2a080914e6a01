// The AUTOEXEC.BAT editor: line matching, the questions it answers, the
// edits it queues, what commit writes, and what each failure of commit
// leaves on disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "lib/dos/dosfile.h"
#include "setup/autoexec.h"
#include "setup/tests/testutil.h"

using setuptest::exists;
using setuptest::FileSizeLimit;
using setuptest::readFile;
using setuptest::TempDir;
using setuptest::writeFile;

namespace {

// Checks the matching functions on plain strings and the editor on real files. The fixture maps
// drive C: to a temporary directory, so the DOS names given to the editor and the host paths used
// by the checks mean the same files. A typical test writes AUTOEXEC.BAT, queues edits, commits,
// and compares the file, the backup and the temporary file byte by byte. Failures are provoked by
// directories that occupy a needed name, a temporary file on another file system, a limit on file
// size, and one injected read fault.
const char kFile[] = "C:\\AUTOEXEC.BAT";
const char kBackup[] = "C:\\AUTOEXEC.KRB";
const char kTemporary[] = "C:\\AUTOEXEC.TMP";

// Joins lines with CR LF, each line ended.
std::string dosText(std::initializer_list<const char*> lines) {
  // The last line is ended too, so a test that needs an unended last line or a Ctrl-Z writes its
  // text as a raw string.
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

// googletest builds a new fixture object for each test, so each one starts with its own TempDir
// objects.
class SetupAutoexec : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be in place before an editor is used, since its C: and D: names are resolved through
    // these variables.
    setenv("VLDRIVE_C", dir.path().c_str(), 1);
    setenv("VLDRIVE_D", shm.path().c_str(), 1);
    // Cleared before and after each test, so a fault from the caller's environment or from the
    // read-error test cannot reach another one.
    unsetenv("VLSETUP_FAULTS");
  }
  void TearDown() override { unsetenv("VLSETUP_FAULTS"); }
  std::string file() { return dir / "AUTOEXEC.BAT"; }
  std::string backup() { return dir / "AUTOEXEC.KRB"; }
  std::string temporary() { return dir / "AUTOEXEC.TMP"; }
  // Runs both installer edits for C:\VL and anna and commits.
  int commitBoth() {
    AutoexecEditor editor(kFile, kBackup, kTemporary);
    // The PATH edit is queued first; when neither line exists, the new lines are expected in this
    // order.
    editor.addToPath("C:\\VL");
    editor.setVariable("VLUSERNAME", "anna");
    return editor.commit();
  }

  TempDir dir;
  TempDir shm{"/dev/shm"};  // another file system: renames from it fail
};

TEST(SetupMatch, PrefixMatching) {
  struct Case {
    const char* line;
    const char* pattern;
    bool match;
  };
  // A blank in the pattern stands for any run of blanks and tabs, even an empty one, and letters
  // match in either case. That is why " path " fits "path=C:\DOS" as well as "PATHX=1", while the
  // "=" ending the other pattern rules out VLUSERNAMEX.
  const Case cases[] = {
      {"PATH C:\\DOS", " path ", true},
      {"path=C:\\DOS", " path ", true},
      {"  \tPath C:\\DOS", " path ", true},
      {"PATHX=1", " path ", true},  // a prefix is enough
      {"PAT", " path ", false},
      {"SET PATH=C:\\DOS", " path ", false},
      {"set VLUSERNAME=x", " set VLUSERNAME =", true},
      {"SET VLUSERNAME = x", " set VLUSERNAME =", true},
      {"setVLUSERNAME=x", " set VLUSERNAME =", true},
      {"\tset\tvlusername\t=x", " set VLUSERNAME =", true},
      {"set VLUSERNAMEX=x", " set VLUSERNAME =", false},
      {"set VLUSER=x", " set VLUSERNAME =", false},
      {"", " path ", false},
      {"", " ", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchPrefix(c.line, c.pattern), c.match) << c.line << " / " << c.pattern;
}

TEST(SetupMatch, PathValueAndElements) {
  struct Case {
    const char* line;
    const char* value;  // nullptr: not a PATH line
  };
  // An empty value and no PATH line are different answers: "PATH" alone gives "", "ECHO PATH"
  // gives nullptr.
  const Case cases[] = {
      {"PATH C:\\DOS;C:\\UTIL", "C:\\DOS;C:\\UTIL"},
      {"path=C:\\DOS", "C:\\DOS"},
      {"SET PATH = C:\\DOS", "C:\\DOS"},
      {"  set\tpath\t=\t", ""},
      {"PATH", ""},
      {"ECHO PATH", nullptr},
      {"SET TEMP=C:\\", nullptr},
  };
  for (const Case& c : cases) {
    const char* v = pathValue(c.line);
    if (c.value == nullptr)
      EXPECT_EQ(v, nullptr) << c.line;
    else
      EXPECT_STREQ(v, c.value) << c.line;
  }
  // Semicolons, blanks and tabs all separate, and empty elements are skipped, so this text yields
  // three elements.
  const char* p = " ;C:\\A;;  c:\\b\tD: ;";
  // Room for 7 characters and the terminator, which is exactly "C:\VERY" in the cutting check
  // below.
  char element[8];
  std::string seen;
  while (nextPathElement(&p, element, sizeof element)) seen += std::string(element) + "|";
  // The bar after each element shows where one ends, so a wrong split cannot join up to the same
  // text.
  EXPECT_EQ(seen, "C:\\A|c:\\b|D:|");
  const char* longOne = "C:\\VERYLONGNAME;X";
  ASSERT_TRUE(nextPathElement(&longOne, element, sizeof element));
  EXPECT_STREQ(element, "C:\\VERY");  // cut to the buffer, rest skipped
  ASSERT_TRUE(nextPathElement(&longOne, element, sizeof element));
  EXPECT_STREQ(element, "X");
}

TEST_F(SetupAutoexec, BothEditsOnAFileWithAPathLine) {
  std::string old = dosText({"CLS", "PATH C:\\DOS", "SET TEMP=C:\\TEMP"});
  writeFile(file(), old);
  EXPECT_EQ(commitBoth(), kCommitOk);
  // The file has no VLUSERNAME line, so the new one goes directly behind the PATH line that was
  // replaced, not to the end.
  EXPECT_EQ(readFile(file()),
            dosText({"CLS", "PATH C:\\VL;C:\\DOS", "set VLUSERNAME=anna", "SET TEMP=C:\\TEMP"}));
  EXPECT_EQ(readFile(backup()), old);
  EXPECT_FALSE(exists(temporary()));
}

TEST_F(SetupAutoexec, PathLineGoesAfterTheReplacedSetLine) {
  writeFile(file(), dosText({"ECHO OFF", "SET VLUSERNAME=bob", "CLS"}));
  EXPECT_EQ(commitBoth(), kCommitOk);
  // The reverse case: the SET line is replaced and the missing PATH line follows it. With no old
  // value, the new PATH ends in a bare semicolon.
  EXPECT_EQ(readFile(file()),
            dosText({"ECHO OFF", "set VLUSERNAME=anna", "PATH C:\\VL;", "CLS"}));
}

TEST_F(SetupAutoexec, NeitherLineExistsSoBothGoAtTheEnd) {
  writeFile(file(), dosText({"CLS", "", "ECHO hello"}));
  EXPECT_EQ(commitBoth(), kCommitOk);
  EXPECT_EQ(readFile(file()),
            dosText({"CLS", "", "ECHO hello", "PATH C:\\VL;", "set VLUSERNAME=anna"}));
}

TEST_F(SetupAutoexec, NoFileAtAll) {
  {
    // The block ends this editor before commitBoth opens a second one on the same names.
    AutoexecEditor editor(kFile, kBackup, kTemporary);
    EXPECT_FALSE(editor.pathContains("C:\\VL"));
    EXPECT_EQ(editor.getVariable("VLUSERNAME"), nullptr);
    char line[kLineBuffer];
    EXPECT_FALSE(editor.findLine(" path ", line));
  }
  EXPECT_EQ(commitBoth(), kCommitOk);
  EXPECT_EQ(readFile(file()), dosText({"PATH C:\\VL;", "set VLUSERNAME=anna"}));
  // There was no old file to rename, so no backup may appear.
  EXPECT_FALSE(exists(backup()));
  EXPECT_FALSE(exists(temporary()));
}

TEST_F(SetupAutoexec, PathLinesOfEverySpelling) {
  struct Case {
    const char* line;
    const char* result;
  };
  // The new directory goes in front of the old value, and everything before the value keeps its
  // case, its blanks and its "=".
  const Case cases[] = {
      {"path=C:\\DOS", "path=C:\\VL;C:\\DOS"},
      {"SET PATH = C:\\DOS", "SET PATH = C:\\VL;C:\\DOS"},
      {"set path=C:\\DOS", "set path=C:\\VL;C:\\DOS"},
      {"PATH C:\\DOS;C:\\UTIL", "PATH C:\\VL;C:\\DOS;C:\\UTIL"},
      {"  PATH   C:\\DOS", "  PATH   C:\\VL;C:\\DOS"},
  };
  for (const Case& c : cases) {
    writeFile(file(), dosText({"REM x", c.line}));
    AutoexecEditor editor(kFile, kBackup, kTemporary);
    editor.addToPath("C:\\VL");
    ASSERT_EQ(editor.commit(), kCommitOk);
    EXPECT_EQ(readFile(file()), dosText({"REM x", c.result})) << c.line;
  }
}

TEST_F(SetupAutoexec, PathContainsComparesWholeElementsWithoutCase) {
  struct Case {
    const char* line;
    bool contains;
  };
  // Neither a longer name (C:\VLX), a shorter one (C:\V) nor a trailing backslash counts as C:\VL,
  // and a REM line is not searched at all.
  const Case cases[] = {
      {"PATH C:\\DOS;c:\\vl;C:\\UTIL", true},
      {"PATH C:\\VL\\", false},
      {"PATH C:\\VLX;C:\\V", false},
      {"SET PATH=C:\\VL", true},
      {"REM C:\\VL", false},
  };
  for (const Case& c : cases) {
    writeFile(file(), dosText({c.line}));
    AutoexecEditor editor(kFile, kBackup, kTemporary);
    EXPECT_EQ(editor.pathContains("C:\\VL"), c.contains) << c.line;
  }
}

TEST_F(SetupAutoexec, GetVariableSkipsLeadingBlanksAndKeepsTrailingOnes) {
  // Two lines set the variable; the first one must answer.
  writeFile(file(), dosText({"set VLUSERNAME=  anna  ", "set VLUSERNAME=second"}));
  AutoexecEditor editor(kFile, kBackup, kTemporary);
  auto value = editor.getVariable("VLUSERNAME");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value.get(), "anna  ");
  EXPECT_EQ(editor.getVariable("VLOTHER"), nullptr);
  // Questions rewind: asking again gives the same answer.
  EXPECT_STREQ(editor.getVariable("VLUSERNAME").get(), "anna  ");
}

TEST_F(SetupAutoexec, EveryMatchingLineIsReplaced) {
  // In a batch file a later SET or PATH overrides an earlier one, so a second line left alone
  // would undo the edit.
  writeFile(file(), dosText({"set VLUSERNAME=a", "PATH C:\\DOS", "SET VLUSERNAME=b",
                             "path C:\\OTHER"}));
  EXPECT_EQ(commitBoth(), kCommitOk);
  // Both PATH lines receive the one text built from the first of them, so C:\OTHER is no longer in
  // the result.
  EXPECT_EQ(readFile(file()), dosText({"set VLUSERNAME=anna", "PATH C:\\VL;C:\\DOS",
                                       "set VLUSERNAME=anna", "PATH C:\\VL;C:\\DOS"}));
}

TEST_F(SetupAutoexec, UnmatchedLinesAreCopiedAndTheFileEndsWithANewline) {
  // Covers an empty line, a line of two blanks and a last line without an end; only that last line
  // changes, by gaining CR LF.
  writeFile(file(), std::string("ECHO a\r\n\r\n  \r\nPATH C:\\DOS\r\nECHO last"));
  AutoexecEditor editor(kFile, kBackup, kTemporary);
  editor.addToPath("C:\\VL");
  EXPECT_EQ(editor.commit(), kCommitOk);
  EXPECT_EQ(readFile(file()), std::string("ECHO a\r\n\r\n  \r\nPATH C:\\VL;C:\\DOS\r\nECHO last\r\n"));
}

TEST_F(SetupAutoexec, CtrlZEndsTheFile) {
  // A hex escape takes in all hex digits that follow it; "P" is not one, so the byte stays 1Ah.
  writeFile(file(), std::string("CLS\r\n\x1aPATH C:\\JUNK\r\n"));
  AutoexecEditor editor(kFile, kBackup, kTemporary);
  EXPECT_FALSE(editor.pathContains("C:\\JUNK"));
  editor.addToPath("C:\\VL");
  EXPECT_EQ(editor.commit(), kCommitOk);
  // What follows the Ctrl-Z is neither searched nor copied: the PATH line there does not count,
  // and a new one is added.
  EXPECT_EQ(readFile(file()), dosText({"CLS", "PATH C:\\VL;"}));
}

TEST_F(SetupAutoexec, LongLinesSurviveWhole) {
  // Starts at 11 characters and grows by 12 at a time, ending at 707, well past what findLine
  // returns.
  std::string longPath = "PATH C:\\DOS";
  while (longPath.size() < 700) longPath += ";C:\\SOME\\DIR";
  std::string longEcho = "ECHO " + std::string(600, 'x');
  writeFile(file(), longEcho + "\r\n" + longPath + "\r\n");
  AutoexecEditor editor(kFile, kBackup, kTemporary);
  char line[kLineBuffer];
  ASSERT_TRUE(editor.findLine(" path ", line));
  // findLine cuts its copy to the caller's buffer, but the edit and the commit below must still
  // work on the whole line.
  EXPECT_EQ(std::string(line), longPath.substr(0, 511));
  editor.addToPath("C:\\VL");
  EXPECT_EQ(editor.commit(), kCommitOk);
  // substr(5) drops "PATH " from the old line, leaving its value.
  EXPECT_EQ(readFile(file()),
            longEcho + "\r\n" + "PATH C:\\VL;" + longPath.substr(5) + "\r\n");
}

TEST_F(SetupAutoexec, AtMostTenEdits) {
  AutoexecEditor editor(kFile, kBackup, kTemporary);
  // Edits with the same pattern are not merged; each takes a place of its own.
  for (int i = 0; i < kMaxEdits; ++i) EXPECT_TRUE(editor.addEdit(" x ", "x"));
  EXPECT_FALSE(editor.addEdit(" y ", "y"));
  // The refused edit must not be counted.
  EXPECT_EQ(editor.editCount(), kMaxEdits);
}

TEST_F(SetupAutoexec, AnEarlierBackupIsReplaced) {
  // The old backup must give way, as the commit renames the current file to that name.
  writeFile(backup(), "from the last installation\r\n");
  std::string old = dosText({"PATH C:\\DOS"});
  writeFile(file(), old);
  EXPECT_EQ(commitBoth(), kCommitOk);
  EXPECT_EQ(readFile(backup()), old);
}

TEST_F(SetupAutoexec, CommitMessages) {
  struct Case {
    int result;
    const char* message;
  };
  // Each failure made for real, then its message.
  writeFile(file(), dosText({"PATH C:\\DOS"}));
  // A directory under that name makes creating the file fail, whatever rights the test runs with.
  mkdir(temporary().c_str(), 0777);  // the temporary file cannot be created
  {
    AutoexecEditor editor(kFile, kBackup, kTemporary);
    editor.addToPath("C:\\VL");
    // commitMessage performs the commit itself and returns the text for its result.
    EXPECT_STREQ(editor.commitMessage(), "Can't create temporary file C:\\AUTOEXEC.TMP");
  }
  rmdir(temporary().c_str());
  mkdir(backup().c_str(), 0777);  // the backup name is taken by a directory
  {
    AutoexecEditor editor(kFile, kBackup, kTemporary);
    editor.addToPath("C:\\VL");
    EXPECT_STREQ(editor.commitMessage(), "Can't rename C:\\AUTOEXEC.BAT to C:\\AUTOEXEC.KRB");
  }
  rmdir(backup().c_str());
  {
    // The temporary file lies on the other file system, so the last rename fails after the old
    // file has already moved. The next block relies on that file having its name back.
    AutoexecEditor editor(kFile, kBackup, "D:\\AUTOEXEC.TMP");
    editor.addToPath("C:\\VL");
    EXPECT_STREQ(editor.commitMessage(), "Can't rename D:\\AUTOEXEC.TMP to C:\\AUTOEXEC.BAT");
  }
  {
    // The new PATH line takes 19 bytes with its CR LF, so 4 cannot hold it.
    FileSizeLimit limit(4);
    AutoexecEditor editor(kFile, kBackup, kTemporary);
    editor.addToPath("C:\\VL");
    EXPECT_STREQ(editor.commitMessage(), "Write error");
  }
  {
    AutoexecEditor editor(kFile, kBackup, kTemporary);
    // Success is reported as nullptr, not as an empty text.
    EXPECT_EQ(editor.commitMessage(), nullptr);
  }
}

TEST_F(SetupAutoexec, NoTemporaryFileChangesNothing) {
  std::string old = dosText({"PATH C:\\DOS"});
  writeFile(file(), old);
  writeFile(backup(), "old backup\r\n");
  mkdir(temporary().c_str(), 0777);
  EXPECT_EQ(commitBoth(), kCommitNoTemporary);
  EXPECT_EQ(readFile(file()), old);
  // The temporary file is created before anything is renamed, so even the older backup is
  // untouched.
  EXPECT_EQ(readFile(backup()), "old backup\r\n");
}

TEST_F(SetupAutoexec, NoBackupLeavesTheFileAndTheTemporary) {
  std::string old = dosText({"PATH C:\\DOS"});
  writeFile(file(), old);
  // A file cannot be renamed onto a directory, so the commit stops with the new text complete in
  // the temporary file.
  mkdir(backup().c_str(), 0777);
  EXPECT_EQ(commitBoth(), kCommitNoBackup);
  EXPECT_EQ(readFile(file()), old);
  EXPECT_EQ(readFile(temporary()), dosText({"PATH C:\\VL;C:\\DOS", "set VLUSERNAME=anna"}));
}

TEST_F(SetupAutoexec, FailedFinalRenameGivesTheOldFileItsNameAgain) {
  std::string old = dosText({"PATH C:\\DOS"});
  writeFile(file(), old);
  AutoexecEditor editor(kFile, kBackup, "D:\\AUTOEXEC.TMP");
  editor.addToPath("C:\\VL");
  EXPECT_EQ(editor.commit(), kCommitNoRename);
  EXPECT_EQ(readFile(file()), old);
  // The old file went to the backup name and came back, so nothing remains under that name.
  EXPECT_FALSE(exists(backup()));
  EXPECT_EQ(readFile(shm / "AUTOEXEC.TMP"), dosText({"PATH C:\\VL;C:\\DOS"}));
}

TEST_F(SetupAutoexec, WriteErrorWhenTheTemporaryIsCompleted) {
  // A small file: its lines wait in the buffer until the close, which fails
  // after the old file was moved to the backup name.
  std::string old = dosText({"CLS", "PATH C:\\DOS"});
  writeFile(file(), old);
  int result;
  {
    // The limit covers only the commit; the checks run after the block. The new text would take 45
    // bytes, so 10 is too few.
    FileSizeLimit limit(10);
    result = commitBoth();
  }
  EXPECT_EQ(result, kCommitWriteError);
  EXPECT_EQ(readFile(file()), old);
  EXPECT_FALSE(exists(backup()));
  EXPECT_TRUE(exists(temporary()));
}

TEST_F(SetupAutoexec, WriteErrorDuringTheCopyOfTheLines) {
  // A file longer than the stream buffer: a write fails while lines are
  // still being copied, before anything was renamed.
  std::string old;
  // 400 lines of 28 bytes make 11200 bytes, enough to force a write before the last line is
  // reached.
  for (int i = 0; i < 400; ++i) old += "REM line of the batch file\r\n";
  old += dosText({"PATH C:\\DOS"});
  writeFile(file(), old);
  writeFile(backup(), "old backup\r\n");
  int result;
  {
    FileSizeLimit limit(100);
    result = commitBoth();
  }
  EXPECT_EQ(result, kCommitWriteError);
  EXPECT_EQ(readFile(file()), old);
  // Shows that no rename took place: moving the file away would have replaced this backup.
  EXPECT_EQ(readFile(backup()), "old backup\r\n");
  EXPECT_TRUE(exists(temporary()));
}

TEST_F(SetupAutoexec, ReadErrorNeverReplacesTheFile) {
#ifndef VL_TEST_HOOKS
  // Ends the test here, because testFault is false in such builds and the commit would succeed.
  GTEST_SKIP() << "needs a build with VL_TEST_HOOKS";
#endif
  std::string old = dosText({"CLS", "PATH C:\\DOS"});
  writeFile(file(), old);
  setenv("VLSETUP_FAULTS", "autoexec-read", 1);
  AutoexecEditor editor(kFile, kBackup, kTemporary);
  editor.addToPath("C:\\VL");
  // A read error must not pass for the end of the file, or a shortened copy would replace the
  // original.
  EXPECT_STREQ(editor.commitMessage(), "Can't read C:\\AUTOEXEC.BAT");
  EXPECT_EQ(readFile(file()), old);
  EXPECT_FALSE(exists(backup()));
}

}  // namespace
