// AUTOEXEC.BAT editor of the installer. See autoexec.h.
#include "setup/autoexec.h"

#include <cstdio>
#include <cstring>

#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"
#include "setup/testhook.h"

// Answers questions about a batch file's PATH and set lines and rewrites the file with queued
// changes. The lookups rewind the input and scan it from the top for a line that fits a pattern;
// changes wait in edits until commit, so a lookup still sees the old text after a change was
// queued. commit reads the input twice, writes the temporary file, closes the input and swaps the
// names, so lookups must come before it.
[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

const size_t kMaxLine = 65535;  // a longer line is read as several

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipBlanks(const char* p) {
  while (isBlank(*p)) ++p;
  return p;
}

bool startsWithWord(const char* p, const char* word) {
  for (; *word != '\0'; ++p, ++word)
    if (upper(*p) != upper(*word)) return false;
  return true;
}

bool sameText(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  return *a == *b;
}

// The closing " =" allows blanks before the sign and makes the name end there: the pattern for
// TEMP fits "SET temp = C:\T" but not "SET TEMPDIR=C:\T".
std::string variablePattern(const char* name) { return std::string(" set ") + name + " ="; }

bool writeLine(DosFile* out, const std::string& line) {
  if (!line.empty() && DosWrite(out, line.data(), line.size()) != line.size()) return false;
  return DosPutc(out, '\n') == '\n';
}

}  // namespace

bool matchPrefix(const char* line, const char* pattern) {
  for (; *pattern != '\0'; ++pattern) {
    // A blank in the pattern may also match nothing, so " path " fits both "PATH C:\DOS" and
    // "PATH=C:\DOS".
    if (*pattern == ' ') {
      line = skipBlanks(line);
      continue;
    }
    if (*line == '\0' || upper(*line) != upper(*pattern)) return false;
    ++line;
  }
  return true;
}

const char* pathValue(const char* line) {
  const char* p = skipBlanks(line);
  if (startsWithWord(p, "set")) p = skipBlanks(p + 3);
  if (!startsWithWord(p, "path")) return nullptr;
  p = skipBlanks(p + 4);
  if (*p == '=') p = skipBlanks(p + 1);
  return p;
}

bool nextPathElement(const char** position, char* element, size_t size) {
  const char* p = *position;
  while (isBlank(*p) || *p == ';') ++p;
  if (*p == '\0') {
    *position = p;
    return false;
  }
  size_t n = 0;
  while (*p != '\0' && !isBlank(*p) && *p != ';') {
    // Characters that do not fit are dropped but still passed over, so the next call starts at the
    // next element and not in the rest of this one.
    if (n + 1 < size) element[n++] = *p;
    ++p;
  }
  if (size > 0) element[n] = '\0';
  *position = p;
  return true;
}

AutoexecEditor::AutoexecEditor(const char* file, const char* backup, const char* temporary)
    : fileName(file), backupName(backup), temporaryName(temporary) {
  message[0] = '\0';
  // A null input is kept and stands for a missing file: rewind then fails, so lookups find
  // nothing, and commit writes just the queued lines.
  input = DosOpen(file, DOS_OPEN_READ, true);
}

AutoexecEditor::~AutoexecEditor() {
  if (input != nullptr) DosClose(input);
}

bool AutoexecEditor::rewind() { return input != nullptr && DosSeek(input, 0, 0) == 0; }

// One line without its newline; false at the end of the file or on a read
// failure (DosFileError tells which).
bool AutoexecEditor::readLine(std::string* line) {
  line->clear();
  for (;;) {
    int c = DosGetc(input);
    if (c < 0) return !line->empty();
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
    if (line->size() >= kMaxLine) return true;
  }
}

bool AutoexecEditor::findFullLine(const char* pattern, std::string* line) {
  if (!rewind()) return false;
  while (readLine(line))
    if (matchPrefix(line->c_str(), pattern)) return true;
  return false;
}

bool AutoexecEditor::findLine(const char* pattern, char* line) {
  std::string full;
  if (!findFullLine(pattern, &full)) return false;
  size_t n = full.size() < size_t(kLineBuffer - 1) ? full.size() : size_t(kLineBuffer - 1);
  memcpy(line, full.data(), n);
  line[n] = '\0';
  return true;
}

bool AutoexecEditor::addEdit(const char* pattern, const char* line) {
  if (count >= kMaxEdits) return false;
  // The texts are copied, so callers may pass temporaries, as setVariable does. The place in the
  // queue matters: commit gives a line to the first edit that matches it.
  edits[count].pattern = pattern;
  edits[count].line = line;
  edits[count].found = 0;
  ++count;
  return true;
}

std::unique_ptr<char[]> AutoexecEditor::getVariable(const char* name) {
  std::string line;
  if (!findFullLine(variablePattern(name).c_str(), &line)) return nullptr;
  const char* p = strchr(line.c_str(), '=');
  if (p == nullptr) return nullptr;
  p = skipBlanks(p + 1);
  size_t n = strlen(p);
  std::unique_ptr<char[]> value(new char[n + 1]);
  memcpy(value.get(), p, n + 1);
  return value;
}

void AutoexecEditor::setVariable(const char* name, const char* value) {
  std::string line = std::string("set ") + name + "=" + value;
  addEdit(variablePattern(name).c_str(), line.c_str());
}

bool AutoexecEditor::pathContains(const char* directory) {
  std::string line;
  // A plain PATH line anywhere in the file is preferred to a set path line, even an earlier one;
  // addToPath searches in the same order, so both look at the same line.
  if (!findFullLine(" path ", &line) && !findFullLine(" set path =", &line)) return false;
  const char* value = pathValue(line.c_str());
  if (value == nullptr) return false;
  std::string element(line.size() + 1, '\0');
  while (nextPathElement(&value, &element[0], element.size()))
    if (sameText(element.c_str(), directory)) return true;
  return false;
}

void AutoexecEditor::addToPath(const char* directory) {
  std::string line;
  const char* pattern = " path ";
  if (!findFullLine(pattern, &line)) {
    pattern = " set path =";
    if (!findFullLine(pattern, &line)) {
      pattern = " path ";
      line = "PATH ";
    }
  }
  const char* value = pathValue(line.c_str());
  size_t at = value ? static_cast<size_t>(value - line.c_str()) : line.size();
  // "PATH C:\DOS" has its value at index 5, so adding C:\VL gives "PATH C:\VL;C:\DOS"; when the
  // file has no such line, "PATH " becomes "PATH C:\VL;".
  std::string newLine = line.substr(0, at) + directory + ";" + line.substr(at);
  addEdit(pattern, newLine.c_str());
}

// Two passes are needed because the unmatched edits must be known by the time the first replaced
// line is written. Until the renames the original file is only read, so an earlier failure leaves
// it as it was.
int AutoexecEditor::commit() {
  std::string line;
  // Pass 1: which edits match some line.
  if (input != nullptr) {
    if (!rewind()) return kCommitReadError;
    while (readLine(&line))
      for (int i = 0; i < count; ++i)
        if (matchPrefix(line.c_str(), edits[i].pattern.c_str())) edits[i].found = 1;
    // readLine returns false both at the end and on a failure, so the error is asked for here,
    // before the temporary file is created.
    if (DosFileError(input)) return kCommitReadError;
  }

  DosFile* out = DosOpen(temporaryName.c_str(), DOS_OPEN_CREATE, true);
  if (out == nullptr) return kCommitNoTemporary;

  // Pass 2: the new file. The lines of unmatched edits follow the first
  // replaced line.
  bool insertedMissing = false;
  bool writeFailed = false;
  bool movedToBackup = false;
  auto writeMissing = [&]() {
    for (int i = 0; i < count; ++i)
      if (!edits[i].found && !writeLine(out, edits[i].line)) writeFailed = true;
    insertedMissing = true;
  };
  if (input != nullptr) {
    if (!rewind()) {
      DosClose(out);
      return kCommitReadError;
    }
    while (!writeFailed && readLine(&line)) {
      int match = -1;
      for (int i = 0; i < count && match < 0; ++i)
        if (matchPrefix(line.c_str(), edits[i].pattern.c_str())) match = i;
      if (match < 0) {
        if (!writeLine(out, line)) writeFailed = true;
        continue;
      }
      if (!writeLine(out, edits[match].line)) writeFailed = true;
      if (!insertedMissing) writeMissing();
    }
    if (writeFailed) {
      DosClose(out);
      return kCommitWriteError;
    }
    // What was read so far is no replacement for the file.
    if (DosFileError(input) || testFault("autoexec-read")) {
      DosClose(out);
      return kCommitReadError;
    }
    // The input is closed before its file is renamed, and set to null so that the destructor does
    // not close it again.
    DosClose(input);
    input = nullptr;
    DosRemove(backupName.c_str());
    if (!DosRename(fileName.c_str(), backupName.c_str())) {
      DosClose(out);
      return kCommitNoBackup;
    }
    movedToBackup = true;
  }

  int result = kCommitOk;
  // Lines are still waiting here when there was no input file or no line was replaced; they then
  // go at the end.
  if (!insertedMissing) writeMissing();
  if (writeFailed) result = kCommitWriteError;
  // The close stands first in the condition so that it runs whatever the result is; it can also
  // report buffered writes that failed.
  if (DosClose(out) != 0 && result == kCommitOk) result = kCommitWriteError;
  if (result == kCommitOk && !DosRename(temporaryName.c_str(), fileName.c_str()))
    result = kCommitNoRename;
  // The original name is free at this point, so the backup can take it back.
  if (result != kCommitOk && movedToBackup) DosRename(backupName.c_str(), fileName.c_str());
  return result;
}

const char* AutoexecEditor::commitMessage() {
  int result = commit();
  switch (result) {
    case kCommitOk:
      return nullptr;
    case kCommitWriteError:
      snprintf(message, sizeof message, "Write error");
      break;
    case kCommitNoTemporary:
      snprintf(message, sizeof message, "Can't create temporary file %s", temporaryName.c_str());
      break;
    case kCommitNoBackup:
      snprintf(message, sizeof message, "Can't rename %s to %s", fileName.c_str(),
               backupName.c_str());
      break;
    case kCommitNoRename:
      snprintf(message, sizeof message, "Can't rename %s to %s", temporaryName.c_str(),
               fileName.c_str());
      break;
    default:
      snprintf(message, sizeof message, "Can't read %s", fileName.c_str());
      break;
  }
  return message;
}
