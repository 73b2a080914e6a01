// The server's own contract, in process: what the handler is given, and how
// a body made in pieces reaches the client, whole or visibly cut.
#include "tools/log/tests/historytest.h"

#include <httplib.h>

#include <atomic>
#include <thread>

#include "lib/dos/dosweb.h"

namespace {

// A server on a free loopback port with handler, served on a thread of its
// own until the object goes.
class ServedHere {
 public:
  explicit ServedHere(DosWebHandler handler) : handler_(std::move(handler)) {
    std::string why;
    server_ = DosWebListen("127.0.0.1", 0, &port_, &why);
    EXPECT_TRUE(server_) << why;
    if (server_) thread_ = std::thread([this] { DosWebServe(server_, handler_, &stop_); });
  }
  ~ServedHere() {
    stop_ = 1;
    if (thread_.joinable()) thread_.join();
    DosWebClose(server_);
  }
  int port() const { return port_; }

 private:
  DosWebHandler handler_;
  DosWebServer* server_ = nullptr;
  uint16_t port_ = 0;
  volatile uint16_t stop_ = 0;
  std::thread thread_;
};

TEST(DosWeb, TheHandlerTakesTheTargetAsSentAndItsPathAndQueryDecodedInOrder) {
  DosWebRequest seen;
  ServedHere web([&seen](const DosWebRequest& r, DosWebReply* reply) {
    seen = r;
    reply->Status = 201;
    reply->ContentType = "text/plain";
    reply->Headers.push_back({"X-Mine", "yes"});
    reply->Body = "made";
  });
  httplib::Client client("127.0.0.1", web.port());
  client.set_url_encode(false);  // the target goes as written
  auto r = client.Get("/log/SUB/A%20B.C_V?r=2&a=%26x+y&&flag&r=3");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, "made");
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain");
  EXPECT_EQ(r->get_header_value("X-Mine"), "yes");
  EXPECT_EQ(seen.Method, "GET");
  EXPECT_EQ(seen.Target, "/log/SUB/A%20B.C_V?r=2&a=%26x+y&&flag&r=3");
  EXPECT_EQ(seen.Path, "/log/SUB/A B.C_V");
  std::vector<std::pair<std::string, std::string>> query = {
      {"r", "2"}, {"a", "&x y"}, {"flag", ""}, {"r", "3"}};
  EXPECT_EQ(seen.Query, query);

  auto head = client.Head("/x");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 201);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(seen.Method, "HEAD");
}

TEST(DosWeb, ABodyInPiecesArrivesWholeOrVisiblyCut) {
  ServedHere web([](const DosWebRequest& r, DosWebReply* reply) {
    bool fail = r.Path == "/fail";
    auto count = std::make_shared<int>(0);
    reply->Pieces = [fail, count](std::string* piece) {
      if (++*count > 3) return !fail;  // three pieces, then the end or a failure
      *piece = std::string(100000, char('a' + *count));
      return true;
    };
  });
  httplib::Client client("127.0.0.1", web.port());
  auto whole = client.Get("/whole");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, std::string(100000, 'b') + std::string(100000, 'c') + std::string(100000, 'd'));
  auto cut = client.Get("/fail");
  EXPECT_FALSE(cut) << "a failed body passed for a whole one";
  // The server serves on.
  auto again = client.Get("/whole");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body.size(), 300000u);
}

// Replies go as made, whatever encodings the client accepts, as a browser
// sends them: the library would compress a large page for seconds.
TEST(DosWeb, RepliesAreSentUncompressed) {
  const std::string page(300000, 'x');
  ServedHere web([&page](const DosWebRequest& r, DosWebReply* reply) {
    reply->ContentType = "text/html; charset=utf-8";
    if (r.Path != "/pieces") {
      reply->Body = page;
      return;
    }
    auto sent = std::make_shared<bool>(false);
    reply->Pieces = [&page, sent](std::string* piece) {
      if (!*sent) *piece = page;
      *sent = true;
      return true;
    };
  });
  httplib::Client client("127.0.0.1", web.port());
  client.set_decompress(false);  // the bytes as they come
  for (const char* target : {"/body", "/pieces"}) {
    for (const char* accepted : {"gzip, deflate, br", "gzip", "br"}) {
      auto r = client.Get(target, {{"Accept-Encoding", accepted}});
      ASSERT_TRUE(r) << target;
      EXPECT_EQ(r->status, 200);
      EXPECT_FALSE(r->has_header("Content-Encoding")) << target << " " << accepted;
      EXPECT_TRUE(r->body == page) << target << " " << accepted << ": " << r->body.size() << " bytes";
    }
  }
}

}  // namespace
