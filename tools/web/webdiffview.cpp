// The tables of the diff page (see webdiffview.h).
#include "tools/web/webdiffview.h"

#include "tools/web/webhtml.h"

std::string DiffLineHtml(const std::string& line) {
  size_t n = line.size();
  if (n && line[n - 1] == '\n') --n;
  if (n && line[n - 1] == '\r') --n;
  return HtmlText(line.data(), n);
}

namespace {

std::string Number(uint32_t n) { return std::to_string(n); }

// What a hunk changes: lines removed and added (changed), or only one kind.
const char* HunkKind(const VersionHunk& h) {
  if (!h.Removed.empty() && !h.Added.empty()) return "changed";
  return h.Removed.empty() ? "added" : "removed";
}

// The hunk's <tbody> and its heading row over columns cells.
void OpenHunk(const VersionHunk& h, int columns, std::string* out) {
  std::string a = Number(h.FirstA), b = Number(h.FirstB);
  *out += "<tbody class=\"hunk " + std::string(HunkKind(h)) + "\" data-a=\"" + a + "\" data-b=\"" +
          b + "\">\n<tr class=\"head\"><th colspan=\"" + Number(columns) + "\">--- &lt; " + a +
          " --- &gt; " + b + " ---</th></tr>\n";
}

// A cell of a line number (0: none) and a cell of text, of class kind.
void SideCells(const char* kind, uint32_t number, const std::string* line, std::string* out) {
  *out += "<td class=\"ln\">";
  if (number) *out += Number(number);
  *out += "</td><td class=\"code " + std::string(kind) + "\">";
  if (line) *out += DiffLineHtml(*line);
  *out += "</td>";
}

void SideContext(const std::vector<std::string>& lines, uint32_t a, uint32_t b, std::string* out) {
  for (size_t k = 0; k < lines.size(); ++k) {
    *out += "<tr class=\"ctx\">";
    SideCells("ctx", a + uint32_t(k), &lines[k], out);
    SideCells("ctx", b + uint32_t(k), &lines[k], out);
    *out += "</tr>\n";
  }
}

void UnifiedRow(const char* kind, uint32_t a, uint32_t b, char mark, const std::string& line,
                std::string* out) {
  *out += "<tr class=\"" + std::string(kind) + "\"><td class=\"ln\">";
  if (a) *out += Number(a);
  *out += "</td><td class=\"ln\">";
  if (b) *out += Number(b);
  *out += "</td><td class=\"mark\">";
  *out += mark;
  *out += "</td><td class=\"code\">" + DiffLineHtml(line) + "</td></tr>\n";
}

}  // namespace

std::string DiffTableSideBySide(const std::vector<HunkInContext>& hunks) {
  std::string out = "<table class=\"diff side\">\n";
  for (const HunkInContext& c : hunks) {
    const VersionHunk& h = *c.Hunk;
    OpenHunk(h, 4, &out);
    uint32_t before = uint32_t(c.Before.size());
    SideContext(c.Before, h.FirstA - before, h.FirstB - before, &out);
    size_t rows = h.Removed.size() > h.Added.size() ? h.Removed.size() : h.Added.size();
    for (size_t k = 0; k < rows; ++k) {
      bool left = k < h.Removed.size(), right = k < h.Added.size();
      // A line removed beside a line added is a changed line.
      const char* row = left && right ? "chg" : left ? "del" : "add";
      out += "<tr class=\"" + std::string(row) + "\">";
      SideCells(left ? "del" : "none", left ? h.FirstA + uint32_t(k) : 0,
                left ? &h.Removed[k] : nullptr, &out);
      SideCells(right ? "add" : "none", right ? h.FirstB + uint32_t(k) : 0,
                right ? &h.Added[k] : nullptr, &out);
      out += "</tr>\n";
    }
    SideContext(c.After, h.FirstA + uint32_t(h.Removed.size()),
                h.FirstB + uint32_t(h.Added.size()), &out);
    out += "</tbody>\n";
  }
  return out + "</table>\n";
}

std::string DiffTableUnified(const std::vector<HunkInContext>& hunks) {
  std::string out = "<table class=\"diff unified\">\n";
  for (const HunkInContext& c : hunks) {
    const VersionHunk& h = *c.Hunk;
    OpenHunk(h, 4, &out);
    uint32_t before = uint32_t(c.Before.size());
    for (uint32_t k = 0; k < before; ++k) {
      UnifiedRow("ctx", h.FirstA - before + k, h.FirstB - before + k, ' ', c.Before[k], &out);
    }
    bool both = !h.Removed.empty() && !h.Added.empty();
    for (size_t k = 0; k < h.Removed.size(); ++k) {
      UnifiedRow(both ? "del chg" : "del", h.FirstA + uint32_t(k), 0, '-', h.Removed[k], &out);
    }
    for (size_t k = 0; k < h.Added.size(); ++k) {
      UnifiedRow(both ? "add chg" : "add", 0, h.FirstB + uint32_t(k), '+', h.Added[k], &out);
    }
    uint32_t a = h.FirstA + uint32_t(h.Removed.size()), b = h.FirstB + uint32_t(h.Added.size());
    for (size_t k = 0; k < c.After.size(); ++k) {
      UnifiedRow("ctx", a + uint32_t(k), b + uint32_t(k), ' ', c.After[k], &out);
    }
    out += "</tbody>\n";
  }
  return out + "</table>\n";
}
