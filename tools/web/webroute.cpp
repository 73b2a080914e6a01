// From a request to a page: the target checked, the page and the archive it
// names found, the page made under the lock, and the headers of every reply.
#include <cstring>
#include <string>
#include <vector>

#include "tools/web/webhtml.h"
#include "tools/web/webpages.h"
#include "tools/web/website.h"

namespace {

// Pages are made from the archives' own data; scripts and styles come from
// this server alone, so that nothing an archive holds can run.
const char kSecurityPolicy[] =
    "default-src 'none'; style-src 'self'; img-src 'self' data:; script-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

// s holds what (lower case) without regard to ASCII case.
bool HasNoCase(const std::string& s, const char* what) {
  size_t n = std::strlen(what);
  for (size_t i = 0; i + n <= s.size(); i++) {
    size_t k = 0;
    while (k < n && (s[i + k] | 0x20) == what[k]) k++;
    if (k == n) return true;
  }
  return false;
}

// A target that could name something other than what its plain path
// says: an encoded separator in its path, an encoded NUL anywhere, a
// backslash, or a "." or ".." part. The query holds labels, branches and
// numbers, never a path, so a label such as 1.0/B may be asked for.
bool SuspectTarget(const DosWebRequest& request) {
  const std::string& t = request.Target;
  std::string path = t.substr(0, t.find('?'));
  if (HasNoCase(path, "%2f") || HasNoCase(path, "%5c") || HasNoCase(t, "%00")) return true;
  const std::string& p = request.Path;
  if (p.find('\\') != std::string::npos || p.find('\0') != std::string::npos) return true;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (part == "." || part == "..") return true;
    i = j + 1;
  }
  return false;
}

bool StartsWith(const std::string& s, const char* prefix, std::string* rest) {
  size_t n = std::strlen(prefix);
  if (s.compare(0, n, prefix) != 0) return false;
  *rest = s.substr(n);
  return true;
}

typedef void (*FilePage)(const WebSource&, const DosWebRequest&, DosWebReply*);

struct FileRoute {
  const char* Prefix;
  FilePage Page;
};
const FileRoute kFileRoutes[] = {
    {"/log/", WebLogPage},     {"/text/", WebTextPage}, {"/raw/", WebRawDownload},
    {"/blame/", WebBlamePage}, {"/diff/", WebDiffPage},
};

void Route(const WebSite& site, const DosWebRequest& request, DosWebReply* reply) {
  const std::string& path = request.Path;
  if (path == "/style.css") {
    reply->ContentType = "text/css; charset=utf-8";
    reply->Body = StyleSheet();
    return;
  }
  std::lock_guard<std::mutex> hold(WebPageLock());
  std::vector<WebSource> project;
  ErrorCode listed = WebListProject(site, &project);
  if (path == "/" || path == "/labels" || path == "/release") {
    // A part of the tree that cannot be read leaves the rest browsable,
    // with its message; a release without its files would be wrong data.
    if (listed && (project.empty() || path == "/release")) return SetErrorPage(listed, reply);
    std::string unread = listed ? ErrorMessageLine(listed) : std::string();
    if (path == "/release") return WebReleaseDownload(project, request, reply);
    if (path == "/") {
      WebProjectPage(project, request, reply);
    } else {
      WebLabelsPage(project, request, reply);
    }
    static const std::string kMain = "<main>\n";
    size_t at = reply->Body.find(kMain);
    if (!unread.empty() && at != std::string::npos) {
      reply->Body.insert(at + kMain.size(), "<p class=\"error\">" + HtmlText(unread) + "</p>\n");
    }
    return;
  }
  for (const FileRoute& r : kFileRoutes) {
    std::string key;
    if (!StartsWith(path, r.Prefix, &key)) continue;
    const WebSource* source = WebFindSource(project, key);
    if (!source) return SetStatusPage(404, "The project holds no archive " + HtmlText(key) + ".", reply);
    return r.Page(*source, request, reply);
  }
  SetStatusPage(404, "No such page.", reply);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& WebReplyHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy", kSecurityPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
  return headers;
}

std::mutex& WebPageLock() {
  static std::mutex lock;
  return lock;
}

void WebHandleRequest(const WebSite& site, const DosWebRequest& request, DosWebReply* reply) {
  if (SuspectTarget(request)) {
    SetStatusPage(400, "The address names no page of this project.", reply);
  } else {
    Route(site, request, reply);
  }
  for (const auto& h : WebReplyHeaders()) reply->Headers.push_back(h);
}
