// The AUTOEXEC.BAT editor: reads the start-up batch file, answers questions
// about its PATH and set lines, queues replacement lines, and writes the new
// file through a temporary file, keeping the old one as a backup.
//
// Lines are matched by prefix (matchPrefix): a blank in a pattern stands for
// any run of blanks and tabs, other characters compare without regard to
// letter case, and the rest of the line is not looked at. commit replaces
// every line that matches a queued pattern with that edit's line; the lines
// of edits that matched nothing go right after the first replaced line, or
// at the end of the file.
//
// Lines are read as DOS text (CR LF, Ctrl-Z ends the file). findLine hands
// out at most 511 characters of a line; everything else works on whole lines
// (up to 64 KB each), so a long line is never cut or split by a rewrite.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct DosFile;

const int kLineBuffer = 512;
const int kMaxEdits = 10;

// Results of commit.
enum {
  kCommitOk = 0,
  kCommitWriteError = 1,     // writing the temporary file failed
  kCommitNoTemporary = 2,    // the temporary file cannot be created
  kCommitNoBackup = 3,       // the file cannot be renamed to the backup name
  kCommitNoRename = 4,       // the temporary file cannot take the file's name
  kCommitReadError = 5,      // reading the file failed; nothing was replaced
};

struct LineEdit {
  std::string pattern;  // which lines the edit replaces
  std::string line;     // what takes their place, or is inserted
  int16_t found = 0;    // set by commit when some line matches
};

// Whether line begins with what pattern describes.
bool matchPrefix(const char* line, const char* pattern);
// Where the value of a PATH or set path line begins, or nullptr when the
// line is neither.
const char* pathValue(const char* line);
// Skips blanks, tabs and ";" at *position, then copies the element up to
// the next blank, tab, ";" or the end into element (size bytes, cut to fit)
// and moves *position past it. False at the end of the text.
bool nextPathElement(const char** position, char* element, size_t size);

class AutoexecEditor {
 public:
  // Opens fileName for reading; a missing file is treated as an empty one.
  AutoexecEditor(const char* fileName, const char* backupName, const char* temporaryName);
  ~AutoexecEditor();
  AutoexecEditor(const AutoexecEditor&) = delete;
  AutoexecEditor& operator=(const AutoexecEditor&) = delete;

  // The first line that matches pattern, cut to 511 characters, in line
  // (kLineBuffer characters). False when none does.
  bool findLine(const char* pattern, char* line);
  // Queues an edit; false, queuing nothing, when kMaxEdits are queued.
  bool addEdit(const char* pattern, const char* line);
  // The value the file's first "set name=" line gives the variable (blanks
  // after "=" skipped, trailing blanks kept); nullptr when there is none.
  std::unique_ptr<char[]> getVariable(const char* name);
  // Queues "set name=value" in place of the lines that set the variable.
  void setVariable(const char* name, const char* value);
  // Whether directory is an element of the first PATH (or set path) line,
  // compared without regard to letter case.
  bool pathContains(const char* directory);
  // Queues that line with directory and ";" put before its value, or the
  // line "PATH directory;" when the file has none.
  void addToPath(const char* directory);
  // Writes the new file: 0 to 5 (see above). Call at most once.
  int commit();
  // commit, and the message for its result; nullptr on success.
  const char* commitMessage();

  int editCount() const { return count; }

 private:
  bool findFullLine(const char* pattern, std::string* line);
  bool rewind();
  bool readLine(std::string* line);

  LineEdit edits[kMaxEdits];
  int16_t count = 0;
  DosFile* input = nullptr;
  std::string fileName;
  std::string backupName;
  std::string temporaryName;
  char message[160];
};
