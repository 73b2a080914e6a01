// The installer's file-system work: joining a directory and a file name,
// testing for a file, checking a destination path for form, drive and free
// space, creating the missing directories of a path, and copying one file
// with its date and time stamp. Paths are DOS paths; "\" and "/" both
// separate. Every path built here fits a buffer of kPathBuffer characters
// (longer ones are cut).
#pragma once
#include <cstdint>

const int kPathBuffer = 98;
const int kCopyBuffer = 2048;

// One file the installer copies. With replace clear the file is skipped
// when the destination already holds a file of that name.
struct InstallFile {
  const char* name;
  int16_t replace;
};

// Results of checkDestination, createDirectories and copyFile.
enum {
  kPathOk = 0,
  kNoDriveLetter = 1,       // first character not a letter, or second not ":"
  kNotFullPath = 2,         // third character neither "\" nor "/"
  kBadDrive = 3,            // the drive's free space cannot be obtained
  kBadDirectoryName = 4,    // ends in a separator / part of the path is a file
  kNoSpace = 5,             // too little free space / a write fell short
  kCantMakeDirectory = 6,
  kCantOpenSource = 7,
  kCantCreateTarget = 8,
  kCantReadSource = 9,      // reading the source failed part way
};

// result (kPathBuffer characters) = directory, "\" unless it already ends in
// a separator, name.
void joinPath(char* result, const char* directory, const char* name);

// Whether directory\name is an existing file.
bool fileExistsIn(const char* directory, const char* name);

// Whether freeBytes covers requiredKb kilobytes.
bool enoughSpace(uint32_t freeBytes, unsigned requiredKb);

// 0 to 5, tested in this order: form of the drive, full path, trailing
// separator, free space of the drive.
int checkDestination(unsigned requiredKb, const char* path);

// Creates the missing directories of a path that passed checkDestination,
// one level at a time: 0, kBadDirectoryName or kCantMakeDirectory.
int createDirectories(const char* path);

// Copies sourceDir\name to destDir\name block by block and gives the copy
// the source's date and time: 0, kNoSpace (a write or the final flush fell
// short; the partial file stays), kCantOpenSource, kCantCreateTarget or
// kCantReadSource (a read failed; the partial file stays).
int copyFile(const char* sourceDir, const char* name, const char* destDir);
