// Escaping, links, the page frame and parameters shared by every page.
#include "tools/web/webhtml.h"

#include <cstdio>

#include "lib/frame/cp437.h"

// Builds the strings the pages are put together from and stores finished pages in a reply. Links
// are made by percent-encoding keys and labels, then adding parameters joined by a bare '&', so a
// caller passes the finished link through HtmlEscape before writing it into an attribute. An error
// page takes the numbered message through HtmlText, wraps it between PageStart and PageEnd, and
// hands it to SetHtml. Escaping can go byte by byte because every byte of a multibyte UTF-8
// character is 0x80 or above and so matches none of the five cases.
std::string HtmlEscape(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string HtmlText(const char* cp437, size_t len) {
  return HtmlEscape(Cp437ToUtf8(cp437, len));
}

std::string HtmlText(const std::string& cp437) { return HtmlText(cp437.data(), cp437.size()); }

namespace {

std::string Encode(const std::string& bytes, bool keepSlash) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that the shift below gives an index from 0 to 15: byte 0xE9 becomes "%E9", where
  // a negative char would index before kHex.
  for (unsigned char c : bytes) {
    // '%', '?', '#', '&' and '=' are not plain, so a key cannot end the path early and a value
    // cannot start another parameter.
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string RevParam(const char* name, uint16_t rev) {
  return std::string(name) + "=" + std::to_string(rev);
}

}  // namespace

std::string UrlPath(const std::string& bytes) { return Encode(bytes, true); }
std::string UrlQuery(const std::string& bytes) { return Encode(bytes, false); }

std::string LinkProject() { return "/"; }
std::string LinkLog(const std::string& key) { return "/log/" + UrlPath(key); }

// Without a revision k becomes the first parameter and takes the '?': key "a b.c" gives
// "/text/a%20b.c?r=3&k=1" for revision 3 and "/text/a%20b.c?k=1" for 0.
std::string LinkText(const std::string& key, uint16_t rev, bool asStored) {
  std::string link = "/text/" + UrlPath(key);
  if (rev) link += "?" + RevParam("r", rev);
  if (asStored) link += rev ? "&k=1" : "?k=1";
  return link;
}

std::string LinkRaw(const std::string& key, uint16_t rev, bool asStored) {
  std::string link = "/raw/" + UrlPath(key);
  if (rev) link += "?" + RevParam("r", rev);
  if (asStored) link += rev ? "&k=1" : "?k=1";
  return link;
}

std::string LinkBlame(const std::string& key, uint16_t rev) {
  std::string link = "/blame/" + UrlPath(key);
  if (rev) link += "?" + RevParam("r", rev);
  return link;
}

// A from of 0 asks for the difference against the parent, which the diff page takes as r alone.
std::string LinkDiff(const std::string& key, uint16_t from, uint16_t to) {
  std::string link = "/diff/" + UrlPath(key);
  if (from) return link + "?" + RevParam("a", from) + "&" + RevParam("b", to);
  return link + "?" + RevParam("r", to);
}

std::string LinkLabels() { return "/labels"; }

std::string LinkRelease(const std::string& label, const char* format) {
  // format goes in unencoded, so it must hold only characters that are plain in a URL.
  return "/release?v=" + UrlQuery(label) + "&as=" + format;
}

std::string PageStart(const std::string& titleHtml) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" + titleHtml + "</title>\n"
         "<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n"
         "<nav><a href=\"/\">Project</a> <a href=\"/labels\">Labels</a></nav>\n<main>\n";
}

std::string PageEnd() { return "</main>\n</body>\n</html>\n"; }

void SetHtml(int status, std::string html, DosWebReply* reply) {
  reply->Status = status;
  reply->ContentType = "text/html; charset=utf-8";
  reply->Body = std::move(html);
  // A reply filled in earlier may still have this set; clearing it leaves Body as the content.
  reply->Pieces = nullptr;
}

std::string ErrorMessageLine(ErrorCode code) {
  const char* text = ErrorText(code);
  char number[8];
  // Pads to four digits, so 804 prints as "0804".
  std::snprintf(number, sizeof number, "%04u", unsigned(code));
  return std::string(number) + ": " + (text ? text : "(Error text not found)");
}

void SetErrorPage(ErrorCode code, DosWebReply* reply) {
  char number[8];
  std::snprintf(number, sizeof number, "%04u", unsigned(code));
  std::string html = PageStart("Error " + std::string(number));
  html += "<h1>Cannot read the archive</h1>\n<p class=\"error\">" + HtmlText(ErrorMessageLine(code)) +
          "</p>\n";
  html += PageEnd();
  bool notStored = code == 101 || code == 108 || code == 109;
  SetHtml(notStored ? 404 : 500, std::move(html), reply);
}

// A status other than 404 or 400 is sent as given, under the title "Error".
void SetStatusPage(int status, const std::string& whatHtml, DosWebReply* reply) {
  std::string title = status == 404 ? "Not found" : status == 400 ? "Bad request" : "Error";
  std::string html = PageStart(title);
  html += "<h1>" + title + "</h1>\n<p class=\"error\">" + whatHtml + "</p>\n" + PageEnd();
  SetHtml(status, std::move(html), reply);
}

// The result points into request.Query, so it must not outlive the request.
const std::string* QueryValue(const DosWebRequest& request, const char* name) {
  for (const auto& p : request.Query) {
    if (p.first == name) return &p.second;
  }
  return nullptr;
}

bool QueryRevision(const DosWebRequest& request, const char* name, uint16_t* rev, bool* bad) {
  const std::string* v = QueryValue(request, name);
  if (!v) return false;
  uint32_t n = 0;
  // Five digits at most: "00007" is 7, but "000007" is refused. A longer string may wrap n in the
  // loop, which does no harm as ok is already false.
  bool ok = !v->empty() && v->size() <= 5;
  for (char c : *v) {
    if (c < '0' || c > '9') ok = false;
    else n = n * 10 + uint32_t(c - '0');
  }
  if (!ok || n == 0 || n > 65535) {
    *bad = true;
    // False here looks the same as an absent parameter, so the caller must test *bad, and must
    // clear it beforehand since it is only ever set. *rev keeps its old value.
    return false;
  }
  *rev = uint16_t(n);
  return true;
}
