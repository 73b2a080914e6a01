// Text of the archives for today's terminals and scripts: descriptions,
// comments and names are stored in code page 437 with CR LF line ends.
#pragma once
#include <cstddef>
#include <string>

// Code page 437 bytes to UTF-8; CR LF becomes LF. Every byte maps (0x00-0x7F
// as ASCII, a lone CR stays CR).
std::string Cp437ToUtf8(const char* text, size_t len);

// Text of the host (a command line, the environment) in UTF-8: as it is when
// it is valid UTF-8, else read as code page 437 (bytes typed on DOS). With
// boundCut, text cut at a field's bound, a UTF-8 sequence left incomplete
// at the very end is dropped rather than taking the whole text for code
// page 437.
std::string HostTextToUtf8(const char* text, size_t len, bool boundCut);
