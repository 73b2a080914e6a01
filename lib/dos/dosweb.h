// A local web server on the host's sockets, for a program that serves pages
// made on request: requests are read, bounded and answered by the server
// library on threads of their own, and each GET or HEAD request is handed
// to one handler. Nothing else reaches the handler: other methods are
// answered 405 here.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct DosWebRequest {
  std::string Method;  // "GET" or "HEAD"
  std::string Target;  // the request target as sent, still percent-encoded
  std::string Path;    // its path, percent-decoded
  std::vector<std::pair<std::string, std::string>> Query;  // decoded, in order
};

struct DosWebReply {
  int Status = 200;
  std::string ContentType = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> Headers;  // further headers
  std::string Body;
  // When set, the body is made in pieces as it is sent, in place of Body:
  // each call appends the next piece to *piece and returns true, or false
  // when it fails (the connection is then closed, so that a client never
  // takes a cut body for a whole one). A call that appends nothing ends the
  // body. Called on the server's thread for the request, after the handler
  // has returned.
  std::function<bool(std::string* piece)> Pieces;
};

// The request as the handler is given it, for method and target (the
// request target as sent): the path and the query's names and values
// percent-decoded ('+' a space in the query), in the order sent.
DosWebRequest DosWebRequestOf(const std::string& method, const std::string& target);

typedef std::function<void(const DosWebRequest& request, DosWebReply* reply)> DosWebHandler;

struct DosWebServer;

// Listens on address (a numeric IPv4 or IPv6 address, or a host name) and
// port (0: a free port of the host's choosing); *boundPort gets the port.
// Null when it cannot, *why then tells why in a few words.
DosWebServer* DosWebListen(const char* address, uint16_t port, uint16_t* boundPort,
                           std::string* why);

// Headers every reply of server carries, the server's own refusals (a
// request it cannot read, too long, of another method or with a body)
// included; a handler's header of the same name takes the place of one.
void DosWebSetHeaders(DosWebServer* server,
                      const std::vector<std::pair<std::string, std::string>>& headers);

// Serves the requests on server with handler until *stop is nonzero, then
// stops listening, lets the requests under way finish and returns. Slow or
// stalled clients are cut off after a few seconds, requests with a body or
// longer than the library's bounds are refused, and each connection has a
// thread of its own (up to a bound), so that no client holds up the others.
void DosWebServe(DosWebServer* server, const DosWebHandler& handler,
                 const volatile uint16_t* stop);

// Closes the server.
void DosWebClose(DosWebServer* server);
