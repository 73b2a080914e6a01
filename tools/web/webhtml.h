// What every page shares: escaping of text from the archives, links, the
// page's frame and style sheet, the page for a numbered message, and the
// request's parameters.
#pragma once
#include <cstdint>
#include <string>

#include "lib/dos/dosweb.h"
#include "lib/frame/except.h"

// Text escaped for HTML element content and quoted attribute values:
// & < > " ' become references. The input is UTF-8.
std::string HtmlEscape(const std::string& utf8);
// Text stored in an archive (code page 437, CR LF) as escaped UTF-8.
std::string HtmlText(const std::string& cp437);
std::string HtmlText(const char* cp437, size_t len);

// Bytes percent-encoded for a URL's path (every byte but A-Z a-z 0-9 - . _ ~
// and '/') and for a query value (the same without '/').
std::string UrlPath(const std::string& bytes);
std::string UrlQuery(const std::string& bytes);

// The links of the pages (key: WebSource::Key; rev 0 leaves r out).
std::string LinkProject();
std::string LinkLog(const std::string& key);
std::string LinkText(const std::string& key, uint16_t rev, bool asStored = false);
std::string LinkRaw(const std::string& key, uint16_t rev, bool asStored = false);
std::string LinkBlame(const std::string& key, uint16_t rev);
std::string LinkDiff(const std::string& key, uint16_t from, uint16_t to);
std::string LinkLabels();
std::string LinkRelease(const std::string& label, const char* format);  // "tar" or "zip"

// The start of a page, up to and with <main>: title (escaped HTML) and a
// navigation line back to the project and the labels.
std::string PageStart(const std::string& titleHtml);
// The end of a page.
std::string PageEnd();
// Sets reply to status and the HTML page html.
void SetHtml(int status, std::string html, DosWebReply* reply);

// The numbered message of code as the utilities print it ("0804: " and the
// expanded text, MessageArgs as the failing read left them), in the bytes
// of the archives (HtmlText makes it a page's text).
std::string ErrorMessageLine(ErrorCode code);
// A page with the numbered message of code as the utilities print it
// ("0804: " and the expanded text, MessageArgs as the failing read left
// them): 404 for a version that is not stored (101, 108, 109), else 500.
void SetErrorPage(ErrorCode code, DosWebReply* reply);
// A plain 404 or 400 page saying what (escaped HTML).
void SetStatusPage(int status, const std::string& whatHtml, DosWebReply* reply);

// The style sheet every page links (/style.css).
const char* StyleSheet();

// The first value of parameter name, or null.
const std::string* QueryValue(const DosWebRequest& request, const char* name);
// Parameter name as a revision (decimal, 1-65535): false when absent;
// *bad set when present but not such a number.
bool QueryRevision(const DosWebRequest& request, const char* name, uint16_t* rev, bool* bad);
