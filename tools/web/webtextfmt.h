// The pieces the text and annotation pages are made of: a stored line as
// escaped UTF-8, numbers, dates, a comment's first line, and the hex view
// of a binary version. Each appends to a string that grows once per piece,
// so that a page of many lines is made in time linear in its size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Line [p, p + n) of a version without its line end (LF, CR LF or a lone
// CR), code page 437 as escaped UTF-8: & < > " ' as references, tabs kept,
// every other control byte as its glyph (00h a blank), so that no stray CR
// or other control reaches the page.
void WebAppendLineHtml(const char* p, size_t n, std::string* out);

// n in decimal.
void WebAppendNumber(size_t n, std::string* out);

// The date text of lDate as the utilities print it ('Wed Jan 02 02:03:55
// 1980', local time).
std::string WebDateText(uint32_t lDate);

// The first line of a stored comment (code page 437), at most max bytes
// of it, with "..." when cut, as escaped UTF-8.
std::string WebCommentLine(const std::string& comment, size_t max);

// The hex view of the first limit bytes of bytes: per row of 16 the
// offset (8 hexadecimal digits), the bytes in hexadecimal in two groups
// of eight, and the printable ASCII ones between bars ('.' for the
// others), escaped; one row a line.
void WebAppendHexView(const std::string& bytes, size_t limit, std::string* out);
