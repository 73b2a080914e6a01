// vlweb attacked as a hostile client and a hostile archive would: the
// headers of every reply, the library's own refusals included, and links
// made from archive data that lead back to what they name.
#include "tools/web/tests/servetest.h"

#include <set>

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
    for (const char* header : {"Content-Security-Policy: default-src 'none';",
                               "X-Content-Type-Options: nosniff\r\n", "Referrer-Policy: no-referrer\r\n",
                               "Cache-Control: no-store\r\n"}) {
      size_t at = head.find(std::string("\r\n") + header);
      EXPECT_NE(at, std::string::npos) << what << ": " << header;
      // Once: a page's own headers take the place of the server's.
      EXPECT_EQ(head.find(std::string("\r\n") + header, at + 1), std::string::npos) << what << ": " << header;
    }
  }
  EXPECT_EQ(web.Break(), 0);
}

TEST_F(SecurityTest, ARequestForRangesGetsThePageOnceWhole) {
  Vlweb web(dir_.path(), {});
  ASSERT_GT(web.port(), 0) << web.err();
  httplib::Client client("127.0.0.1", web.port());
  std::string many = "bytes=0-";
  for (int i = 0; i < 2000; i++) many += ",0-";
  for (const char* page : {"/", "/log/FOO.C_V", "/raw/FOO.C_V?r=1", "/release?v=REL1&as=tar"}) {
    auto whole = client.Get(page);
    ASSERT_TRUE(whole) << page;
    for (const std::string& ranges : {many, std::string("bytes=1-2")}) {
      auto r = client.Get(page, {{"Range", ranges}});
      ASSERT_TRUE(r) << page;
      EXPECT_EQ(r->status, 200) << page;
      EXPECT_EQ(r->body.size(), whole->body.size()) << page << " " << ranges.substr(0, 12);
      EXPECT_TRUE(r->body == whole->body) << page << " " << ranges.substr(0, 12);
      EXPECT_EQ(r->get_header_value("Accept-Ranges"), "none") << page;
    }
  }
  EXPECT_EQ(web.Break(), 0);
}

TEST_F(SecurityTest, AnArchiveSwappedForALinkAfterTheListingIsNotReadThroughIt) {
  FixtureSpec secret = ForkedHistory();
  secret.Description = "TOPSECRET";
  Archive(secret, "SECRET.C", "outside/VLVCS");
  // The first request reads FOO.C_V; at the second's open, just after its
  // listing found the archive a plain file, a link to SECRET.C_V takes its
  // name.
  RunOptions shim = Preloading(VLTEST_OPENSHIM_PATH);
  shim.env["VLTEST_OPEN_MATCH"] = "FOO.C_V";
  shim.env["VLTEST_AT_SECOND_OPEN"] =
      "ln -s '" + VcfFile("SECRET.C", "outside/VLVCS") + "' VLVCS/LINK && mv -f VLVCS/LINK '" +
      VcfFile("FOO.C") + "'";
  Vlweb web(dir_.path(), {}, shim.env);
  ASSERT_GT(web.port(), 0) << web.err();
  httplib::Client client("127.0.0.1", web.port());
  auto first = client.Get("/log/FOO.C_V");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  auto swapped = client.Get("/log/FOO.C_V");
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(std::filesystem::is_symlink(VcfFile("FOO.C"))) << "the shim swapped nothing";
  EXPECT_TRUE(ErrorPage(swapped->status, swapped->body)) << swapped->status;
  EXPECT_EQ(swapped->body.find("TOPSECRET"), std::string::npos);
  // From then on the link is left out of the listing.
  auto after = client.Get("/log/FOO.C_V");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 404);
  EXPECT_EQ(web.Break(), 0);
}

TEST_F(SecurityTest, ADirectorySwappedForALinkAfterTheListingIsNotReadThroughIt) {
  FixtureSpec secret = ForkedHistory();
  secret.Description = "TOPSECRET";
  Archive(secret, "BAR.C", "outside/VLVCS");
  Archive(ForkedHistory(), "BAR.C", "sub/VLVCS");
  // At the second request's read of BAR.C_V, just after its listing found
  // sub/VLVCS a directory, a link to outside/VLVCS takes its name.
  RunOptions shim = Preloading(VLTEST_OPENSHIM_PATH);
  shim.env["VLTEST_OPEN_MATCH"] = "BAR.C_V";
  shim.env["VLTEST_AT_SECOND_OPEN"] =
      "mv sub/VLVCS sub/REAL && ln -s '" + dir_.file("outside/VLVCS") + "' sub/VLVCS";
  Vlweb web(dir_.path(), {"/s"}, shim.env);
  ASSERT_GT(web.port(), 0) << web.err();
  httplib::Client client("127.0.0.1", web.port());
  auto first = client.Get("/log/sub/BAR.C_V");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  auto swapped = client.Get("/log/sub/BAR.C_V");
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(std::filesystem::is_symlink(dir_.file("sub/VLVCS"))) << "the shim swapped nothing";
  EXPECT_TRUE(swapped->status == 200 || ErrorPage(swapped->status, swapped->body)) << swapped->status;
  EXPECT_EQ(swapped->body.find("TOPSECRET"), std::string::npos);
  auto after = client.Get("/log/sub/BAR.C_V");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 404);
  EXPECT_EQ(web.Break(), 0);
}

TEST_F(SecurityTest, PagesWhileVldelAndVllabelRewriteAnArchiveAreWholeOrANumberedMessage) {
  FixtureSpec spec;
  for (uint16_t rev = 1; rev <= 40; rev++) {
    std::vector<std::string> lines;
    for (int i = 0; i < 50; i++) lines.push_back("line " + std::to_string(i % (rev + 3)) + "\r\n");
    spec.Versions.push_back(HistVersion(rev, rev - 1, lines, "change " + std::to_string(rev)));
  }
  Archive(spec);
  Vlweb web(dir_.path(), {});
  ASSERT_GT(web.port(), 0) << web.err();
  std::atomic<bool> going{true};
  std::atomic<int> deletes{0};
  std::thread rewriter([&] {
    for (int rev = 40; rev > 1 && going; rev--) {
      Run(VLLABEL_PATH, {"/aMOVING", "/r" + std::to_string(rev - 1), "FOO.C"});
      if (Run(VLDEL_PATH, {"/r" + std::to_string(rev), "FOO.C"}).exitCode == 0) deletes++;
      Run(VLLABEL_PATH, {"/x", "/vMOVING", "FOO.C"});
    }
  });
  const char* const kTargets[] = {"/", "/labels", "/log/FOO.C_V", "/text/FOO.C_V", "/blame/FOO.C_V",
                                  "/raw/FOO.C_V", "/release?v=MOVING&as=tar"};
  std::atomic<int> faults{0}, cut{0};
  std::string firstFault;
  std::mutex faultLock;
  std::vector<std::thread> clients;
  for (int c = 0; c < 16; c++) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", web.port());
      for (int i = 0; i < 40; i++) {
        const char* target = kTargets[(c + i) % 7];
        auto r = client.Get(target);
        bool release = target[1] == 'r' && target[2] == 'e';
        // A page is whole: an HTML one ends as every page ends.
        bool html = r && r->get_header_value("Content-Type").compare(0, 9, "text/html") == 0;
        const std::string end = "</html>\n";
        bool whole = r && (!html || (r->body.size() >= end.size() &&
                                     r->body.compare(r->body.size() - end.size(), end.size(), end) == 0));
        if (whole && r->status == 200) continue;
        if (r && ErrorPage(r->status, r->body)) continue;
        // The label gone or moving: no release, or one cut where a member is missing.
        if (release && (!r || r->status == 404)) {
          cut++;
          continue;
        }
        std::lock_guard<std::mutex> hold(faultLock);
        if (faults++ == 0) {
          firstFault = std::string(target) + ": " + (r ? std::to_string(r->status) : "no reply");
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  going = false;
  rewriter.join();
  EXPECT_EQ(faults, 0) << firstFault;
  EXPECT_GT(deletes, 0);
  EXPECT_EQ(web.Break(), 0);
  EXPECT_EQ(web.err(), "");
}

// The href values of an HTML page that lead within the site.
std::vector<std::string> LinksOf(const std::string& html) {
  std::vector<std::string> links;
  std::regex href("href=\"(/[^\"]*)\"");
  for (auto m = std::sregex_iterator(html.begin(), html.end(), href); m != std::sregex_iterator(); ++m) {
    std::string link = (*m)[1];
    for (size_t at; (at = link.find("&amp;")) != std::string::npos;) link.replace(at, 5, "&");
    links.push_back(link);
  }
  return links;
}

TEST_F(SecurityTest, EveryLinkMadeFromArchiveDataLeadsToWhatItNames) {
  // Labels with a slash, a backslash, '+', '%', '&' and '#', and archives
  // whose host names hold blanks, '#', '?', '%', '+', quotes, '<', '&' and
  // bytes above 127: every link of the project, labels and file pages
  // reaches its page.
  FixtureSpec spec = ForkedHistory();
  spec.Labels.push_back({1, "A/B"});
  spec.Labels.push_back({2, "C\\D"});
  spec.Labels.push_back({4, "E+F%2F&G#"});
  Archive(spec);
  for (const char* name : {"A B#?%.C_V", "\xe9t\xe9.C_V", "q\"<&'.C_V", "p+l.C_V", "x%2f.C_V"}) {
    std::filesystem::copy_file(VcfFile("FOO.C"), dir_.file(std::string("VLVCS/") + name));
  }
  Vlweb web(dir_.path(), {});
  ASSERT_GT(web.port(), 0) << web.err();
  httplib::Client client("127.0.0.1", web.port());
  client.set_url_encode(false);
  std::vector<std::string> pages = {"/", "/labels"};
  std::set<std::string> seen(pages.begin(), pages.end());
  size_t releases = 0;
  for (size_t i = 0; i < pages.size() && i < 400; i++) {
    auto r = client.Get(pages[i].c_str());
    ASSERT_TRUE(r) << pages[i];
    EXPECT_EQ(r->status, 200) << pages[i];
    if (pages[i].compare(0, 9, "/release?") == 0) releases++;
    if (r->get_header_value("Content-Type").compare(0, 9, "text/html") != 0) continue;
    for (const std::string& link : LinksOf(r->body)) {
      // The file pages of FOO.C_V stand for those of its copies.
      bool fileOfCopy = link.compare(0, 5, "/log/") != 0 && link.find("/FOO.C_V") == std::string::npos &&
                        link.compare(0, 8, "/release") != 0 && link.find('/', 1) != std::string::npos;
      if (!fileOfCopy && seen.insert(link).second) pages.push_back(link);
    }
  }
  EXPECT_EQ(releases, 2u * 5);  // tar and zip of each label of a stored version
  for (const char* log : {"/log/A%20B%23%3F%25.C_V", "/log/%E9t%E9.C_V", "/log/q%22%3C%26%27.C_V",
                          "/log/p%2Bl.C_V", "/log/x%252f.C_V"}) {
    EXPECT_EQ(seen.count(log), 1u) << log;
  }
  EXPECT_EQ(web.Break(), 0);
}

}  // namespace
