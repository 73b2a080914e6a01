// Fuzz target: a version control file as the web view serves it. Every page
// of the file (its log, each stored version's text, bytes, annotation and
// difference against its parent, the project and label pages, each label's
// release) is made from it through the router, as a browser would ask. No
// page may crash or read outside the file; every reply must be a page of
// its own kind or a numbered message (200, 404 or 500), never an archive's
// bytes unescaped in markup: no '<' of the file's text may open a tag.
//
// Each input is read as it is and, when that changes it, once more with its
// checksums made right (FuzzFixChecksums).
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "lib/dos/dosweb.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/history.h"
#include "tools/web/webhtml.h"
#include "tools/web/website.h"

namespace {

const char kPath[] = "FUZZ.VCF";

// The reply to target, its streamed body gathered.
DosWebReply Get(const WebSite& site, const std::string& target) {
  // Decoded as the server decodes it, so that the release of a label that
  // needs encoding finds its label.
  DosWebRequest request = DosWebRequestOf("GET", target);
  DosWebReply reply;
  WebHandleRequest(site, request, &reply);
  if (reply.Pieces) {
    std::string piece;
    for (size_t guard = 0; guard < 100000; guard++) {
      piece.clear();
      if (!reply.Pieces(&piece) || piece.empty()) break;
      reply.Body += piece;
    }
  }
  return reply;
}

// Tags a page may hold: none comes from the archive, so a tag name outside
// this list means archive text reached the markup unescaped.
bool KnownTag(const std::string& html, size_t at) {
  static const char* const kTags[] = {
      "!DOCTYPE", "html", "head", "meta", "title", "link", "body", "nav", "main", "a",
      "h1", "h2", "h3", "p", "table", "thead", "tbody", "tr", "th", "td", "pre", "code",
      "span", "div", "svg", "g", "circle", "line", "path", "rect", "text", "polyline",
      "title", "ul", "ol", "li", "form", "select", "option", "label", "input", "button",
      "br", "small", "strong", "em", "dl", "dt", "dd", "section", "details", "summary",
      "colgroup", "col", "caption", "b", "i", "abbr", "time", "header", "footer", "kbd",
      "tspan", "img", "hr", "sup", "sub", "mark", "ins", "del", "samp", "var", "ellipse",
      "polygon", "defs", "marker", "use", "fieldset", "legend", "output", "figure", "figcaption",
  };
  size_t p = at + 1;
  if (p < html.size() && html[p] == '/') p++;
  size_t e = p;
  while (e < html.size() && (std::isalnum(static_cast<unsigned char>(html[e])) || html[e] == '!')) e++;
  std::string name = html.substr(p, e - p);
  for (const char* t : kTags) {
    if (name == t) return true;
  }
  return false;
}

void CheckReply(const std::string& target, const DosWebReply& r) {
  if (r.Status != 200 && r.Status != 404 && r.Status != 500 && r.Status != 400) {
    FuzzFail("a page gives a status other than 200, 400, 404 or 500");
  }
  if (r.ContentType.compare(0, 9, "text/html") != 0) return;
  for (size_t i = r.Body.find('<'); i != std::string::npos; i = r.Body.find('<', i + 1)) {
    if (!KnownTag(r.Body, i)) {
      std::fprintf(stderr, "target %s: markup at %zu: %.40s\n", target.c_str(), i, r.Body.c_str() + i);
      FuzzFail("archive text reaches a page's markup unescaped");
    }
  }
}

void ServeAll() {
  WebSite site;
  site.Named = true;
  site.NamedSources.push_back({kPath, kPath, kPath});
  std::vector<std::string> targets = {"/", "/labels", "/log/FUZZ.VCF", "/text/FUZZ.VCF",
                                      "/raw/FUZZ.VCF", "/blame/FUZZ.VCF"};
  ArchiveHistory h;
  CopyBounded(MessageArgs.VcfPath, kPath, 96);
  ReadArchiveHistory(kPath, &h);
  size_t shown = 0;
  for (const HistoryVersion& v : h.Versions) {
    if (++shown > 8) break;
    std::string r = std::to_string(v.Hdr.Revision);
    targets.push_back("/text/FUZZ.VCF?r=" + r);
    targets.push_back("/text/FUZZ.VCF?k=1&r=" + r);
    targets.push_back("/blame/FUZZ.VCF?r=" + r);
    targets.push_back("/diff/FUZZ.VCF?r=" + r);
    targets.push_back("/diff/FUZZ.VCF?view=unified&r=" + r);
  }
  size_t labels = 0;
  for (const LabelRec& l : h.Labels) {
    if (++labels > 4) break;
    std::string name(l.Label, strnlen(l.Label, sizeof l.Label));
    targets.push_back("/release?as=tar&v=" + UrlQuery(name));
    targets.push_back("/release?as=zip&v=" + UrlQuery(name));
  }
  for (const std::string& t : targets) CheckReply(t, Get(site, t));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzAsIsAndFixed(kPath, data, size, ServeAll);
  return 0;
}
