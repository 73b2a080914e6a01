// The style sheet every page links: the common frame, then each page's part.
#include <string>

#include "tools/web/webhtml.h"
#include "tools/web/webstyle.h"

namespace {

// Stands first in the joined sheet, so a page part's rule of equal specificity overrides one here.
const char kBaseStyle[] =
    "body{font-family:system-ui,sans-serif;margin:0;color:#1b1b1b;background:#fff}\n"
    "nav{background:#23395d;padding:.4em 1em}\n"
    "nav a{color:#fff;margin-right:1.5em;text-decoration:none;font-weight:600}\n"
    "main{padding:1em}\n"
    "h1{font-size:1.3em}\n"
    "table{border-collapse:collapse}\n"
    "th,td{text-align:left;padding:.15em .6em;vertical-align:top}\n"
    "pre,code,.mono{font-family:ui-monospace,monospace}\n"
    ".error{color:#a00000;font-weight:600}\n";

}  // namespace

// Route calls this before taking WebPageLock, so it must not touch state that lock guards.
const char* StyleSheet() {
  // Joined on the first call; the language runs this initialisation once even when threads arrive
  // together.
  static const std::string sheet =
      std::string(kBaseStyle) + kProjectStyle + kLogStyle + kTextStyle + kDiffStyle;
  // The pointer outlives the call because the string is static and const.
  return sheet.c_str();
}
