// Placeholder until the page is built.
#include "tools/web/webhtml.h"
#include "tools/web/webpages.h"
#include "tools/web/webstyle.h"

const char kProjectStyle[] = "";
void WebProjectPage(const std::vector<WebSource>&, const DosWebRequest&, DosWebReply* reply) { SetStatusPage(501, "Not built yet.", reply); }
void WebLabelsPage(const std::vector<WebSource>&, const DosWebRequest&, DosWebReply* reply) { SetStatusPage(501, "Not built yet.", reply); }
void WebReleaseDownload(const std::vector<WebSource>&, const DosWebRequest&, DosWebReply* reply) { SetStatusPage(501, "Not built yet.", reply); }
