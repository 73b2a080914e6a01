// The pages vlweb serves. Each is made under WebPageLock from the archives
// as they are now, reading each archive in one open (one consistent state
// per page), and sets the reply: the page, a download, or the page of the
// numbered message when an archive cannot be read.
#pragma once
#include <vector>

#include "lib/dos/dosweb.h"
#include "tools/web/website.h"

// "/": every file with its revision count, newest date and comment, labels,
// lock state, and the project's activity by month and branch.
void WebProjectPage(const std::vector<WebSource>& project, const DosWebRequest& request,
                    DosWebReply* reply);
// "/labels": every label of the project and the files and revisions it names.
void WebLabelsPage(const std::vector<WebSource>& project, const DosWebRequest& request,
                   DosWebReply* reply);
// "/release?v=LABEL&as=tar|zip": the labelled release as an archive whose
// members are the bytes vlcat /v writes.
void WebReleaseDownload(const std::vector<WebSource>& project, const DosWebRequest& request,
                        DosWebReply* reply);

// "/log/KEY": the file's history, newest first, with its graph.
void WebLogPage(const WebSource& source, const DosWebRequest& request, DosWebReply* reply);
// "/text/KEY?r=N[&k=1]": a version's text (k=1: keywords as stored).
void WebTextPage(const WebSource& source, const DosWebRequest& request, DosWebReply* reply);
// "/raw/KEY?r=N[&k=1]": a version's bytes as vlcat writes them.
void WebRawDownload(const WebSource& source, const DosWebRequest& request, DosWebReply* reply);
// "/blame/KEY?r=N": each line of a version with the revision that brought it.
void WebBlamePage(const WebSource& source, const DosWebRequest& request, DosWebReply* reply);
// "/diff/KEY?a=N&b=M[&view=unified]" (or "?r=N": N against its parent):
// two versions side by side or unified.
void WebDiffPage(const WebSource& source, const DosWebRequest& request, DosWebReply* reply);
