// The router's own contract: suspect targets refused before any archive is
// looked at, unknown pages and archives 404, and the headers of every reply.
#include <gtest/gtest.h>

#include "tools/web/tests/webtest.h"

TEST(WebRoute, RefusesTargetsThatCouldLeadElsewhere) {
  WebSite site;
  site.Named = true;
  const char* const kSuspect[] = {
      "/log/..%2f..%2fetc%2fpasswd", "/log/SUB%2FFOO.C", "/log/SUB%5cFOO.C", "/log/FOO.C%00.txt",
      "/log/../FOO.C",               "/text/./FOO.C",    "/log/SUB/..",
  };
  for (const char* target : kSuspect) {
    DosWebReply r = WebGet(site, target);
    EXPECT_EQ(r.Status, 400) << target;
  }
}

TEST(WebRoute, UnknownPagesAndArchivesAreNotFoundAndEveryReplyCarriesThePolicy) {
  WebSite site;
  site.Named = true;
  site.NamedSources.push_back({"FOO.C", "FOO.C", "VLVCS\\FOO.C"});
  for (const char* target : {"/nothing", "/log/BAR.C", "/log/", "/etc/passwd"}) {
    DosWebReply r = WebGet(site, target);
    EXPECT_EQ(r.Status, 404) << target;
    EXPECT_NE(WebHeader(r, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(WebHeader(r, "X-Content-Type-Options"), "nosniff");
  }
  DosWebReply css = WebGet(site, "/style.css");
  EXPECT_EQ(css.Status, 200);
  EXPECT_EQ(css.ContentType, "text/css; charset=utf-8");
}
