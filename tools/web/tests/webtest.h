// Shared by the tests of the web view: a request made in process, through
// the router, as the server would hand it on.
#pragma once
#include <string>

#include "lib/dos/dosweb.h"
#include "tools/web/website.h"

// The request for target ("/log/FOO.C?r=2"): its path and query values
// percent-decoded, method GET unless given.
DosWebRequest WebRequestFor(const std::string& target, const std::string& method = "GET");

// The reply WebHandleRequest gives for target, with a body made in pieces
// gathered into Body.
DosWebReply WebGet(const WebSite& site, const std::string& target);

// The value of header name in reply (first match, any case), or "".
std::string WebHeader(const DosWebReply& reply, const std::string& name);
