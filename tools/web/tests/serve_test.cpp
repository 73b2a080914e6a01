// vlweb as a client meets it: the real program started in a directory of
// archives, spoken to over HTTP by the server library's own client or by a
// raw socket (for what no client would send), and ended by the break key.
#include "tools/web/tests/servetest.h"

namespace {

// Runs the real server program against a directory holding one archive of a forked history,
// written before each test. A test builds a Vlweb, which forks the program and reads its address
// line; port() stays 0 if that line never came, so it is checked before any request. Requests then
// go through httplib, or through Exchange where the exact bytes matter. Break() returning 0 at the
// end shows that the server outlived what the test sent it and ended in order.
class ServeTest : public HistoryTest {
 protected:
  void SetUp() override { Archive(ForkedHistory()); }
};

TEST_F(ServeTest, PrintsItsLoopbackAddressAnswersEachRouteAndEndsCleanlyOnTheBreakKey) {
  // Taken once the archive is in place and compared after the server has ended, so a file added,
  // removed, resized or given a new time by serving shows up as a difference.
  auto before = Snapshot(dir_.path());
  Vlweb web(dir_.path(), {});
  ASSERT_GT(web.port(), 0) << web.line() << web.err();

  httplib::Client client("127.0.0.1", web.port());
  auto css = client.Get("/style.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->status, 200);
  EXPECT_EQ(css->get_header_value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_NE(css->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_FALSE(css->body.empty());

  struct Case {
    const char* target;
    int status;
  };
  // A name that decodes to hold a slash (%2f) or backslash (%5c) is refused as 400, while a
  // well-formed one that matches nothing is 404.
  const Case kCases[] = {
      {"/nothing", 404},
      {"/log/BAR.C_V", 404},
      {"/log/SUB%2fFOO.C_V", 400},
      {"/log/FOO.C%5c", 400},
  };
  for (const Case& c : kCases) {
    auto r = client.Get(c.target);
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, c.status) << c.target;
  }
  // The lower-case foo.c_v must find FOO.C_V: archive names are matched without regard to case.
  for (const char* page : {"/", "/labels", "/log/FOO.C_V", "/log/foo.c_v", "/text/FOO.C_V?r=2"}) {
    auto r = client.Get(page);
    ASSERT_TRUE(r) << page;
    EXPECT_TRUE(PageStatus(r->status)) << page << " " << r->status;
  }

  auto post = client.Post("/", "x=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
  for (const char* method : {"PUT", "DELETE", "PATCH", "OPTIONS"}) {
    std::string reply = Exchange(web.port(), std::string(method) + " / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(StatusOf(reply), 405) << method;
    EXPECT_NE(reply.find("Allow: GET, HEAD\r\n"), std::string::npos) << method;
  }

  // HEAD: the headers of GET, no body.
  std::string head = Exchange(web.port(), "HEAD /style.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(head), 200);
  EXPECT_NE(head.find("Content-Length: " + std::to_string(css->body.size()) + "\r\n"), std::string::npos);
  // For HEAD, Exchange reads until the server closes instead of stopping at Content-Length, so a
  // body sent by mistake would be caught here.
  EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "");

  EXPECT_EQ(web.Break(), 0);
  // Read after the exit, so this covers whatever the program printed between its address line and
  // its end.
  EXPECT_EQ(web.more(), "");
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

TEST_F(ServeTest, ListensOnThePortAndAddressGivenAndRefusesATakenPort) {
  int port = FreePort();
  {
    // The inner block keeps the first server running, and the port taken, while the second one
    // tries to listen on it.
    Vlweb web(dir_.path(), {"/p" + std::to_string(port)});
    EXPECT_EQ(web.line(), "http://127.0.0.1:" + std::to_string(port) + "/\n");
    // Taken by the first: the second says so and ends.
    Vlweb second(dir_.path(), {"/p" + std::to_string(port)});
    // The constructor stops reading at end of file, so a program that ends without printing leaves
    // the line empty and does not use up the ten-second deadline.
    EXPECT_EQ(second.line(), "");
    EXPECT_EQ(second.Wait(10), 2);
    EXPECT_EQ(second.err(),
              "vlweb: cannot listen on 127.0.0.1 port " + std::to_string(port) + ": the port is in use\n");
    EXPECT_EQ(web.Break(), 0);
  }
  // Not a number, above 65535, empty and negative. Run suits these because the program must end by
  // itself before it listens.
  for (const char* bad : {"/pabc", "/p70000", "/p", "/p-1"}) {
    RunResult r = Run(VLWEB_PATH, {bad});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_EQ(r.err, "0102: Switch 'p' invalid\n") << bad;
    EXPECT_EQ(r.out, "") << bad;
  }
  Vlweb six(dir_.path(), {"/a::1"});
  // Port 0 means that no address line was printed, which is taken as a machine without IPv6
  // loopback.
  if (six.port() == 0) GTEST_SKIP() << "no IPv6 loopback here: " << six.err();
  EXPECT_EQ(six.line(), "http://[::1]:" + std::to_string(six.port()) + "/\n");
  httplib::Client client("::1", six.port());
  auto css = client.Get("/style.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->status, 200);
  EXPECT_EQ(six.Break(), 0);
}

TEST_F(ServeTest, NoTargetLeadsOutsideTheProject) {
  // An archive outside, reached by a link planted in the project's
  // version-control directory and by a version-control directory below
  // that is itself a link: neither is an archive of the project.
  Archive(ForkedHistory(), "SECRET.C", "outside/VLVCS");
  Archive(ForkedHistory(), "BAR.C", "sub/VLVCS");
  std::filesystem::create_directories(dir_.file("linked"));
  // The link sits among the project's real archives under a proper archive name, so only its being
  // a link can keep it out.
  std::filesystem::create_symlink(VcfFile("SECRET.C", "outside/VLVCS"), VcfFile("EVIL.C"));
  std::filesystem::create_directory_symlink(dir_.file("outside/VLVCS"), dir_.file("linked/VLVCS"));

  struct Case {
    const char* target;
    int status;  // 0: a page of the archive
  };
  // Without /s only the top directory's archives are served. Targets with dot-dot, an encoded
  // separator or a zero byte get 400; those that are merely no archive's name, such as
  // /raw/C:/etc/passwd, get 404.
  const Case kPlain[] = {
      {"/raw/FOO.C_V", 0},
      {"/raw/EVIL.C_V", 404},
      {"/log/EVIL.C_V", 404},
      {"/raw/../outside/VLVCS/SECRET.C_V", 400},
      {"/raw/%2e%2e/outside/VLVCS/SECRET.C_V", 400},
      {"/raw/..%2foutside%2fVLVCS%2fSECRET.C_V", 400},
      {"/raw/..%5coutside%5cVLVCS%5cSECRET.C_V", 400},
      {"/raw/..\\outside\\VLVCS\\SECRET.C_V", 400},
      {"/raw/%2fetc%2fpasswd", 400},
      {"/raw//etc/passwd", 404},
      {"/raw/C:/etc/passwd", 404},
      {"/raw/C:%5cAUTOEXEC.BAT", 400},
      {"/raw/FOO.C_V%00", 400},
      {"/raw/VLVCS/FOO.C_V", 404},
      {"//etc/passwd", 404},
      {"http://127.0.0.1/raw/../outside/VLVCS/SECRET.C_V", 400},
  };
  Vlweb web(dir_.path(), {});
  ASSERT_GT(web.port(), 0) << web.err();
  for (const Case& c : kPlain) {
    // Sent raw, so that the dots, backslashes and escapes reach the server exactly as written in
    // the table.
    int status = StatusOf(Exchange(
        web.port(), "GET " + std::string(c.target) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    if (c.status) {
      EXPECT_EQ(status, c.status) << c.target;
    } else {
      EXPECT_TRUE(PageStatus(status)) << c.target << " " << status;
    }
  }
  EXPECT_EQ(web.Break(), 0);

  // With /s the directories below count too. SECRET.C_V is now reached by its real directory,
  // outside, but still not through linked, whose VLVCS is a link.
  const Case kTree[] = {
      {"/log/FOO.C_V", 0},
      {"/log/sub/BAR.C_V", 0},
      {"/log/SUB/BAR.C_V", 0},
      {"/log/linked/SECRET.C_V", 404},
      {"/log/outside/SECRET.C_V", 0},
      {"/log/EVIL.C_V", 404},
      {"/log/sub/../FOO.C_V", 400},
  };
  Vlweb tree(dir_.path(), {"/s"});
  ASSERT_GT(tree.port(), 0) << tree.err();
  httplib::Client client("127.0.0.1", tree.port());
  for (const Case& c : kTree) {
    auto r = client.Get(c.target);
    ASSERT_TRUE(r) << c.target;
    if (c.status) {
      EXPECT_EQ(r->status, c.status) << c.target;
    } else {
      EXPECT_TRUE(PageStatus(r->status)) << c.target << " " << r->status;
    }
  }
  EXPECT_EQ(tree.Break(), 0);
}

TEST_F(ServeTest, RequestsOfUnboundedSizeAreRefusedAndTheServerServesOn) {
  Vlweb web(dir_.path(), {});
  ASSERT_GT(web.port(), 0) << web.err();
  const std::string longName(100000, 'a');
  // Too long for the library's bounds: refused with its status.
  EXPECT_EQ(StatusOf(Exchange(web.port(), "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n")), 414);
  EXPECT_EQ(StatusOf(Exchange(web.port(), "GET / HTTP/1.1\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n")),
            400);
  // Past the bound of a request's head: the connection is cut.
  EXPECT_EQ(StatusOf(Exchange(web.port(), "GET /" + longName + " HTTP/1.1\r\n\r\n")), 0);
  // Each header line is only 108 to 111 bytes long, so what gets refused is their number, 2000
  // lines or some 220 KB in all.
  std::string manyHeaders = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 2000; i++)
    manyHeaders += "X-H" + std::to_string(i) + ": " + std::string(100, 'c') + "\r\n";
  EXPECT_EQ(StatusOf(Exchange(web.port(), manyHeaders + "\r\n")), 400);
  // An endless line, 64 MB or as much as the server takes before it cuts.
  {
    int s = Connect(web.port());
    ASSERT_GE(s, 0);
    // No line end is ever sent: the pieces join into one request line that keeps growing.
    std::string chunk = "GET /" + std::string(1 << 20, 'd');
    size_t sent = 0;
    for (int i = 0; i < 64; i++) {
      // MSG_NOSIGNAL turns a write to a cut connection into an error return; otherwise SIGPIPE
      // would kill the test process.
      ssize_t n = send(s, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += size_t(n);
    }
    // Each piece is 1 MB plus 5 bytes, so 64 complete sends would pass 64 MB. Staying below it
    // means that the server stopped taking the bytes.
    EXPECT_LT(sent, size_t(64) << 20);
    close(s);
  }
  // Bodies: a request carries none.
  std::string post = Exchange(web.port(), "POST / HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\nabc");
  // Only 3 of the announced 1000000000 bytes are sent, so the refusal has to come without waiting
  // for the body; Exchange gives up after 15 seconds.
  EXPECT_EQ(StatusOf(post), 405);
  EXPECT_EQ(StatusOf(Exchange(web.port(), "GET /style.css HTTP/1.1\r\nContent-Length: 5\r\n\r\nGET /")), 413);
  EXPECT_EQ(StatusOf(Exchange(
                web.port(),
                "GET /style.css HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")),
            413);
  // The body of a refused request is never taken for a request of its own.
  std::string smuggled = Exchange(web.port(),
                                  "POST / HTTP/1.1\r\nContent-Length: 43\r\n\r\n"
                                  "GET /style.css HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(smuggled), 405);
  EXPECT_EQ(smuggled.find("HTTP/1.1 200"), std::string::npos);

  httplib::Client client("127.0.0.1", web.port());
  auto css = client.Get("/style.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->status, 200);
  EXPECT_EQ(web.Break(), 0);
}

TEST_F(ServeTest, StalledAndTricklingClientsHoldOnlyTheirOwnConnection) {
  Vlweb web(dir_.path(), {});
  ASSERT_GT(web.port(), 0) << web.err();
  int stalled = Connect(web.port());
  ASSERT_GE(stalled, 0);
  // 27 bytes end in the middle of a header name, which leaves the server waiting for the rest of
  // the request.
  ASSERT_GT(send(stalled, "GET /style.css HTTP/1.1\r\nHo", 27, MSG_NOSIGNAL), 0);
  auto start = Clock::now();
  double trickleCut = 0;
  std::thread trickler([&] {
    int s = Connect(web.port());
    send(s, "GET /style.css HTTP/1.1\r\n", 25, MSG_NOSIGNAL);
    // The poll below doubles as the pace, about one byte a second. The connection is thus never
    // idle for long, and only a limit on the whole request can end it. The loop gives up by itself
    // at 20 seconds, so a time below 19 shows that the server did the cutting.
    while (Clock::now() < start + std::chrono::seconds(20) && send(s, "X", 1, MSG_NOSIGNAL) == 1) {
      struct pollfd p = {s, POLLIN, 0};
      if (poll(&p, 1, 1000) > 0) {
        char c[512];
        if (recv(s, c, sizeof c, 0) <= 0) break;
      }
    }
    trickleCut = std::chrono::duration<double>(Clock::now() - start).count();
    close(s);
  });

  // Others are served meanwhile, one after another and many at once.
  for (int i = 0; i < 10; i++) {
    httplib::Client client("127.0.0.1", web.port());
    auto r = client.Get("/style.css");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  std::vector<std::thread> many;
  std::atomic<int> served{0};
  for (int i = 0; i < 20; i++) {
    many.emplace_back([&] {
      httplib::Client client("127.0.0.1", web.port());
      auto r = client.Get("/nothing");
      if (r && r->status == 404) served++;
    });
  }
  for (std::thread& t : many) t.join();
  EXPECT_EQ(served, 20);
  char c;
  // A read without waiting gives -1 while the connection is open and silent; a closed one would
  // give 0.
  EXPECT_EQ(recv(stalled, &c, 1, MSG_DONTWAIT), -1) << "the stalled client was cut at once";

  // The stalled client is cut after a few idle seconds (told 400 or not),
  // the trickling one once its request has taken ten.
  std::string told;
  for (;;) {
    struct pollfd p = {stalled, POLLIN, 0};
    if (poll(&p, 1, 15000) != 1) break;
    char buf[512];
    ssize_t n = recv(stalled, buf, sizeof buf, 0);
    if (n <= 0) break;
    told.append(buf, size_t(n));
  }
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 15.0);
  EXPECT_TRUE(told.empty() || StatusOf(told) == 400) << told;
  close(stalled);
  // The join must come before trickleCut is read, since the other thread writes it without a lock.
  trickler.join();
  EXPECT_LT(trickleCut, 19.0);

  // A client stalled in its request, another in its keep-alive: the break
  // key ends the server at once all the same.
  int half = Connect(web.port());
  send(half, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
  int kept = Connect(web.port());
  send(kept, "GET /style.css HTTP/1.1\r\n\r\n", 27, MSG_NOSIGNAL);
  std::string reply;
  // The connection stays open after the reply, so its end is found by Content-Length and not by a
  // close.
  while (!WholeReply(reply)) {
    char buf[4096];
    ssize_t n = recv(kept, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, size_t(n));
  }
  EXPECT_EQ(StatusOf(reply), 200);
  // Two seconds only: the server must not sit out the time limits of the two open connections.
  EXPECT_EQ(web.Break(2), 0);
  close(half);
  close(kept);
}

TEST_F(ServeTest, ManyClientsWhileAnArchiveIsRewrittenGetWholeReplies) {
  Vlweb web(dir_.path(), {});
  ASSERT_GT(web.port(), 0) << web.err();
  std::atomic<bool> going{true};
  std::atomic<int> rewrites{0};
  // Each round adds a label to revision 2 and takes it off again, so the archive keeps changing
  // but does not grow.
  std::thread labeller([&] {
    for (int i = 0; going; i++) {
      std::string label = "L" + std::to_string(i);
      RunResult r = Run(VLLABEL_PATH, {"/a" + label, "/r2", "FOO.C"});
      if (r.exitCode == 0) rewrites++;
      Run(VLLABEL_PATH, {"/x", "/v" + label, "FOO.C"});
    }
  });
  const char* const kTargets[] = {
      "/",         "/labels", "/log/FOO.C_V", "/text/FOO.C_V?r=2", "/raw/FOO.C_V?r=1", "/diff/FOO.C_V?r=2",
      "/style.css"};
  std::atomic<int> replies{0}, errorPages{0};
  std::vector<std::string> faults;
  std::mutex faultLock;
  std::vector<std::thread> clients;
  for (int c = 0; c < 24; c++) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", web.port());
      // Even-numbered clients reuse their connection, odd-numbered ones open a new one for each
      // request.
      client.set_keep_alive(c % 2 == 0);
      for (int i = 0; i < 30; i++) {
        // Clients start at different targets and move on by one: client 3 begins with /text, then
        // /raw. The 7 must equal the number of targets.
        const char* target = kTargets[(c + i) % 7];
        auto r = client.Get(target);
        // A page or a numbered message will do, as a read may meet the archive in mid-change.
        // Another status or a broken reply is a fault.
        if (r && (PageStatus(r->status) || ErrorPage(r->status, r->body))) {
          replies++;
          if (r->status == 500) errorPages++;
          continue;
        }
        std::lock_guard<std::mutex> hold(faultLock);
        faults.push_back(std::string(target) + ": " +
                         (r ? std::to_string(r->status) : httplib::to_string(r.error())));
      }
    });
  }
  for (std::thread& t : clients) t.join();
  // Cleared only after the clients are done, so rewriting goes on through all their requests; the
  // labeller's join would never return without it.
  going = false;
  labeller.join();
  // The message is built only on failure, when faults[0] exists.
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first " << faults[0];
  EXPECT_EQ(replies, 24 * 30);
  // Without a single successful rewrite the test would have shown nothing.
  EXPECT_GT(rewrites, 0);
  // Recorded, not checked: how often a reader meets a rewrite depends on timing.
  RecordProperty("error_pages", errorPages);
  RecordProperty("rewrites", rewrites);
  EXPECT_EQ(web.Break(), 0);
  EXPECT_EQ(web.err(), "");
}

}  // namespace
