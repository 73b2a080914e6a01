// Placeholder until the page is built.
#include "tools/web/webhtml.h"
#include "tools/web/webpages.h"
#include "tools/web/webstyle.h"

const char kTextStyle[] = "";
void WebTextPage(const WebSource&, const DosWebRequest&, DosWebReply* reply) { SetStatusPage(501, "Not built yet.", reply); }
void WebRawDownload(const WebSource&, const DosWebRequest&, DosWebReply* reply) { SetStatusPage(501, "Not built yet.", reply); }
void WebBlamePage(const WebSource&, const DosWebRequest&, DosWebReply* reply) { SetStatusPage(501, "Not built yet.", reply); }
