/*
 * Turns a target into a request, runs it through the router without a socket and flattens a
 * piecewise reply into one string, so tests can compare whole bodies.
 */
#include "tools/web/tests/webtest.h"

#include <strings.h>

#include <cstdlib>
#include <ctime>

DosWebRequest WebRequestFor(const std::string& target, const std::string& method) {
  return DosWebRequestOf(method, target);
}

DosWebReply WebGet(const WebSite& site, const std::string& target) {
  DosWebReply reply;
  WebHandleRequest(site, WebRequestFor(target), &reply);
  if (reply.Pieces) {
    std::string piece;
    for (;;) {
      // An empty piece after a successful call ends the body, so text left from the last round
      // would hide the end.
      piece.clear();
      if (!reply.Pieces(&piece)) {
        reply.Status = -1;  // the server would cut the connection
        break;
      }
      if (piece.empty()) break;
      reply.Body += piece;
    }
    reply.Pieces = nullptr;
  }
  return reply;
}

std::string WebHeader(const DosWebReply& reply, const std::string& name) {
  for (const auto& h : reply.Headers) {
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
  }
  return "";
}

void InProjectTest::SetUp() {
  // Taken before the move, since TearDown needs the old directory to go back to.
  home_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  setenv("TZ", "UTC", 1);
  tzset();
}

void InProjectTest::TearDown() { std::filesystem::current_path(home_); }
