// Shared by the browser tests of the web view: a real vlweb started on a
// project directory, and Debian's chromium, headless, loading its pages,
// with the DOM it rendered and the messages its console showed.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/runprog.h"

// The browser: VLWEB_CHROMIUM when set, else chromium or chromium-browser
// on PATH; "" when there is none.
std::string FindChromium();

// One page as the browser rendered it.
struct BrowserLoad {
  std::string Dom;                   // the DOM after the load (--dump-dom)
  std::vector<std::string> Console;  // the console's messages: CSP violations,
                                     // failed loads, script errors
  // Every response to a request for url_prefix...: the rest of its URL
  // (the target) and its HTTP status, in the order they came.
  std::vector<std::pair<std::string, int>> Responses;
  std::string Log;                   // the browser's whole standard error
  int ExitCode = -1;
};

// Loads url in a headless chromium with a profile of its own (removed
// afterwards), its console logged to standard error and its network events
// to a file, from which the responses to requests starting with server
// (an address, "http://127.0.0.1:PORT") are taken.
BrowserLoad LoadInBrowser(const std::string& chromium, const std::string& url,
                          const std::string& server);

// The console messages of a browser's standard error, one per entry.
std::vector<std::string> ConsoleMessages(const std::string& log);
// The responses to requests starting with server in a network log.
std::vector<std::pair<std::string, int>> ServerResponses(const std::string& netLog,
                                                         const std::string& server);

// vlweb serving the project in dir, its output kept in files of its own.
class VlwebServer {
 public:
  VlwebServer() = default;
  ~VlwebServer() { Stop(); }
  VlwebServer(const VlwebServer&) = delete;
  VlwebServer& operator=(const VlwebServer&) = delete;

  // Starts program in dir with args and waits for the address it prints
  // ("http://127.0.0.1:PORT"). False, with what it said in *why, when it
  // ends or prints none within 20 seconds.
  bool Start(const std::string& program, const std::string& dir,
             const std::vector<std::string>& args, std::string* why);
  // The break key (SIGINT), then SIGKILL if it has not ended in 10
  // seconds. Its exit code (128 + n when ended by signal n, -1 when it had
  // to be killed or was not running).
  int Stop();
  // What it wrote on standard error so far.
  std::string Errors() const;
  // The address, without a trailing '/'.
  const std::string& Address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  TempDir output_;
};

// The values of every href attribute in dom, character references decoded,
// in document order.
std::vector<std::string> Hrefs(const std::string& dom);
// The first of hrefs that starts with prefix, or "".
std::string FirstStartingWith(const std::vector<std::string>& hrefs, const std::string& prefix);
// How often what occurs in s.
size_t Occurrences(const std::string& s, const std::string& what);
// The text of dom with its tags left out and character references decoded.
std::string DomText(const std::string& dom);
