// Text of the archives for today's terminals and scripts: descriptions,
// comments and names are stored in code page 437 with CR LF line ends.
#pragma once
#include <cstddef>
#include <string>

// Code page 437 bytes to UTF-8; CR LF becomes LF. Every byte maps (0x00-0x7F
// as ASCII, a lone CR stays CR).
std::string Cp437ToUtf8(const char* text, size_t len);
