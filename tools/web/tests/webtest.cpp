#include "tools/web/tests/webtest.h"

#include <strings.h>

#include <cstdlib>
#include <ctime>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(const std::string& s, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += char(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else if (plusIsSpace && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

DosWebRequest WebRequestFor(const std::string& target, const std::string& method) {
  DosWebRequest r;
  r.Method = method;
  r.Target = target;
  size_t q = target.find('?');
  r.Path = Decode(target.substr(0, q), false);
  if (q == std::string::npos) return r;
  std::string query = target.substr(q + 1);
  size_t i = 0;
  while (i <= query.size()) {
    size_t j = query.find('&', i);
    if (j == std::string::npos) j = query.size();
    std::string part = query.substr(i, j - i);
    if (!part.empty()) {
      size_t eq = part.find('=');
      std::string name = part.substr(0, eq);
      std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
      r.Query.push_back({Decode(name, true), Decode(value, true)});
    }
    i = j + 1;
  }
  return r;
}

DosWebReply WebGet(const WebSite& site, const std::string& target) {
  DosWebReply reply;
  WebHandleRequest(site, WebRequestFor(target), &reply);
  if (reply.Pieces) {
    std::string piece;
    for (;;) {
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
  home_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  setenv("TZ", "UTC", 1);
  tzset();
}

void InProjectTest::TearDown() { std::filesystem::current_path(home_); }
