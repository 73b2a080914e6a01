// The diff page: two stored versions of a file compared as vldiff /r /r
// compares them (the same library calls, so the same chain and hunks), in
// one open of the archive, shown side by side or unified with a few lines
// of context, and a form to choose other versions.
#include <cstring>
#include <string>
#include <vector>

#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/compress.h"
#include "lib/store/history.h"
#include "lib/store/vcf.h"
#include "tools/diff/versiondiff.h"
#include "tools/web/webdiffview.h"
#include "tools/web/webhtml.h"
#include "tools/web/webpages.h"
#include "tools/web/webstyle.h"

const char kDiffStyle[] =
    ".diff-choose{margin:.6em 0}\n"
    ".diff-choose select{margin:0 .4em}\n"
    ".diff-note{font-weight:600}\n"
    "table.diff{font-family:ui-monospace,monospace;font-size:.9em;width:100%}\n"
    "table.diff td{padding:0 .4em;white-space:pre-wrap;word-break:break-all}\n"
    // The cells carry no class: side by side, number and line of the old
    // version, then of the new; unified, both numbers, the mark, the line.
    "table.side td:nth-child(odd),table.unified td:nth-child(-n+2){color:#777;text-align:right;"
    "width:3.5em;white-space:nowrap;user-select:none}\n"
    "table.unified td:nth-child(3){width:1em;color:#555}\n"
    "table.side td:nth-child(even){width:50%}\n"
    "table.diff tr.head th{background:#e8eef7;color:#23395d;font-weight:400;padding:.2em .4em}\n"
    "table.diff tbody.hunk+tbody.hunk tr.head th{border-top:.6em solid #fff}\n"
    // Side by side, a row of a removed line has no new line beside it, a
    // row of an added line no old one; a changed row has both.
    "table.side tr.del td:nth-child(2),table.unified tr.del td{background:#fde8e8}\n"
    "table.side tr.add td:nth-child(4),table.unified tr.add td{background:#e6f6e6}\n"
    "table.side tr.chg td:nth-child(2),table.unified tr.del.chg td{background:#fbe3c8}\n"
    "table.side tr.chg td:nth-child(4),table.unified tr.add.chg td{background:#dcefd0}\n"
    "table.side tr.del td:nth-child(4),table.side tr.add td:nth-child(2){background:#f4f4f4}\n";

namespace {

// Lines of context shown before and after each hunk.
constexpr uint32_t kDiffContext = 3;

// What the request asks for.
struct DiffRequest {
  uint16_t A = 0, B = 0;  // the versions compared (A the older side)
  uint16_t Single = 0;    // r=: B against its parent
  bool Unified = false;
};

std::string ViewParam(bool unified) { return unified ? "&view=unified" : ""; }

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The choice of two versions: a GET form with a list of the stored
// revisions on each side, newest first.
std::string ChooserHtml(const WebSource& source, const ArchiveHistory& history,
                        const DiffRequest& want) {
  auto select = [&](const char* name, uint16_t chosen) {
    std::string s = "<select name=\"" + std::string(name) + "\">";
    for (size_t k = history.Versions.size(); k-- > 0;) {
      const VersionHdr& v = history.Versions[k].Hdr;
      std::string rev = std::to_string(v.Revision);
      s += "<option value=\"" + rev + "\"" + (v.Revision == chosen ? " selected" : "") + ">" + rev;
      size_t branch = strnlen(v.Branch, sizeof v.Branch);
      if (branch) s += " (" + HtmlText(v.Branch, branch) + ")";
      s += "</option>";
    }
    return s + "</select>";
  };
  std::string html = "<form class=\"diff-choose\" method=\"get\" action=\"/diff/" +
                     HtmlEscape(UrlPath(source.Key)) + "\">";
  html += "<label>Revision" + select("a", want.A) + "</label>";
  html += "<label>against" + select("b", want.B) + "</label>";
  if (want.Unified) html += "<input type=\"hidden\" name=\"view\" value=\"unified\">";
  return html + "<button type=\"submit\">Compare</button></form>\n";
}

// The body of the page below the heading and the chooser: the headline
// vldiff gives, or the table of the hunks.
void ComparisonHtml(const WebSource& source, const DiffRequest& want, const VersionComparison& c,
                    std::string* html) {
  if (c.Identical) {
    *html += "<p class=\"diff-note\">versions identical</p>\n";
    return;
  }
  if (c.Different) {
    *html += "<p class=\"diff-note\">versions different</p>\n";
    return;
  }
  size_t removed = 0, added = 0, rows = 0, bytes = 0;
  auto count = [&](const std::vector<std::string_view>& lines, size_t times) {
    rows += lines.size();
    for (std::string_view l : lines) bytes += l.size() * times;
  };
  for (const VersionHunk& hunk : c.Hunks) {
    removed += hunk.Removed.size();
    added += hunk.Added.size();
    count(hunk.Removed, 1);
    count(hunk.Added, 1);
    count(hunk.Before, 2);
    count(hunk.After, 2);
  }
  // The page is made in one piece: room for the markup of every row (under
  // 200 bytes) and the lines (context lines twice), escapes aside.
  html->reserve(html->size() + (rows + c.Hunks.size()) * 200 + bytes + 4096);
  std::string key = source.Key;
  *html += "<p class=\"diff-summary\">" + Plural(c.Hunks.size(), "hunk", "hunks") + ": " +
           Plural(removed, "line", "lines") + " removed, " + Plural(added, "line", "lines") +
           " added. <a href=\"" + HtmlEscape(LinkDiff(key, want.A, want.B) + ViewParam(!want.Unified)) +
           "\">" + (want.Unified ? "Side by side" : "Unified") + "</a></p>\n";
  if (want.Unified) {
    DiffTableUnified(c.Hunks, html);
  } else {
    DiffTableSideBySide(c.Hunks, html);
  }
}

// The page once the archive is open and its history read: the versions
// compared, or the note of one that is not stored.
ErrorCode MakePage(VcfHandle* h, const WebSource& source, const ArchiveHistory& history,
                   DiffRequest want, int* status, std::string* html) {
  const std::string& key = source.Key;
  std::string name = HtmlText(source.Name);
  *html = PageStart("Differences of " + name);
  *html += "<h1>Differences of <a href=\"" + HtmlEscape(LinkLog(key)) + "\">" + name +
           "</a></h1>\n";
  if (want.Single) {
    int k = HistoryFindRevision(history, want.Single);
    int parent = k < 0 ? -1 : HistoryParentOf(history, size_t(k));
    want.B = want.Single;
    want.A = parent < 0 ? 0 : history.Versions[size_t(parent)].Hdr.Revision;
    if (k >= 0 && parent < 0) {
      std::string rev = std::to_string(want.Single);
      *html += "<p class=\"diff-note\">Revision <a href=\"" + HtmlEscape(LinkText(key, want.B)) +
               "\">" + rev + "</a> has no parent version to compare it with.</p>\n";
      *html += ChooserHtml(source, history, want) + PageEnd();
      return 0;
    }
    if (k < 0) want.A = want.B;  // reported below as not stored
  }
  VersionSpec first{}, second{};
  first.Flags = second.Flags = VS_BY_REVISION;
  first.Revision = want.A;
  second.Revision = want.B;
  KeywordValues values;
  BuildKeywordValues(&values, h, nullptr, 0, 0);
  bool binary = (h->Hdr.Flags & VCF_FLAG_BINARY) != 0;
  VersionComparison c;
  ErrorCode err = CompareStoredVersions(h, &first, &second, &values, binary, kDiffContext, &c);
  if (err && !c.Missing) return err;
  std::string a = std::to_string(want.A), b = std::to_string(want.B);
  if (c.Missing) {
    *status = 404;
    *html += "<p class=\"diff-note\">" + name + " does not exist in revision " +
             (c.Missing == 1 ? a : b) + "</p>\n";
  } else {
    *html += "<p class=\"diff-versions\">Revision <a href=\"" + HtmlEscape(LinkText(key, want.A)) +
             "\">" + a + "</a> against revision <a href=\"" + HtmlEscape(LinkText(key, want.B)) +
             "\">" + b + "</a> &middot; <a href=\"" +
             HtmlEscape(LinkDiff(key, want.B, want.A) + ViewParam(want.Unified)) +
             "\">swap</a></p>\n";
  }
  *html += ChooserHtml(source, history, want);
  if (!c.Missing) ComparisonHtml(source, want, c, html);
  *html += PageEnd();
  return 0;
}

}  // namespace

void WebDiffPage(const WebSource& source, const DosWebRequest& request, DosWebReply* reply) {
  DiffRequest want;
  bool bad = false;
  // r= names one version to compare with its parent; else a= and b= name both.
  bool single = QueryRevision(request, "r", &want.Single, &bad);
  bool pair = QueryRevision(request, "a", &want.A, &bad);
  pair = QueryRevision(request, "b", &want.B, &bad) && pair;
  const std::string* view = QueryValue(request, "view");
  want.Unified = view && *view == "unified";
  if (bad) return SetStatusPage(400, "A revision is a number from 1 to 65535.", reply);
  if (!single && !pair) {
    return SetStatusPage(400, "Name two revisions (a= and b=) or one (r=).", reply);
  }
  CopyBounded(AppState.CurrentFile, source.Name.c_str(), 96);
  CopyBounded(MessageArgs.VcfPath, source.VcfPath.c_str(), 96);
  VcfHandle h;
  ErrorCode err = VcfOpen(source.VcfPath.c_str(), VCF_READ, &h);
  if (err) return SetErrorPage(err, reply);
  ArchiveHistory history;
  err = ReadHistoryFrom(&h, &history);
  if (!err && history.Versions.empty()) err = 807;
  int status = 200;
  std::string html;
  if (!err) err = MakePage(&h, source, history, want, &status, &html);
  ErrorCode closeErr = VcfClose(&h);
  if (!err) err = closeErr;
  if (err) return SetErrorPage(err, reply);
  SetHtml(status, std::move(html), reply);
}
