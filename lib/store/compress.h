// Coding of line data: the text coding (82-word dictionary, runs of blanks,
// tabs and repeated bytes, keyword handling) and the binary coding (runs
// only), and the values that fill keywords in when lines are decoded.
//
// The coding is deterministic: a given line always codes to the same bytes,
// which is what lets a working file's lines be compared with stored lines by
// their coded form. Keyword values are never stored: '$Revision: 12 $' is
// stored as '$Revision: $' and filled in again on decoding when asked.
//
// Coders keep no state between calls, allocate nothing, and never read or
// write outside the buffers they are given, whatever the input holds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"

// Text coding codes.
enum : uint8_t {
  TC_HIGH = 128,         // 128 x: byte x (every byte of 128 or more)
  TC_TRIPLE = 129,       // 129 x: x three times
  TC_RUN = 130,          // 130 x n: x repeated n times (4..255)
  TC_BLANKS = 130,       // 131..162: 1..32 blanks (code - 130)
  TC_TABS = 162,         // 163..170: 1..8 tabs (code - 162)
  TC_WORD_FIRST = 171,   // 171..252: dictionary entry (code - 171)
  TC_WORD_LAST = 252,
};
// Binary coding codes: the escape set. A source byte with one of these
// values is never written as itself.
enum : uint8_t {
  BC_ESCAPE = 149,  // 149 x: byte x
  BC_RUN = 175,     // 175 x n: x repeated n times (4..255)
  BC_TRIPLE = 181,  // 181 x: x three times
  BC_ZERO2 = 213,   // two zero bytes
};

enum : uint16_t { WORD_COUNT = 82 };
// The dictionary in code order; entry p has code 171 + p. constexpr, so
// that the coder's tables are made by the compiler; inline, so that the
// program holds one copy.
inline constexpr const char* WordDictionary[WORD_COUNT] = {
    "\r\n",    "!=",      "((",       "))",       "*/",        "++",     "--",       "->",
    "/*",      "//",      ";\r\n",    "==",       "BOOL",      "DWORD",  "FALSE",    "HWND",
    "LONG",    "LPSTR",   "NULL",     "TRUE",     "Window",    "WM_",    "WORD",     "add",
    "and",     "begin",   "break",    "case",     "char",      "class",  "const",    "continue",
    "dec",     "default", "define",   "delete",   "double",    "do",     "else",     "endif",
    "end",     "enum",    "extern",   "float",    "for",       "function", "goto",   "hWnd",
    "ifdef",   "if",      "include",  "inc",      "int",       "lds",    "les",      "long",
    "mov",     "new",     "not",      "or",       "pop",       "print",  "procedure", "psz",
    "push",    "record",  "register", "return",   "short",     "signed", "sizeof",   "static",
    "struct",  "switch",  "then",     "typedef",  "type",      "union",  "unsigned", "void",
    "while",   "||",
};

// Output area sizes. CompressLine's output holds CODED_LINE_MAX (510)
// bytes. A decoded line can be longer than its 255 source bytes because
// keywords gain their values; EXPAND_AREA_SIZE holds the longest expansion
// of any coded line of up to 510 bytes produced by the coder (about 4.4K
// when every keyword is "$Name:$" with a 96-character name), with room over.
enum : uint16_t { EXPAND_AREA_SIZE = 8192 };

// What the coder needs to know about the file and the version.
struct KeywordValues {
  uint16_t Binary;         // 1: binary coding (FileHdr.Flags bit 0)
  uint16_t Expand;         // non-zero: decoding fills keyword values in
  char LabelText[17];      // Version: keyword
  char BranchText[17];     // Branch:
  char NameText[97];       // Name: (the FileHdr's SourceName)
  char RevisionText[32];   // Revision: ("%u")
  char DateText[32];       // Date: ('Wed Jan 02 02:03:55 1980', local time)
};

// Fills kv: zeroes it; when version is given, its Revision (as "%u"), Label
// and Branch; the SourceName and the binary flag from h->Hdr; the date text
// when date is not 0; Expand from expand. Returns 0.
ErrorCode BuildKeywordValues(KeywordValues* kv, const VcfHandle* h, const VersionSpec* version,
                             uint32_t date, uint16_t expand);

// The 24-character date text of a count of seconds since 1970, in local
// time; out holds 25 bytes.
void FormatKeywordDate(uint32_t seconds, char* out);

// Codes len input bytes (at most LINE_MAX; bytes beyond 255 are ignored)
// into out, which holds CODED_LINE_MAX bytes, with the binary coding when
// kv->Binary is set, else the text coding. Returns the coded length.
uint16_t CompressLine(const KeywordValues* kv, uint8_t* out, const uint8_t* in, uint16_t len);

// Decodes len coded bytes into out (outCap bytes; EXPAND_AREA_SIZE always
// suffices for coder output). Returns the number of bytes written; the
// result is not terminated. Malformed input (codes 253-255, an item cut
// short at the end) is decoded as far as it goes and never makes the
// decoder read or write outside its buffers; output beyond outCap is
// dropped.
uint16_t ExpandLine(const KeywordValues* kv, uint8_t* out, uint16_t outCap, const uint8_t* in,
                    uint16_t len);

// The four codings; same contracts as above.
uint16_t TextEncode(const KeywordValues* kv, uint8_t* out, const uint8_t* in, uint16_t len);
uint16_t TextDecode(const KeywordValues* kv, uint8_t* out, uint16_t outCap, const uint8_t* in,
                    uint16_t len);
uint16_t BinaryEncode(uint8_t* out, const uint8_t* in, uint16_t len);
// The text coding without processor-specific code; TextEncode gives the
// same bytes, by whichever path the processor allows. For tests and
// benchmarks.
uint16_t TextEncodePortable(const KeywordValues* kv, uint8_t* out, const uint8_t* in,
                            uint16_t len);
uint16_t BinaryDecode(uint8_t* out, uint16_t outCap, const uint8_t* in, uint16_t len);

// The keyword handler, run right after a lone '$' was written. *in and
// *remaining describe the input after that '$'; *out is the output position,
// outEnd the end of the output area. When the input starts with a keyword
// (any case) followed by a closing '$' ('$' byte when coded is false; the
// first coded item that writes a '$' when coded is true), writes the
// keyword's canonical text, then (fill set and the value not empty) a blank
// and the value, then one blank, and moves the input to the closing '$',
// which is left for the caller. Otherwise changes nothing.
void ExpandKeyword(const KeywordValues* kv, const uint8_t** in, uint16_t* remaining,
                   uint8_t** out, uint8_t* outEnd, bool fill, bool coded);
