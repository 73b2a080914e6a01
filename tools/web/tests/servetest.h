// Shared by the tests that run the real vlweb: the program started in a
// directory of archives and ended by the break key, raw requests over a
// socket (for what no client would send), and what a run must leave as it
// was.
#pragma once
// The project's headers first: the system's define names (LINE_MAX) that
// the store uses for its own.
#include "tools/log/tests/historytest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

typedef std::chrono::steady_clock Clock;

// Every name below dir with its size and time: what a run must leave as it was.
inline std::map<std::string, std::pair<uintmax_t, long long>> Snapshot(const std::string& dir) {
  std::map<std::string, std::pair<uintmax_t, long long>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    uintmax_t size = e.is_regular_file() ? e.file_size() : 0;
    long long time = e.is_symlink() ? 0 : e.last_write_time().time_since_epoch().count();
    files[e.path().string()] = {size, time};
  }
  return files;
}

// A running vlweb: its pid, the line it printed and what it says on stderr.
class Vlweb {
 public:
  // env: further variables of its environment (a test shim's).
  Vlweb(const std::string& dir, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env = {}) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TZ", "UTC", 1);
      unsetenv("VLUSERNAME");
      for (const auto& v : env) setenv(v.first.c_str(), v.second.c_str(), 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(VLWEB_PATH));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VLWEB_PATH, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    fcntl(err_, F_SETFL, O_NONBLOCK);
    // The first line, or whatever came before the program ended.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (line_.find('\n') == std::string::npos && Clock::now() < deadline) {
      struct pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c[256];
      ssize_t n = read(out_, c, sizeof c);
      if (n <= 0) break;
      line_.append(c, size_t(n));
    }
    std::smatch m;
    if (std::regex_match(line_, m, std::regex("http://(127\\.0\\.0\\.1|\\[::1\\]):([0-9]+)/\n"))) {
      port_ = std::stoi(m[2]);
    }
  }

  ~Vlweb() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  int port() const { return port_; }
  const std::string& line() const { return line_; }

  // Sends the break key and waits for the exit code (-1: still running
  // after the seconds given; 128 + n: killed by signal n).
  int Break(int seconds = 10) {
    kill(pid_, SIGINT);
    return Wait(seconds);
  }

  int Wait(int seconds) {
    int status = 0;
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  std::string err() {
    Drain();
    return err_text_;
  }

  // Standard output after the address line.
  std::string more() {
    std::string rest;
    char c[256];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(out_, c, sizeof c)) > 0) rest.append(c, size_t(n));
    return rest;
  }

 private:
  void Drain() {
    char c[4096];
    ssize_t n;
    while ((n = read(err_, c, sizeof c)) > 0) err_text_.append(c, size_t(n));
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string line_, err_text_;
  int port_ = 0;
  bool ended_ = false;
};

// A socket connected to the loopback port, or -1.
inline int Connect(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// The reply once whole: its head, and as many bytes as its Content-Length
// says (none without one).
inline bool WholeReply(const std::string& reply) {
  size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  size_t length = reply.find("Content-Length: ");
  if (length == std::string::npos || length > end) return true;
  return reply.size() >= end + 4 + std::stoul(reply.substr(length + 16));
}

// Sends bytes (as far as the server takes them) and reads the reply until
// it is whole (or, for a HEAD request, until the server closes), the server
// closes, or 15 seconds pass.
inline std::string Exchange(int port, const std::string& bytes) {
  int s = Connect(port);
  if (s < 0) return "";
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = send(s, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += size_t(n);
  }
  bool head = bytes.compare(0, 5, "HEAD ") == 0;
  std::string reply;
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline && (head || !WholeReply(reply))) {
    struct pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c[4096];
    ssize_t n = recv(s, c, sizeof c, 0);
    if (n <= 0) break;
    reply.append(c, size_t(n));
  }
  close(s);
  return reply;
}

// The status of a raw reply ("HTTP/1.1 404 ..."), 0 for none.
inline int StatusOf(const std::string& reply) {
  if (reply.compare(0, 5, "HTTP/") != 0 || reply.size() < 12) return 0;
  return std::atoi(reply.c_str() + 9);
}

// A port nothing listens on just now.
inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// A page's reply.
inline bool PageStatus(int status) { return status == 200; }

// A page of a numbered message, as a damaged or changing archive gives.
inline bool ErrorPage(int status, const std::string& body) {
  return status == 500 && std::regex_search(body, std::regex("[0-9]{4}: "));
}
