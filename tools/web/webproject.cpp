// The project page: every archive of the project by directory, with what
// vllog /h and /l say of it, and the project's activity by month and branch.
// The archives are read one after another, each in one open, and only the
// rows and the month counts are kept of them.
#include <map>
#include <string>
#include <vector>

#include "lib/frame/vcapp.h"
#include "lib/store/compress.h"
#include "lib/store/history.h"
#include "tools/web/webactivity.h"
#include "tools/web/webhtml.h"
#include "tools/web/webpages.h"
#include "tools/web/webread.h"
#include "tools/web/webstyle.h"

const char kProjectStyle[] =
    "table.files{margin-bottom:1.5em}\n"
    "table.files th{border-bottom:1px solid #bbb}\n"
    "table.files tr.dir th{background:#eef1f6;border-bottom:0;padding-top:.5em}\n"
    "table.files td.count{text-align:right}\n"
    "table.files td.comment{white-space:pre-line;max-width:40em}\n"
    "table.files td.date{white-space:nowrap}\n"
    "ul.marks{list-style:none;margin:0;padding:0}\n"
    "ul.marks li{white-space:nowrap}\n"
    ".unstored{color:#777}\n"
    ".locked{color:#8a4b00}\n"
    ".activity-scroll{overflow-x:auto;margin-bottom:1em}\n"
    ".summary{color:#555}\n"
    "section.label{margin-bottom:1.2em}\n"
    ".downloads a{margin-right:1em}\n";

namespace {

std::string Num(uint64_t n) { return std::to_string(n); }

// Text of the archive without its trailing line ends.
std::string Trimmed(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) end--;
  return text.substr(0, end);
}

std::string FileCell(const WebSource& s, const ArchiveHistory* h) {
  std::string name = h && h->Hdr.SourceName[0] ? std::string(h->Hdr.SourceName)
                                               : s.Key.substr(WebKeyDirectory(s.Key).size());
  return "<td><a href=\"" + HtmlEscape(LinkLog(s.Key)) + "\">" + HtmlText(name) + "</a></td>";
}

// The labels of the archive in file order, each with the revision it names
// (linked when that version is stored).
std::string LabelsCell(const WebSource& s, const ArchiveHistory& h) {
  if (h.Labels.empty()) return "<td></td>";
  std::string cell = "<td><ul class=\"marks\">";
  for (const LabelRec& l : h.Labels) {
    if (HistoryFindRevision(h, l.Revision) >= 0) {
      cell += "<li>" + HtmlText(l.Label) + " <a href=\"" + HtmlEscape(LinkText(s.Key, l.Revision)) +
              "\">" + Num(l.Revision) + "</a></li>";
    } else {
      cell += "<li class=\"unstored\">" + HtmlText(l.Label) + " " + Num(l.Revision) +
              " (not stored)</li>";
    }
  }
  return cell + "</ul></td>";
}

// Whether locking is in use (vllog /h) and each locked version with its
// holder (vllog /l), newest first as vllog lists them.
std::string LocksCell(const WebSource& s, const ArchiveHistory& h) {
  std::string cell = "<td>";
  cell += (h.Hdr.Flags & VCF_FLAG_LOCKING) ? "on" : "off";
  std::string locked;
  for (size_t k = h.Versions.size(); k-- > 0;) {
    const VersionHdr& v = h.Versions[k].Hdr;
    if (!(v.VerFlags & VER_FLAG_LOCKED)) continue;
    locked += "<li class=\"locked\"><a href=\"" + HtmlEscape(LinkText(s.Key, v.Revision)) + "\">" +
              Num(v.Revision) + "</a> locked by " + HtmlText(v.LockedBy) + "</li>";
  }
  if (!locked.empty()) cell += "<ul class=\"marks\">" + locked + "</ul>";
  return cell + "</td>";
}

// The row of an archive read whole; its versions counted into activity.
std::string FileRow(const WebSource& s, const ArchiveHistory& h, ActivityCounts* activity) {
  std::string row = "<tr>" + FileCell(s, &h) + "<td class=\"count\">" + Num(h.Hdr.VersionCount) + "</td>";
  if (h.Versions.empty()) {
    row += "<td class=\"date\"></td><td class=\"comment\"></td>";
  } else {
    // The newest is the entry vllog lists first.
    const HistoryVersion& newest = h.Versions.back();
    char date[25];
    FormatKeywordDate(newest.Hdr.lDate, date);
    row += "<td class=\"date\">" + HtmlText(date) + "</td><td class=\"comment\">" +
           HtmlText(Trimmed(newest.Comment)) + "</td>";
  }
  row += LabelsCell(s, h) + LocksCell(s, h) + "</tr>\n";
  for (const HistoryVersion& v : h.Versions) ActivityAdd(activity, v.Hdr.lDate, v.Hdr.Branch);
  return row;
}

}  // namespace

void WebProjectPage(const std::vector<WebSource>& project, const DosWebRequest&, DosWebReply* reply) {
  // The archives by directory, each directory's in listing order.
  std::map<std::string, std::vector<size_t>> byDirectory;
  for (size_t i = 0; i < project.size(); i++) byDirectory[WebKeyDirectory(project[i].Key)].push_back(i);
  ActivityCounts activity;
  uint64_t versions = 0;
  size_t damaged = 0;
  std::string rows;
  for (const auto& dir : byDirectory) {
    rows += "<tr class=\"dir\"><th colspan=\"6\">" + (dir.first.empty() ? std::string("./") : HtmlText(dir.first)) +
            "</th></tr>\n";
    for (size_t i : dir.second) {
      const WebSource& s = project[i];
      ArchiveHistory h;
      ErrorCode rc = WebReadHistory(s, &h);
      if (rc) {
        damaged++;
        rows += "<tr class=\"damaged\">" + FileCell(s, nullptr) + "<td colspan=\"5\" class=\"error\">" +
                HtmlText(ErrorMessageLine(rc)) + "</td></tr>\n";
        continue;
      }
      versions += h.Versions.size();
      rows += FileRow(s, h, &activity);
    }
  }
  std::string html = PageStart("Project");
  html += "<h1>Project</h1>\n";
  if (project.empty()) {
    html += "<p>The project holds no archives.</p>\n" + PageEnd();
    return SetHtml(200, std::move(html), reply);
  }
  html += "<p class=\"summary\">" + Num(project.size()) + (project.size() == 1 ? " file, " : " files, ") +
          Num(versions) + (versions == 1 ? " version" : " versions");
  if (damaged) html += ", " + Num(damaged) + " that cannot be read";
  html += "</p>\n<h2>Activity</h2>\n<div class=\"activity-scroll\">\n" + ActivitySvg(activity) + "</div>\n";
  html += "<h2>Files</h2>\n<table class=\"files\">\n<thead><tr><th>File</th><th>Revisions</th>"
          "<th>Newest</th><th>Comment</th><th>Labels</th><th>Locking</th></tr></thead>\n<tbody>\n" +
          rows + "</tbody>\n</table>\n" + PageEnd();
  SetHtml(200, std::move(html), reply);
}
