// A version's text page and its download: the bytes vlcat writes, shown
// with line numbers (binary files as a hex view) or sent as they are.
#include <cstring>
#include <new>
#include <string>

#include "lib/frame/cp437.h"
#include "lib/store/history.h"
#include "lib/store/vcf.h"
#include "tools/web/webhtml.h"
#include "tools/web/webpages.h"
#include "tools/web/webstyle.h"
#include "tools/web/webtextfmt.h"
#include "tools/web/webversion.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

const char kTextStyle[] =
    ".tx-links a{margin-right:1em}\n"
    "dl.tx-about{display:grid;grid-template-columns:max-content 1fr;gap:.2em 1em}\n"
    "dl.tx-about dt{font-weight:bold}\n"
    "dl.tx-about dd{margin:0}\n"
    ".tx-comment{white-space:pre-wrap}\n"
    ".tx-note{color:#555;font-style:italic}\n"
    "table.tx-code{border-collapse:collapse;font-family:monospace;width:100%}\n"
    "table.tx-code td{padding:0 .5em;vertical-align:top}\n"
    "table.tx-code tr:target{background:#fff3c4}\n"
    "table.tx-code td:nth-last-child(2){text-align:right;color:#888;width:1%;user-select:none}\n"
    "table.tx-code td:nth-last-child(2) a{color:inherit;text-decoration:none}\n"
    "table.tx-code td:last-child{white-space:pre;tab-size:8}\n"
    "table.tx-blame tr.tx-first td{border-top:1px solid #ddd}\n"
    "table.tx-blame td:first-child{text-align:right;width:1%}\n"
    "table.tx-blame td:nth-child(2){width:20em;max-width:20em;overflow:hidden;"
    "text-overflow:ellipsis;white-space:nowrap;color:#555;font-family:sans-serif}\n"
    "dl.tx-revs dd{margin:0 0 .6em 2em}\n"
    "pre.tx-hex{font-family:monospace}\n";

namespace {

// The hex view of a binary version shows this much; the download has all.
enum : size_t { HEX_VIEW_LIMIT = 64 * 1024 };

std::string Field(const char* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n]) n++;
  return std::string(text, n);
}

// The labels of the history that name revision rev, escaped, by ", ".
std::string LabelsOf(const ArchiveHistory& history, uint16_t rev) {
  std::string out;
  for (const LabelRec& l : history.Labels) {
    if (l.Revision != rev) continue;
    if (!out.empty()) out += ", ";
    out += HtmlText(Field(l.Label, sizeof l.Label));
  }
  return out;
}

void AppendAbout(const WebVersion& v, std::string* html) {
  const VersionHdr& hdr = v.Text.Hdr;
  *html += "<dl class=\"tx-about\">\n";
  std::string branch = Field(hdr.Branch, sizeof hdr.Branch);
  if (!branch.empty()) *html += "<dt>Branch</dt><dd>" + HtmlText(branch) + "</dd>\n";
  *html += "<dt>Date</dt><dd>" + HtmlEscape(WebDateText(hdr.lDate)) + "</dd>\n";
  if (v.HaveHistory) {
    std::string labels = LabelsOf(v.History, hdr.Revision);
    if (!labels.empty()) *html += "<dt>Labels</dt><dd>" + labels + "</dd>\n";
  }
  if (hdr.VerFlags & VER_FLAG_LOCKED) {
    *html += "<dt>Locked by</dt><dd>" + HtmlText(Field(hdr.LockedBy, sizeof hdr.LockedBy)) + "</dd>\n";
  }
  if (v.HaveHistory) {
    const std::string& comment = v.History.Versions[v.Entry].Comment;
    *html += "<dt>Comment</dt><dd class=\"tx-comment\">" + HtmlText(comment) + "</dd>\n";
  }
  *html += "<dt>Size</dt><dd>";
  if (!v.Binary) {
    WebAppendNumber(v.Text.Ends.size(), html);
    *html += v.Text.Ends.size() == 1 ? " line, " : " lines, ";
  }
  WebAppendNumber(v.Text.Bytes.size(), html);
  *html += v.Text.Bytes.size() == 1 ? " byte</dd>\n</dl>\n" : " bytes</dd>\n</dl>\n";
}

// The revision the version derives from, or 0 when it is not stored.
uint16_t ParentOf(const WebVersion& v) {
  if (v.HaveHistory) {
    int p = HistoryParentOf(v.History, v.Entry);
    return p < 0 ? 0 : v.History.Versions[size_t(p)].Hdr.Revision;
  }
  const VersionHdr& hdr = v.Text.Hdr;
  return hdr.ParentRevision == hdr.Revision ? 0 : hdr.ParentRevision;
}

void AppendLinks(const WebSource& source, const WebVersion& v, bool asStored, std::string* html) {
  uint16_t rev = v.Text.Hdr.Revision;
  *html += "<p class=\"tx-links\"><a href=\"" + HtmlEscape(LinkLog(source.Key)) + "\">History</a>";
  *html += "<a href=\"" + HtmlEscape(LinkRaw(source.Key, rev, asStored)) + "\">Download</a>";
  *html += "<a href=\"" + HtmlEscape(LinkBlame(source.Key, rev)) + "\">Annotate</a>";
  uint16_t parent = ParentOf(v);
  if (parent) {
    *html += "<a href=\"" + HtmlEscape(LinkDiff(source.Key, 0, rev)) + "\">Changes from revision " +
             std::to_string(parent) + "</a>";
  }
  if (!v.Binary) {
    *html += "<a href=\"" + HtmlEscape(LinkText(source.Key, rev, !asStored)) + "\">" +
             (asStored ? "Keywords filled in" : "Keywords as stored") + "</a>";
  }
  *html += "</p>\n";
}

void AppendLines(const VersionText& text, std::string* html) {
  if (text.Ends.empty()) {
    *html += "<p class=\"tx-note\">This version holds no lines.</p>\n";
    return;
  }
  *html += "<table class=\"tx-code\"><tbody>\n";
  size_t start = 0;
  for (size_t i = 0; i < text.Ends.size(); i++) {
    *html += "<tr id=\"L";
    WebAppendNumber(i + 1, html);
    *html += "\"><td><a href=\"#L";
    WebAppendNumber(i + 1, html);
    *html += "\">";
    WebAppendNumber(i + 1, html);
    *html += "</a></td><td>";
    WebAppendLineHtml(text.Bytes.data() + start, text.Ends[i] - start, html);
    *html += "</td></tr>\n";
    start = text.Ends[i];
  }
  *html += "</tbody></table>\n";
}

void AppendHex(const WebSource& source, const WebVersion& v, std::string* html) {
  const std::string& bytes = v.Text.Bytes;
  *html += "<pre class=\"tx-hex\">";
  WebAppendHexView(bytes, HEX_VIEW_LIMIT, html);
  *html += "</pre>\n";
  if (bytes.size() > HEX_VIEW_LIMIT) {
    *html += "<p class=\"tx-note\">The first " + std::to_string(size_t(HEX_VIEW_LIMIT)) +
             " bytes are shown; <a href=\"" +
             HtmlEscape(LinkRaw(source.Key, v.Text.Hdr.Revision, false)) +
             "\">the download</a> holds all " + std::to_string(bytes.size()) + ".</p>\n";
  }
}

// The last component of a source name, and the Content-Disposition that
// offers it: the name as it is when it is plain printable ASCII, else a
// stand-in with '_' for every other byte and the name in UTF-8 as
// filename*, so that no byte of a name can end or add a header field.
std::string Disposition(const std::string& name) {
  size_t cut = name.find_last_of("/\\:");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (last.empty()) last = "download";
  std::string plain;
  bool asIs = true;
  for (unsigned char c : last) {
    bool ok = c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '%' && c != ';';
    plain += ok ? char(c) : '_';
    asIs = asIs && ok;
  }
  std::string d = "attachment; filename=\"" + plain + "\"";
  if (!asIs) d += "; filename*=UTF-8''" + UrlQuery(HostTextToUtf8(last.data(), last.size(), false));
  return d;
}

// The bytes vlcat writes of the version spec selects (CatVersion's read, in
// one open), and the name the download is offered under: the name given for
// a named source, as vlcat /o writes it; for an archive of the listing,
// known by its own path, the source name its header holds, as the release
// names its member.
ErrorCode ReadRaw(const WebSource& source, WebVersionQuery* query, std::string* bytes,
                  std::string* name) {
  VcfHandle h;
  // The whole path: the one the messages hold is cut at 96 characters.
  ErrorCode rc = VcfOpen(source.VcfPath.c_str(), VCF_READ, &h);
  if (rc) return rc;
  *name = source.Name;
  const char* held = h.Hdr.SourceName;
  size_t length = strnlen(held, sizeof h.Hdr.SourceName);
  if (source.Name == source.VcfPath && length) name->assign(held, length);
  try {
    VersionText text;
    rc = ReadVersionTextFrom(&h, &query->Spec, !query->AsStored, &text);
    bytes->swap(text.Bytes);
  } catch (const std::bad_alloc&) {
    rc = 202;
  }
  ErrorCode closeRc = VcfClose(&h);
  return rc ? rc : closeRc;
}

}  // namespace

void WebTextPage(const WebSource& source, const DosWebRequest& request, DosWebReply* reply) {
  WebVersionQuery query;
  if (!WebParseVersionQuery(request, true, &query, reply)) return;
  WebVersion v;
  ErrorCode rc = WebReadVersion(source, &query, WEB_READ_TEXT, &v);
  if (rc) return SetErrorPage(rc, reply);
  std::string name = HtmlText(source.Name);
  std::string rev = std::to_string(v.Text.Hdr.Revision);
  std::string html = PageStart(name + " revision " + rev);
  html.reserve(html.size() + v.Text.Bytes.size() * 2 + v.Text.Ends.size() * 80 + 4096);
  html += "<h1>" + name + " <small>revision " + rev + "</small></h1>\n";
  AppendLinks(source, v, query.AsStored, &html);
  AppendAbout(v, &html);
  if (v.Binary) {
    AppendHex(source, v, &html);
  } else {
    if (query.AsStored) html += "<p class=\"tx-note\">Keywords as stored, without their values.</p>\n";
    AppendLines(v.Text, &html);
  }
  html += PageEnd();
  SetHtml(200, std::move(html), reply);
}

void WebRawDownload(const WebSource& source, const DosWebRequest& request, DosWebReply* reply) {
  WebVersionQuery query;
  if (!WebParseVersionQuery(request, true, &query, reply)) return;
  WebSetMessageArgs(source);
  std::string bytes, name;
  ErrorCode rc = ReadRaw(source, &query, &bytes, &name);
  if (rc) return SetErrorPage(rc, reply);
  reply->Status = 200;
  reply->ContentType = "application/octet-stream";
  reply->Headers.push_back({"Content-Disposition", Disposition(name)});
  reply->Body.swap(bytes);
  reply->Pieces = nullptr;
}
