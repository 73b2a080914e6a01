// Reader of the configuration file VLVCS.CFG in the current directory.
//
// The file holds default switches. A switch is a run of characters that
// starts with '-' or '/' and ends at a blank, tab, line feed or form feed;
// double quotes inside it protect blanks (inside quotes \" is a quote, \\ a
// backslash, and any other backslash stays). '#' outside a switch starts a
// comment. The other
// printable characters in front of a switch form the line's word (at most 8
// kept); a switch applies when the word is empty or names the running tool
// without regard to case. A line feed or form feed empties the word.
#pragma once
#include <cstdint>

// Opens VLVCS.CFG for the tool section (at most 8 characters of it kept).
// Returns 1 when the file opened, 0 when there is none (no message).
int CfgOpen(const char* section);
// Text of the next switch that applies (leading '-' or '/' included, at most
// 256 characters), or nullptr at the end of the file; valid until the next
// call. After the end every call gives nullptr.
const char* CfgReadSwitch();
// Closes the file if it is open.
void CfgClose();
