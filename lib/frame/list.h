// The file walk: one source file name at a time from the command line (after
// wild-card expansion), from @name list files, or from the default list
// VLVCS.LST when the command line names no file.
//
// A list file holds names separated by blanks, tabs, carriage returns, line
// feeds or form feeds; '#' starts a comment to the end of the line; a name
// is at most 96 characters (the rest is dropped); a leading '^' is removed
// and sets the caret mark; a name equal to the list's own name (any case) is
// skipped, and the list's own name is always the first name it gives. With
// ListMode flag LM_FROM_VCS lists are read from version control (the version
// that FirstSpec selects, keywords expanded), otherwise as plain text files.
#pragma once
#include <cstdint>
#include "lib/frame/vcapp.h"

// Leaves the next name in AppState.CurrentFile and returns 1, or returns 0
// when the walk is over. *caret (may be null) is 1 when the name was written
// with a leading '^' in a list. Ends the run with 300 when the break key was
// pressed. A list that cannot be opened is reported (ReportError) and ends
// the walk.
int NextFile(uint16_t* caret);

// Opens the list name, from version control in vcsDir when fromVcs is set
// (the version that spec selects). Returns 0, 106 for a plain list that
// cannot be opened, or the retrieval's code.
ErrorCode ListOpen(const char* vcsDir, const char* name, uint16_t fromVcs,
                   VersionSpec* spec);
// The next name of the open list (valid until the next call), or nullptr at
// its end; *caret (may be null) as for NextFile.
const char* ListNext(uint16_t* caret);
// Releases the open list.
void ListClose();
