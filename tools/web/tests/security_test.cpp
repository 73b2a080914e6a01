// vlweb attacked as a hostile client and a hostile archive would: the
// headers of every reply, the library's own refusals included, and links
// made from archive data that lead back to what they name.
#include "tools/web/tests/servetest.h"

namespace {

class SecurityTest : public HistoryTest {
 protected:
  void SetUp() override { Archive(ForkedHistory()); }
};

// The head of a raw reply, its header lines as sent.
std::string HeadOf(const std::string& reply) { return reply.substr(0, reply.find("\r\n\r\n") + 2); }

TEST_F(SecurityTest, EveryReplyCarriesThePolicyOnceTheServersOwnRefusalsIncluded) {
  Vlweb web(dir_.path(), {});
  ASSERT_GT(web.port(), 0) << web.err();
  const std::string kClose = "Host: x\r\nConnection: close\r\n\r\n";
  struct Case {
    std::string request;
    int status;
  };
  const Case kCases[] = {
      {"GET / HTTP/1.1\r\n" + kClose, 200},
      {"GET /log/FOO.C_V HTTP/1.1\r\n" + kClose, 200},
      {"GET /nothing HTTP/1.1\r\n" + kClose, 404},
      {"GET /log/..%2fx HTTP/1.1\r\n" + kClose, 400},
      {"HEAD /labels HTTP/1.1\r\n" + kClose, 200},
      {"POST / HTTP/1.1\r\n" + kClose, 405},
      {"DELETE /log/FOO.C_V HTTP/1.1\r\n" + kClose, 405},
      {"GET /style.css HTTP/1.1\r\nContent-Length: 2\r\n" + kClose + "ab", 413},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + kClose, 414},
      {"GET / HTTP/1.1\r\nX-Big: " + std::string(9000, 'b') + "\r\n" + kClose, 400},
      {"NOT A REQUEST\r\n\r\n", 400},
  };
  for (const Case& c : kCases) {
    std::string what = c.request.substr(0, std::min<size_t>(40, c.request.find("\r\n")));
    std::string head = HeadOf(Exchange(web.port(), c.request));
    EXPECT_EQ(StatusOf(head), c.status) << what;
    for (const char* header : {"Content-Security-Policy: default-src 'none';", "X-Content-Type-Options: nosniff\r\n",
                               "Referrer-Policy: no-referrer\r\n", "Cache-Control: no-store\r\n"}) {
      size_t at = head.find(std::string("\r\n") + header);
      EXPECT_NE(at, std::string::npos) << what << ": " << header;
      // Once: a page's own headers take the place of the server's.
      EXPECT_EQ(head.find(std::string("\r\n") + header, at + 1), std::string::npos) << what << ": " << header;
    }
  }
  EXPECT_EQ(web.Break(), 0);
}

}  // namespace
