// The file page: the header vllog /h prints, then every version newest
// first as vllog lists it (the same records, read by LogRead in one open),
// beside the branch graph, each row linking to the version's text, its
// difference against its parent and its annotation.
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/frame/cp437.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/compress.h"
#include "lib/store/vcf.h"
#include "tools/log/logapi.h"
#include "tools/web/webgraph.h"
#include "tools/web/webhtml.h"
#include "tools/web/webpages.h"
#include "tools/web/webstyle.h"

// Rows are one WEB_GRAPH_LINE (20px) a line of text with WEB_GRAPH_PAD
// (2px) above and below, never wrapped, so that the graph's dots meet them.
const char kLogStyle[] =
    "table.loghead th{font-weight:600;padding-right:1.2em}\n"
    "table.loghead td.text{white-space:pre}\n"
    "table.log{margin-top:1em}\n"
    "table.log thead th{border-bottom:1px solid #bbb}\n"
    "table.log tbody td{line-height:20px;padding:2px .6em;white-space:nowrap;"
    "vertical-align:top;font-family:ui-monospace,monospace;font-size:13px}\n"
    "table.log tbody td *{line-height:20px;vertical-align:top}\n"
    "table.log tbody td.graph{padding:0;background:#fff}\n"
    "table.log tbody td.comment{white-space:pre}\n"
    "table.log svg.graph{display:block}\n"
    "table.log tbody tr:nth-child(even){background:#f3f5f9}\n"
    "table.log .label{background:#fdf2c4;border-radius:3px;padding:0 .3em;margin-right:.3em}\n"
    "table.log .added{color:#1a7f37}\n"
    "table.log .removed{color:#b31d28}\n"
    "table.log td.links a{margin-right:.6em}\n"
    "p.selection{font-style:italic}\n";

namespace {

// Archive text as escaped UTF-8, control characters as their pictures
// (U+2400...) and, unless multiLine, line ends too: each row's height
// follows from the line ends of its comment alone, which the graph's
// geometry needs, and nothing invisible hides in a name.
std::string Shown(const char* cp437, size_t len, bool multiLine = false) {
  std::string utf8 = Cp437ToUtf8(cp437, len);
  std::string out;
  out.reserve(utf8.size());
  for (unsigned char c : utf8) {
    if ((c < 0x20 && c != '\t' && !(multiLine && c == '\n')) || c == 0x7F) {
      unsigned picture = c == 0x7F ? 0x2421 : 0x2400 + c;  // three bytes of UTF-8
      out += char(0xE0 | (picture >> 12));
      out += char(0x80 | ((picture >> 6) & 0x3F));
      out += char(0x80 | (picture & 0x3F));
    } else {
      out += char(c);
    }
  }
  return HtmlEscape(out);
}
std::string Shown(const char* cp437) { return Shown(cp437, std::strlen(cp437)); }
std::string Shown(const std::string& cp437) { return Shown(cp437.data(), cp437.size()); }

// A multi-line text without its trailing line ends, as vllog shows it, and
// the number of lines it takes.
std::string ShownLines(const std::string& cp437, uint32_t* lines) {
  std::string out = Shown(cp437.data(), cp437.size(), true);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  *lines = 1;
  for (char c : out) *lines += c == '\n';
  return out;
}

std::string Number(uint32_t n) { return std::to_string(n); }

// The selection the query asks for, as vllog's /b, /r and /v: false (with
// the reason) when it is not one of them.
bool SelectionOf(const DosWebRequest& request, VersionSpec* spec, std::string* why) {
  *spec = VersionSpec{};
  int given = 0;
  bool bad = false;
  if (QueryRevision(request, "r", &spec->Revision, &bad)) {
    spec->Flags |= VS_BY_REVISION;
    given++;
  }
  if (bad) {
    *why = "The revision is not a number from 1 to 65535.";
    return false;
  }
  if (const std::string* b = QueryValue(request, "b")) {
    CopyBounded(spec->Branch, b->c_str(), 16);
    spec->Flags |= VS_BY_BRANCH;
    given++;
  }
  if (const std::string* v = QueryValue(request, "v")) {
    CopyBounded(spec->Label, v->c_str(), 16);
    spec->Flags |= VS_BY_LABEL;
    given++;
  }
  if (given > 1) {
    *why = "Give one of b, r and v.";
    return false;
  }
  return true;
}

void HeaderRow(std::string* html, const char* key, const std::string& valueHtml,
               const char* cls = nullptr) {
  *html += "<tr><th>";
  *html += key;
  *html += cls ? std::string("</th><td class=\"") + cls + "\">" : std::string("</th><td>");
  *html += valueHtml + "</td></tr>\n";
}

// What vllog /h prints.
void Header(std::string* html, const WebSource& source, const ArchiveHistory& h) {
  const FileHdr& f = h.Hdr;
  *html += "<table class=\"loghead\">\n";
  HeaderRow(html, "archive", Shown(source.VcfPath));
  HeaderRow(html, "source name", Shown(f.SourceName));
  HeaderRow(html, "coding", (f.Flags & VCF_FLAG_BINARY) ? "binary" : "text");
  HeaderRow(html, "locking", (f.Flags & VCF_FLAG_LOCKING) ? "on" : "off");
  HeaderRow(html, "format", Number(f.FormatVersion));
  HeaderRow(html, "versions", Number(f.VersionCount));
  HeaderRow(html, "labels", Number(f.LabelCount));
  if (!h.Description.empty()) {
    uint32_t lines = 0;
    HeaderRow(html, "description", ShownLines(h.Description, &lines), "text");
  }
  *html += "</table>\n";
}

std::string Link(const std::string& href, const std::string& textHtml) {
  return "<a href=\"" + HtmlEscape(href) + "\">" + textHtml + "</a>";
}

// One version's row (its graph cell made by the caller for the first).
void EntryRow(std::string* html, const WebSource& source, const LogHistory& log, size_t row,
              const std::string& commentHtml) {
  const LogEntry& e = log.Entries[row];
  const ArchiveHistory& h = log.History;
  const VersionHdr& v = h.Versions[e.Index].Hdr;
  const std::string& key = source.Key;
  bool parentStored = log.Parents[e.Index] >= 0;
  *html += "<td class=\"rev\">";
  *html += v.Revision ? Link(LinkText(key, v.Revision), Number(v.Revision)) : "0";
  *html += "</td><td class=\"parent\">";
  *html += v.ParentRevision ? Number(v.ParentRevision) : "none";
  *html += "</td><td class=\"branch\">";
  if (v.Branch[0]) *html += Link(LinkLog(key) + "?b=" + UrlQuery(v.Branch), Shown(v.Branch));
  char date[25];
  FormatKeywordDate(v.lDate, date);
  *html += "</td><td class=\"date\">" + std::string(date) + "</td><td class=\"lock\">";
  if (v.VerFlags & VER_FLAG_LOCKED) *html += Shown(v.LockedBy);
  *html += "</td><td class=\"labels\">";
  for (const std::string& l : e.Labels) *html += "<span class=\"label\">" + Shown(l) + "</span>";
  *html += "</td><td class=\"lines\">" + Number(e.Lines) + " <span class=\"added\">+" +
           Number(e.Added) + "</span> <span class=\"removed\">-" + Number(e.Removed) +
           "</span></td><td class=\"comment\">" + commentHtml + "</td><td class=\"links\">";
  if (v.Revision) {
    *html += Link(LinkText(key, v.Revision), "text");
    if (parentStored) *html += Link(LinkDiff(key, 0, v.Revision), "diff");
    *html += Link(LinkBlame(key, v.Revision), "blame");
  }
  *html += "</td></tr>\n";
}

// The page of what LogRead gave.
std::string LogPage(const WebSource& source, const VersionSpec& spec, const LogHistory& log) {
  const ArchiveHistory& h = log.History;
  std::string name = Shown(source.Name);
  std::string html = PageStart(name + " \xe2\x80\x93 history");
  html += "<h1>History of " + name + "</h1>\n";
  Header(&html, source, h);
  if (spec.Flags) {
    std::string what = (spec.Flags & VS_BY_BRANCH)  ? "the versions of branch " + Shown(spec.Branch)
                       : (spec.Flags & VS_BY_LABEL) ? "the version labelled " + Shown(spec.Label)
                                                    : "revision " + Number(spec.Revision);
    html += "<p class=\"selection\">Showing " + what + ". " + Link(LinkLog(source.Key), "All versions") +
            "</p>\n";
  }
  if (log.Entries.empty()) return html + "<p>No versions.</p>\n" + PageEnd();

  // The first entry of each revision, the one its links select.
  std::unordered_map<uint16_t, size_t> firstOf;
  for (size_t k = h.Versions.size(); k-- > 0;) firstOf[h.Versions[k].Hdr.Revision] = k;
  std::vector<uint32_t> lines(log.Entries.size());
  std::vector<std::string> comments(log.Entries.size());
  for (size_t r = 0; r < log.Entries.size(); r++) {
    comments[r] = ShownLines(h.Versions[log.Entries[r].Index].Comment, &lines[r]);
  }
  html += "<table class=\"log\">\n<thead><tr><th>graph</th><th>revision</th><th>parent</th>"
          "<th>branch</th><th>date</th><th>locked by</th><th>labels</th><th>lines</th>"
          "<th>comment</th><th></th></tr></thead>\n<tbody>\n";
  for (size_t r = 0; r < log.Entries.size(); r++) {
    const LogEntry& e = log.Entries[r];
    uint16_t rev = h.Versions[e.Index].Hdr.Revision;
    html += firstOf[rev] == e.Index ? "<tr id=\"r" + Number(rev) + "\">" : std::string("<tr>");
    if (r == 0) {
      html += "<td class=\"graph\" rowspan=\"" + Number(uint32_t(log.Entries.size())) + "\">" +
              WebGraphSvg(log, lines, source.Key) + "</td>";
    }
    EntryRow(&html, source, log, r, comments[r]);
  }
  html += "</tbody>\n</table>\n";
  return html + PageEnd();
}

}  // namespace

void WebLogPage(const WebSource& source, const DosWebRequest& request, DosWebReply* reply) {
  LogRequest lr;
  std::string why;
  if (!SelectionOf(request, &lr.Spec, &why)) return SetStatusPage(400, why, reply);
  CopyBounded(MessageArgs.VcfPath, source.VcfPath.c_str(), 96);
  CopyBounded(AppState.CurrentFile, source.Name.c_str(), 96);
  LogHistory log;
  ErrorCode rc = LogRead(source.VcfPath.c_str(), lr, &log);
  if (rc) return SetErrorPage(rc, reply);
  try {
    SetHtml(200, LogPage(source, lr.Spec, log), reply);
  } catch (const std::bad_alloc&) {
    SetErrorPage(202, reply);
  }
}
