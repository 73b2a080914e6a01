// The web server over cpp-httplib: the library parses and answers HTTP; this
// file bounds what one request may cost and hands GET and HEAD on.
//
// The library reads a request line or header line whole before it checks
// its length, and waits for each byte only up to its read timeout, so a
// client could feed it an endless line or hold a connection for ever one
// byte at a time. Each connection is therefore read through a stream of our
// own that gives up once a request's head passes kMaxRequestBytes or takes
// longer than kRequestSeconds, and served by a connection loop of our own
// around the library's request processing.
#include "lib/dos/dosweb.h"

#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

typedef std::chrono::steady_clock Clock;

const size_t kMaxThreads = 128;          // connections served at once
const size_t kMaxWaiting = 512;          // accepted connections waiting for a thread
const size_t kMaxRequestBytes = 64 << 10;  // a request's line and headers
const int kRequestSeconds = 10;          // to send one request, from its first byte
const int kIdleSeconds = 5;              // no byte for this long ends a request or a connection
const int kWriteSeconds = 5;             // a reply's bytes not taken for this long end it
const size_t kKeepAliveRequests = 100;   // requests on one connection
const int kConnectionSeconds = 60;       // no request starts on a connection older than this

// Waits up to ms milliseconds for sock to be ready for events, in steps of
// 100 ms so that a stop (*stopping) is seen; true when it is ready.
bool WaitFor(int sock, short events, int ms, const std::atomic<bool>* stopping) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left < 0) left = 0;
    struct pollfd p;
    p.fd = sock;
    p.events = events;
    p.revents = 0;
    int n = poll(&p, 1, std::min(left, 100));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (left == 0 || *stopping) return false;
  }
}

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

void AddressOf(const sockaddr_storage& a, socklen_t len, std::string* ip, int* port) {
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), len, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return;
  }
  *ip = host;
  *port = std::atoi(serv);
}

// One connection's socket as the library reads and writes it, buffered, with
// a bound on the bytes and the time of each request.
class BoundedStream : public httplib::Stream {
 public:
  BoundedStream(int sock, const std::atomic<bool>* stopping) : sock_(sock), stopping_(stopping) {}

  // Starts the next request's bounds.
  void StartRequest() {
    taken_ = 0;
    deadline_ = Clock::now() + std::chrono::seconds(kRequestSeconds);
  }

  bool Buffered() const { return at_ < end_; }

  // A read was refused: the request was too long, too slow or cut short,
  // and whatever the library answered, the connection ends after it.
  bool Refused() const { return refused_; }

  bool is_readable() const override {
    return Buffered() ||
           WaitFor(sock_, POLLIN, std::min(kIdleSeconds * 1000, MillisecondsLeft(deadline_)), stopping_);
  }

  bool is_writable() const override { return WaitFor(sock_, POLLOUT, kWriteSeconds * 1000, stopping_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!Buffered()) {
      if (taken_ >= kMaxRequestBytes || !is_readable()) {
        refused_ = true;
        return -1;
      }
      size_t room = std::min(sizeof buffer_, kMaxRequestBytes - taken_);
      ssize_t n;
      do {
        n = recv(sock_, buffer_, room, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        refused_ = true;
        return n;
      }
      taken_ += size_t(n);
      at_ = 0;
      end_ = size_t(n);
    }
    size_t n = std::min(size, end_ - at_);
    std::memcpy(ptr, buffer_ + at_, n);
    at_ += n;
    return ssize_t(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = send(sock_, ptr, size, MSG_NOSIGNAL);  // a client gone is an error, not a signal
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a;
    socklen_t len = sizeof a;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &len) == 0) AddressOf(a, len, &ip, &port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a;
    socklen_t len = sizeof a;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len) == 0) AddressOf(a, len, &ip, &port);
  }

  socket_t socket() const override { return sock_; }

 private:
  int sock_;
  const std::atomic<bool>* stopping_;
  size_t taken_ = 0;
  bool refused_ = false;
  Clock::time_point deadline_ = Clock::now();
  char buffer_[4096];
  size_t at_ = 0, end_ = 0;
};

// Set by the request handler when the connection must end after its reply
// (a request carrying a body, whose bytes were not read): each connection
// is served on one thread from start to end.
thread_local bool closeAfterReply;

// A thread for each connection, made when none is free, up to kMaxThreads;
// beyond that connections wait their turn, and the accepting thread waits
// once kMaxWaiting are waiting (the kernel's queue then holds the rest).
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(const std::atomic<bool>* stopping) : stopping_(stopping) {}

  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> hold(lock_);
    while (waiting_.size() >= kMaxWaiting && !*stopping_) {
      roomFree_.wait_for(hold, std::chrono::milliseconds(100));
    }
    waiting_.push_back(std::move(fn));
    if (waiting_.size() > idle_ && threads_.size() < kMaxThreads) {
      threads_.emplace_back([this] { Work(); });
    } else {
      work_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      shutdown_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      idle_++;
      work_.wait(hold, [this] { return !waiting_.empty() || shutdown_; });
      idle_--;
      if (waiting_.empty()) return;
      std::function<void()> fn = std::move(waiting_.front());
      waiting_.pop_front();
      roomFree_.notify_one();
      hold.unlock();
      fn();
      hold.lock();
    }
  }

  const std::atomic<bool>* stopping_;
  std::mutex lock_;
  std::condition_variable work_, roomFree_;
  std::deque<std::function<void()>> waiting_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool shutdown_ = false;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded (a '%' not followed by two hex digits stays as it is); '+'
// is a space in a query.
std::string Decode(const std::string& s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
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

DosWebRequest DosWebRequestOf(const std::string& method, const std::string& target) {
  DosWebRequest r;
  r.Method = method;
  r.Target = target;
  size_t q = r.Target.find('?');
  r.Path = Decode(r.Target.substr(0, q), false);
  if (q == std::string::npos) return r;
  const std::string& t = r.Target;
  size_t i = q + 1;
  while (i <= t.size()) {
    size_t j = t.find('&', i);
    if (j == std::string::npos) j = t.size();
    if (j > i) {
      size_t eq = t.find('=', i);
      if (eq == std::string::npos || eq > j) eq = j;
      r.Query.push_back({Decode(t.substr(i, eq - i), true),
                         Decode(eq < j ? t.substr(eq + 1, j - eq - 1) : std::string(), true)});
    }
    i = j + 1;
  }
  return r;
}

namespace {

void Answer(const DosWebHandler& handler, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") {
    closeAfterReply = true;  // its body, if any, is left unread
    res.status = 405;
    res.set_header("Allow", "GET, HEAD");
    res.set_header("Connection", "close");
    res.set_content("Only GET and HEAD are served here.\n", "text/plain; charset=utf-8");
    return;
  }
  if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
    closeAfterReply = true;
    res.status = 413;
    res.set_header("Connection", "close");
    res.set_content("Requests carry no body here.\n", "text/plain; charset=utf-8");
    return;
  }
  // A reply is the whole page, and says so: ranges are ignored, since a
  // few kilobytes of them ("bytes=0-,0-,...") would have the library send
  // the page thousands of times over, made in memory.
  const_cast<httplib::Request&>(req).ranges.clear();
  res.set_header("Accept-Ranges", "none");
  DosWebReply reply;
  handler(DosWebRequestOf(req.method, req.target), &reply);
  res.status = reply.Status;
  for (const auto& h : reply.Headers) {
    res.headers.erase(h.first);  // the server's default of that name
    res.set_header(h.first.c_str(), h.second);
  }
  if (!reply.Pieces) {
    // As set_content, without a copy of what may be megabytes.
    res.body = std::move(reply.Body);
    res.set_header("Content-Type", reply.ContentType);
    return;
  }
  std::function<bool(std::string*)> pieces = std::move(reply.Pieces);
  res.set_chunked_content_provider(
      reply.ContentType.c_str(), [pieces](size_t, httplib::DataSink& sink) {
        std::string piece;
        // A false here ends the reply without its last chunk: the library
        // closes the connection, and the client sees a cut body as cut.
        if (!pieces(&piece)) return false;
        if (piece.empty()) {
          sink.done();
          return true;
        }
        return sink.write(piece.data(), piece.size());
      });
}

// Replies go as they are made: the library would compress a reply for any
// client that accepts it, with brotli at its slowest setting (seconds for a
// page of a few megabytes, on any request), and over the local network this
// server is for, sending the bytes costs less than packing them.
void SendAsMade(httplib::Request& req) { req.headers.erase("Accept-Encoding"); }

}  // namespace

struct DosWebServer : public httplib::Server {
  std::atomic<bool> Stopping{false};
  bool Served = false;

  // Each connection: requests read through a BoundedStream, answered by the
  // library, until the client closes, goes quiet, has sent
  // kKeepAliveRequests or kept the connection kConnectionSeconds, needs
  // closing, or the server stops. A client sending one slow request after
  // another thus holds its thread for a bounded time.
  bool process_and_close_socket(socket_t sock) override {
    // A reply goes out as its head and its body: without this, the body
    // of each request after the first on a connection would wait for the
    // client's delayed acknowledgement (some 40 ms).
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    BoundedStream stream(sock, &Stopping);
    closeAfterReply = false;
    auto end = Clock::now() + std::chrono::seconds(kConnectionSeconds);
    for (size_t count = kKeepAliveRequests; count > 0 && Clock::now() < end; count--) {
      bool ready = stream.Buffered() || WaitFor(sock, POLLIN, kIdleSeconds * 1000, &Stopping);
      if (!ready || Stopping) break;
      stream.StartRequest();
      bool closed = false;
      if (!process_request(stream, count == 1, closed, SendAsMade) || closed || closeAfterReply ||
          stream.Refused()) {
        break;
      }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  // The listening socket of a server never served (once served, the
  // library closes it when it stops).
  void CloseUnserved() {
    if (Served) return;
    socket_t s = svr_sock_.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET) ::close(s);
  }
};

DosWebServer* DosWebListen(const char* address, uint16_t port, uint16_t* boundPort,
                           std::string* why) {
  // A client that goes away must end its connection, never the program
  // (the server sends with MSG_NOSIGNAL; this covers every other write).
  signal(SIGPIPE, SIG_IGN);
  DosWebServer* server = new DosWebServer;
  // The library would also set SO_REUSEPORT, letting a second server share
  // a port that is in use; only the reuse of a port left in TIME_WAIT is
  // wanted.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server->set_payload_max_length(1024);
  server->set_read_timeout(kIdleSeconds, 0);
  server->set_write_timeout(kWriteSeconds, 0);
  server->set_keep_alive_timeout(kIdleSeconds);
  server->set_keep_alive_max_count(kKeepAliveRequests);
  errno = 0;
  int bound = port ? (server->bind_to_port(address, port) ? port : -1) : server->bind_to_any_port(address);
  int error = errno;
  if (bound <= 0) {
    if (error == EADDRINUSE) {
      *why = "the port is in use";
    } else if (error == EACCES) {
      *why = "permission denied";
    } else if (error == EADDRNOTAVAIL) {
      *why = "no such address on this host";
    } else {
      *why = "no such address or port";
    }
    delete server;
    return nullptr;
  }
  *boundPort = uint16_t(bound);
  return server;
}

void DosWebSetHeaders(DosWebServer* server,
                      const std::vector<std::pair<std::string, std::string>>& headers) {
  httplib::Headers all;
  for (const auto& h : headers) all.emplace(h.first, h.second);
  server->set_default_headers(all);
}

void DosWebServe(DosWebServer* server, const DosWebHandler& handler,
                 const volatile uint16_t* stop) {
  server->set_pre_routing_handler([&handler](const httplib::Request& req, httplib::Response& res) {
    Answer(handler, req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  std::atomic<bool>* stopping = &server->Stopping;
  server->new_task_queue = [stopping] { return new ConnectionThreads(stopping); };

  // The serving threads never take the break: it reaches this thread
  // alone, whose sleep it cuts short, and no read or accept of theirs is
  // interrupted.
  sigset_t breakOnly, before;
  sigemptyset(&breakOnly);
  sigaddset(&breakOnly, SIGINT);
  pthread_sigmask(SIG_BLOCK, &breakOnly, &before);
  std::atomic<bool> done{false};
  server->Served = true;
  std::thread listener([server, &done] {
    server->listen_after_bind();
    done = true;
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);

  while (!*stop && !done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server->Stopping = true;
  bool stopped = false;
  while (!done) {
    // stop() acts only once the library has started listening.
    if (!stopped && server->is_running()) {
      server->stop();
      stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  listener.join();
}

void DosWebClose(DosWebServer* server) {
  if (!server) return;
  server->CloseUnserved();
  delete server;
}
