// Lines, numbers, dates and hex rows of the text and annotation pages.
#include "tools/web/webtextfmt.h"

#include <cstring>

#include "lib/dos/doscp437.h"
#include "lib/store/compress.h"
#include "tools/web/webhtml.h"

// Turns stored bytes, numbers and dates into page text. The line and hex functions share one table
// of 256 entries, built on first use and constant afterwards, while comment text goes through
// HtmlText instead. Lines, numbers and hex rows are appended to the caller's string; dates and
// comments come back as new strings.
[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// What each byte of a line becomes on a page, worked out once.
struct ByteHtml {
  // Not a C string: Len says how many bytes count, at most 6 (&quot;).
  char Text[7];
  uint8_t Len;
};

struct LineTable {
  ByteHtml Of[256];
  LineTable() {
    for (unsigned b = 0; b < 256; b++) {
      ByteHtml& e = Of[b];
      const char* entity = b == '&' ? "&amp;" : b == '<' ? "&lt;" : b == '>' ? "&gt;"
                         : b == '"' ? "&quot;" : b == '\'' ? "&#39;" : nullptr;
      if (entity) {
        e.Len = uint8_t(std::strlen(entity));
        std::memcpy(e.Text, entity, e.Len);
        continue;
      }
      if (b == '\t' || (b >= 0x20 && b < 0x7F)) {
        e.Text[0] = char(b);
        e.Len = 1;
        continue;
      }
      unsigned cp = b == 0 ? ' ' : DosCp437CodePoint(uint8_t(b));
      if (cp < 0x80) {
        e.Text[0] = char(cp);
        e.Len = 1;
      } else if (cp < 0x800) {
        // Two-byte UTF-8: byte 80h is U+00C7, giving C3 87.
        e.Text[0] = char(0xC0 | (cp >> 6));
        e.Text[1] = char(0x80 | (cp & 0x3F));
        e.Len = 2;
      } else {
        // Three-byte UTF-8: byte C4h is U+2500, giving E2 94 80.
        e.Text[0] = char(0xE0 | (cp >> 12));
        e.Text[1] = char(0x80 | ((cp >> 6) & 0x3F));
        e.Text[2] = char(0x80 | (cp & 0x3F));
        e.Len = 3;
      }
    }
  }
};

const LineTable& Table() {
  static const LineTable table;
  return table;
}

const char kHex[] = "0123456789abcdef";

}  // namespace

void WebAppendLineHtml(const char* p, size_t n, std::string* out) {
  // LF goes before CR, so that CR LF loses both; of CR CR LF the first CR stays and shows as a
  // glyph.
  if (n && p[n - 1] == '\n') n--;
  if (n && p[n - 1] == '\r') n--;
  const LineTable& t = Table();
  // Worked out in a buffer of its own, appended once: a line is at most
  // 255 bytes, each at most 6 on the page; longer runs go in parts.
  char buf[2048];
  size_t used = 0;
  for (size_t i = 0; i < n; i++) {
    const ByteHtml& e = t.Of[uint8_t(p[i])];
    // Tests for the full 7 bytes, not Len, because the copy below has that fixed size; the next
    // entry overwrites the surplus.
    if (used + sizeof e.Text > sizeof buf) {
      out->append(buf, used);
      used = 0;
    }
    std::memcpy(buf + used, e.Text, sizeof e.Text);
    used += e.Len;
  }
  out->append(buf, used);
}

void WebAppendNumber(size_t n, std::string* out) {
  char buf[24];
  size_t i = sizeof buf;
  // Digits fill the buffer from its end; testing after the first digit makes 0 print as "0".
  do {
    buf[--i] = char('0' + n % 10);
    n /= 10;
  } while (n);
  out->append(buf + i, sizeof buf - i);
}

std::string WebDateText(uint32_t lDate) {
  char date[25];
  FormatKeywordDate(lDate, date);
  return date;
}

std::string WebCommentLine(const std::string& comment, size_t max) {
  size_t end = comment.find_first_of("\r\n");
  if (end == std::string::npos) end = comment.size();
  // max counts stored bytes before escaping, so a cut cannot split a reference; "abcdef" with max
  // 4 gives "abcd...".
  bool cut = end > max;
  std::string line = HtmlText(comment.data(), cut ? max : end);
  if (cut) line += "...";
  return line;
}

void WebAppendHexView(const std::string& bytes, size_t limit, std::string* out) {
  size_t n = bytes.size() < limit ? bytes.size() : limit;
  const LineTable& t = Table();
  char row[96];
  for (size_t at = 0; at < n; at += 16) {
    size_t used = 0;
    for (int s = 28; s >= 0; s -= 4) row[used++] = kHex[(at >> s) & 15];
    row[used++] = ' ';
    for (size_t i = 0; i < 16; i++) {
      if (i == 8) row[used++] = ' ';
      row[used++] = ' ';
      // A short last row is padded with blanks, keeping its opening bar in column.
      if (at + i < n) {
        uint8_t b = uint8_t(bytes[at + i]);
        row[used++] = kHex[b >> 4];
        row[used++] = kHex[b & 15];
      } else {
        row[used++] = ' ';
        row[used++] = ' ';
      }
    }
    out->append(row, used);
    out->append("  |");
    for (size_t i = 0; i < 16 && at + i < n; i++) {
      uint8_t b = uint8_t(bytes[at + i]);
      // Narrower than the table, which keeps tabs and has glyphs for control bytes: here those
      // become '.'.
      if (b >= 0x20 && b < 0x7F) {
        out->append(t.Of[b].Text, t.Of[b].Len);
      } else {
        *out += '.';
      }
    }
    out->append("|\n");
  }
}
