// The tables of the diff page (see webdiffview.h). A comparison of two
// long versions makes tens of thousands of rows, so rows are appended to
// the page in place.
#include "tools/web/webdiffview.h"

#include <cstring>

#include "tools/web/webhtml.h"

namespace {

// The part of a line shown: its line end dropped.
std::string_view ShownPart(std::string_view line) {
  size_t n = line.size();
  if (n && line[n - 1] == '\n') --n;
  if (n && line[n - 1] == '\r') --n;
  return line.substr(0, n);
}

// Whether HtmlText would give the bytes back as they are: plain ASCII,
// none of & < > " ' and no CR. Most lines are.
bool ShownAsIs(std::string_view text) {
  static const struct Plain {
    bool Byte[256];
    Plain() : Byte() {
      for (int c = 0; c < 128; ++c) Byte[c] = true;
      for (unsigned char c : {'&', '<', '>', '"', '\'', '\r'}) Byte[c] = false;
    }
  } kPlain;
  bool plain = true;
  for (unsigned char c : text) plain &= kPlain.Byte[c];
  return plain;
}

}  // namespace

void AppendDiffLine(std::string_view line, std::string* html) {
  std::string_view text = ShownPart(line);
  if (ShownAsIs(text)) {
    html->append(text.data(), text.size());
  } else {
    *html += HtmlText(text.data(), text.size());
  }
}

namespace {

// The page's rows gathered in a block of memory and appended to it a block
// at a time: a row is a dozen small pieces, and tens of thousands of rows
// are common.
class RowWriter {
 public:
  explicit RowWriter(std::string* out) : out_(out) {}
  ~RowWriter() { Flush(); }
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;
  void Put(const char* p, size_t n) {
    if (n == 0) return;  // p may be null then (an empty line's view)
    if (n > sizeof block_ - used_) {
      Flush();
      if (n > sizeof block_) {
        out_->append(p, n);
        return;
      }
    }
    memcpy(block_ + used_, p, n);
    used_ += n;
  }
  template <size_t N>
  void Text(const char (&literal)[N]) { Put(literal, N - 1); }
  void Text(const char* s) { Put(s, strlen(s)); }
  void Number(uint32_t n) {
    char digits[12];
    int k = 12;
    do {
      digits[--k] = char('0' + n % 10);
      n /= 10;
    } while (n);
    Put(digits + k, size_t(12 - k));
  }
  // A line as AppendDiffLine shows it.
  void Line(std::string_view line) {
    std::string_view text = ShownPart(line);
    if (ShownAsIs(text)) {
      Put(text.data(), text.size());
    } else {
      std::string escaped = HtmlText(text.data(), text.size());
      Put(escaped.data(), escaped.size());
    }
  }
  void Flush() {
    out_->append(block_, used_);
    used_ = 0;
  }

 private:
  std::string* out_;
  size_t used_ = 0;
  char block_[16384];
};

// What a hunk changes: lines removed and added (changed), or only one kind.
const char* HunkKind(const VersionHunk& h) {
  if (!h.Removed.empty() && !h.Added.empty()) return "changed";
  return h.Removed.empty() ? "added" : "removed";
}

// The hunk's <tbody> and its heading row.
void OpenHunk(const VersionHunk& h, RowWriter* w) {
  w->Text("<tbody class=\"hunk ");
  w->Text(HunkKind(h));
  w->Text("\" data-a=\"");
  w->Number(h.FirstA);
  w->Text("\" data-b=\"");
  w->Number(h.FirstB);
  w->Text("\">\n<tr class=\"head\"><th colspan=\"4\">--- &lt; ");
  w->Number(h.FirstA);
  w->Text(" --- &gt; ");
  w->Number(h.FirstB);
  w->Text(" ---</th></tr>\n");
}

// The cells of one side: its line number (0: none) and its text (none:
// empty). Rows are written lean, as tens of thousands make a page of
// megabytes: no class on a cell (the style sheet finds the columns by
// position and the kind of each from its row's class) and no end tag but
// the row's last cell's (a cell ends where the next begins; its text is
// escaped, so holds no tag). The last cell's end tag is kept, so that the
// row's line end falls outside the cell.
void SideCells(uint32_t number, const std::string_view* line, RowWriter* w) {
  w->Text("<td>");
  if (number) w->Number(number);
  w->Text("<td>");
  if (line) w->Line(*line);
}

void SideContext(const std::vector<std::string_view>& lines, uint32_t a, uint32_t b, RowWriter* w) {
  for (size_t k = 0; k < lines.size(); ++k) {
    w->Text("<tr class=\"ctx\">");
    SideCells(a + uint32_t(k), &lines[k], w);
    SideCells(b + uint32_t(k), &lines[k], w);
    w->Text("</td></tr>\n");
  }
}

// A row of the unified view: both line numbers (0: none), the mark and the
// line, written as lean as a side-by-side row.
void UnifiedRow(const char* kind, uint32_t a, uint32_t b, const char* mark, std::string_view line,
                RowWriter* w) {
  w->Text("<tr class=\"");
  w->Text(kind);
  w->Text("\"><td>");
  if (a) w->Number(a);
  w->Text("<td>");
  if (b) w->Number(b);
  w->Text("<td>");
  w->Text(mark);
  w->Text("<td>");
  w->Line(line);
  w->Text("</td></tr>\n");
}

}  // namespace

void DiffTableSideBySide(const std::vector<VersionHunk>& hunks, std::string* out) {
  RowWriter w(out);
  w.Text("<table class=\"diff side\">\n");
  for (const VersionHunk& h : hunks) {
    OpenHunk(h, &w);
    uint32_t before = uint32_t(h.Before.size());
    SideContext(h.Before, h.FirstA - before, h.FirstB - before, &w);
    size_t rows = h.Removed.size() > h.Added.size() ? h.Removed.size() : h.Added.size();
    for (size_t k = 0; k < rows; ++k) {
      bool left = k < h.Removed.size(), right = k < h.Added.size();
      // A line removed beside a line added is a changed line.
      w.Text(left && right ? "<tr class=\"chg\">" : left ? "<tr class=\"del\">" : "<tr class=\"add\">");
      SideCells(left ? h.FirstA + uint32_t(k) : 0, left ? &h.Removed[k] : nullptr, &w);
      SideCells(right ? h.FirstB + uint32_t(k) : 0, right ? &h.Added[k] : nullptr, &w);
      w.Text("</td></tr>\n");
    }
    SideContext(h.After, h.FirstA + uint32_t(h.Removed.size()),
                h.FirstB + uint32_t(h.Added.size()), &w);
    w.Text("</tbody>\n");
  }
  w.Text("</table>\n");
}

void DiffTableUnified(const std::vector<VersionHunk>& hunks, std::string* out) {
  RowWriter w(out);
  w.Text("<table class=\"diff unified\">\n");
  for (const VersionHunk& h : hunks) {
    OpenHunk(h, &w);
    uint32_t before = uint32_t(h.Before.size());
    for (uint32_t k = 0; k < before; ++k) {
      UnifiedRow("ctx", h.FirstA - before + k, h.FirstB - before + k, " ", h.Before[k], &w);
    }
    bool both = !h.Removed.empty() && !h.Added.empty();
    for (size_t k = 0; k < h.Removed.size(); ++k) {
      UnifiedRow(both ? "del chg" : "del", h.FirstA + uint32_t(k), 0, "-", h.Removed[k], &w);
    }
    for (size_t k = 0; k < h.Added.size(); ++k) {
      UnifiedRow(both ? "add chg" : "add", 0, h.FirstB + uint32_t(k), "+", h.Added[k], &w);
    }
    uint32_t a = h.FirstA + uint32_t(h.Removed.size()), b = h.FirstB + uint32_t(h.Added.size());
    for (size_t k = 0; k < h.After.size(); ++k) {
      UnifiedRow("ctx", a + uint32_t(k), b + uint32_t(k), " ", h.After[k], &w);
    }
    w.Text("</tbody>\n");
  }
  w.Text("</table>\n");
}
