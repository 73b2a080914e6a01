// The labels page: every label of the project, labels that differ only in
// ASCII case taken as one (as /v selects them), with the file and revision
// each names and the downloads of its release.
#include <map>
#include <string>
#include <vector>

#include "tools/web/webhtml.h"
#include "tools/web/webpages.h"
#include "tools/web/webread.h"

namespace {

// One file a label names a version of.
struct LabelUse {
  size_t Source;  // in the project
  std::string NameHtml;
  uint16_t Revision;
  bool Stored;
};

struct LabelGroup {
  std::string Label;  // as first met (code page 437)
  std::vector<LabelUse> Uses;  // in listing order
  bool AnyStored = false;
};

std::string Upper(const char* s) {
  std::string out;
  for (; *s; s++) out += (*s >= 'a' && *s <= 'z') ? char(*s - 'a' + 'A') : *s;
  return out;
}

std::string Num(uint64_t n) { return std::to_string(n); }

std::string LabelSection(const std::vector<WebSource>& project, const LabelGroup& g) {
  std::string html = "<section class=\"label\">\n<h2>" + HtmlText(g.Label) + "</h2>\n";
  if (g.AnyStored) {
    // /v takes at most 16 characters: a longer label (a damaged record)
    // names no release.
    if (g.Label.size() <= 16) {
      html += "<p class=\"downloads\">Release: <a href=\"" + HtmlEscape(LinkRelease(g.Label, "tar")) +
              "\">tar</a> <a href=\"" + HtmlEscape(LinkRelease(g.Label, "zip")) + "\">zip</a></p>\n";
    }
  } else {
    html += "<p class=\"unstored\">This label names no stored version.</p>\n";
  }
  html += "<table>\n<thead><tr><th>File</th><th>Revision</th></tr></thead>\n<tbody>\n";
  for (const LabelUse& u : g.Uses) {
    const std::string& key = project[u.Source].Key;
    html += "<tr><td><a href=\"" + HtmlEscape(LinkLog(key)) + "\">" + u.NameHtml + "</a></td><td>";
    if (u.Stored) {
      html += "<a href=\"" + HtmlEscape(LinkText(key, u.Revision)) + "\">" + Num(u.Revision) + "</a>";
    } else {
      html += "<span class=\"unstored\">" + Num(u.Revision) + " (not stored)</span>";
    }
    html += "</td></tr>\n";
  }
  return html + "</tbody>\n</table>\n</section>\n";
}

}  // namespace

void WebLabelsPage(const std::vector<WebSource>& project, const DosWebRequest&, DosWebReply* reply) {
  std::map<std::string, LabelGroup> labels;  // by the label in upper case
  std::string unread;
  for (size_t i = 0; i < project.size(); i++) {
    const WebSource& s = project[i];
    ArchiveHistory h;
    ErrorCode rc = WebReadHistory(s, &h);
    // The source name below the key's directory, as the project page has it.
    std::string dir = WebKeyDirectory(s.Key);
    std::string nameHtml = HtmlText(!rc && h.Hdr.SourceName[0] ? dir + h.Hdr.SourceName : s.Key);
    if (rc) {
      unread += "<li><a href=\"" + HtmlEscape(LinkLog(s.Key)) + "\">" + nameHtml +
                "</a>: <span class=\"error\">" + HtmlText(ErrorMessageLine(rc)) + "</span></li>\n";
      continue;
    }
    for (const LabelRec& l : h.Labels) {
      // A later record of the same name is never the one /v selects.
      if (WebFindLabel(h, l.Label) != &l) continue;
      LabelGroup& g = labels[Upper(l.Label)];
      if (g.Uses.empty()) g.Label = l.Label;
      bool stored = HistoryFindRevision(h, l.Revision) >= 0;
      g.Uses.push_back({i, nameHtml, l.Revision, stored});
      g.AnyStored = g.AnyStored || stored;
    }
  }
  std::string html = PageStart("Labels");
  html += "<h1>Labels</h1>\n";
  if (!unread.empty()) {
    html += "<p class=\"error\">The labels of these archives cannot be read:</p>\n<ul>\n" + unread + "</ul>\n";
  }
  if (labels.empty()) html += "<p>The project holds no labels.</p>\n";
  for (const auto& g : labels) html += LabelSection(project, g.second);
  SetHtml(200, html + PageEnd(), reply);
}
