// The annotation page: vlcat /a as a table, each line with the revision
// that brought it (linked to that revision's text), the lines of one
// revision in a row grouped under its date and comment, and every
// revision named listed once with its whole comment.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/web/webhtml.h"
#include "tools/web/webpages.h"
#include "tools/web/webtextfmt.h"
#include "tools/web/webversion.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// How much of a comment's first line stands beside a group of lines.
enum : size_t { COMMENT_SHOWN = 120 };
// How many bytes of a binary chunk its row shows in hexadecimal.
enum : size_t { CHUNK_SHOWN = 16 };

std::string Field(const char* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n]) n++;
  return std::string(text, n);
}

// The two cells that open a group of lines of one revision: the revision
// linked to its text, its date and comment's first line beside it.
std::string GroupCells(const std::string& key, const HistoryVersion& v) {
  uint16_t rev = v.Hdr.Revision;
  std::string date = HtmlEscape(WebDateText(v.Hdr.lDate));
  std::string line = WebCommentLine(v.Comment, COMMENT_SHOWN);
  std::string title = "Revision " + std::to_string(rev) + ", " + date;
  if (!line.empty()) title += ": " + line;
  std::string cells = "<td><a href=\"" + HtmlEscape(LinkText(key, rev)) +
                      "\" title=\"" + title + "\">" + std::to_string(rev) + "</a></td>";
  cells += "<td title=\"" + title + "\"><a href=\"#rev-" + std::to_string(rev) +
           "\">" + date + "</a> " + line + "</td>";
  return cells;
}

// A chunk of a binary version: its first bytes in hexadecimal and its size.
void AppendChunk(const char* p, size_t n, std::string* html) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < n && i < CHUNK_SHOWN; i++) {
    if (i) *html += ' ';
    *html += kHex[uint8_t(p[i]) >> 4];
    *html += kHex[uint8_t(p[i]) & 15];
  }
  if (n > CHUNK_SHOWN) *html += " ...";
  *html += " (";
  WebAppendNumber(n, html);
  *html += n == 1 ? " byte)" : " bytes)";
}

void AppendRevisions(const std::string& key, const ArchiveHistory& history,
                     std::vector<size_t> entries, std::string* html) {
  std::sort(entries.begin(), entries.end(), [&](size_t a, size_t b) {
    return history.Versions[a].Hdr.Revision > history.Versions[b].Hdr.Revision;
  });
  *html += "<h2>Revisions</h2>\n<dl class=\"tx-revs\">\n";
  for (size_t e : entries) {
    const HistoryVersion& v = history.Versions[e];
    std::string rev = std::to_string(v.Hdr.Revision);
    *html += "<dt id=\"rev-" + rev + "\"><a href=\"" + HtmlEscape(LinkText(key, v.Hdr.Revision)) +
             "\">Revision " + rev + "</a>, " + HtmlEscape(WebDateText(v.Hdr.lDate));
    std::string branch = Field(v.Hdr.Branch, sizeof v.Hdr.Branch);
    if (!branch.empty()) *html += ", branch " + HtmlText(branch);
    *html += "</dt>\n<dd class=\"tx-comment\">" + HtmlText(v.Comment) + "</dd>\n";
  }
  *html += "</dl>\n";
}

}  // namespace

void WebBlamePage(const WebSource& source, const DosWebRequest& request, DosWebReply* reply) {
  WebVersionQuery query;
  if (!WebParseVersionQuery(request, false, &query, reply)) return;
  WebVersion v;
  ErrorCode rc = WebReadVersion(source, &query, WEB_READ_ANNOTATED, &v);
  if (rc) return SetErrorPage(rc, reply);
  const VersionText& text = v.Text;
  const ArchiveHistory& history = v.History;
  std::string name = HtmlText(source.Name);
  uint16_t rev = text.Hdr.Revision;
  std::string revText = std::to_string(rev);
  std::string html = PageStart(name + " revision " + revText + " annotated");
  html.reserve(html.size() + text.Bytes.size() * 2 + text.Ends.size() * 120 + 4096);
  html += "<h1>" + name + " <small>revision " + revText + " annotated</small></h1>\n";
  html += "<p class=\"tx-links\"><a href=\"" + HtmlEscape(LinkLog(source.Key)) + "\">History</a>";
  html += "<a href=\"" + HtmlEscape(LinkText(source.Key, rev)) + "\">Text</a>";
  html += "<a href=\"" + HtmlEscape(LinkRaw(source.Key, rev)) + "\">Download</a></p>\n";
  if (text.Ends.empty()) {
    html += "<p class=\"tx-note\">This version holds no lines.</p>\n";
    html += PageEnd();
    return SetHtml(200, std::move(html), reply);
  }
  // The entry of each revision (the first of its number, as the selection
  // finds it) and the opening cells of its groups, each made once.
  std::unordered_map<uint16_t, size_t> entryOf;
  for (size_t e = history.Versions.size(); e-- > 0;) entryOf[history.Versions[e].Hdr.Revision] = e;
  std::vector<std::string> cellsOf(history.Versions.size());
  std::vector<size_t> named;
  html += "<table class=\"tx-code tx-blame\"><tbody>\n";
  size_t start = 0;
  uint16_t previous = 0;
  for (size_t i = 0; i < text.Ends.size(); i++) {
    // Every line has an origin, one of the history's revisions.
    uint16_t origin = i < v.Origins.size() ? v.Origins[i] : rev;
    bool first = i == 0 || origin != previous;
    previous = origin;
    html += first ? "<tr class=\"tx-first\" id=\"L" : "<tr id=\"L";
    WebAppendNumber(i + 1, &html);
    html += "\">";
    if (first) {
      auto found = entryOf.find(origin);
      size_t e = found == entryOf.end() ? v.Entry : found->second;
      if (cellsOf[e].empty()) {
        cellsOf[e] = GroupCells(source.Key, history.Versions[e]);
        named.push_back(e);
      }
      html += cellsOf[e];
    } else {
      html += "<td></td><td></td>";
    }
    html += "<td><a href=\"#L";
    WebAppendNumber(i + 1, &html);
    html += "\">";
    WebAppendNumber(i + 1, &html);
    html += "</a></td><td>";
    if (v.Binary) {
      AppendChunk(text.Bytes.data() + start, text.Ends[i] - start, &html);
    } else {
      WebAppendLineHtml(text.Bytes.data() + start, text.Ends[i] - start, &html);
    }
    html += "</td></tr>\n";
    start = text.Ends[i];
  }
  html += "</tbody></table>\n";
  AppendRevisions(source.Key, history, named, &html);
  html += PageEnd();
  SetHtml(200, std::move(html), reply);
}
