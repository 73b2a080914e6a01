// Shared by the tests of the web view: a request made in process, through
// the router, as the server would hand it on.
#pragma once
#include <filesystem>
#include <string>

#include "lib/dos/dosweb.h"
#include "tools/log/tests/historytest.h"
#include "tools/web/website.h"

// The request for target ("/log/FOO.C?r=2") as the server hands it on
// (DosWebRequestOf), method GET unless given.
DosWebRequest WebRequestFor(const std::string& target, const std::string& method = "GET");

// The reply WebHandleRequest gives for target, with a body made in pieces
// gathered into Body.
DosWebReply WebGet(const WebSite& site, const std::string& target);

// The value of header name in reply (first match, any case), or "".
std::string WebHeader(const DosWebReply& reply, const std::string& name);

// Archives in a temporary directory that the test itself works in, as the
// pages read them by the paths the programs use from there, with TZ=UTC.
class InProjectTest : public HistoryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::filesystem::path home_;
};
