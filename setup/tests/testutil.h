// Helpers for the installer's unit tests: a temporary directory mapped to a
// drive, whole-file reads and writes, and a look at the in-memory screen.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

#include "lib/dos/doskeys.h"
#include "lib/dos/dosvideo.h"

namespace setuptest {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "/tmp") {
    std::string name = base + "/setup_test.XXXXXX";
    // A base that cannot take a directory (a read-only /dev/shm) fails the
    // test with its name rather than crashing on a null path.
    const char* made = mkdtemp(&name[0]);
    if (!made) {
      std::fprintf(stderr, "cannot make a temporary directory in %s\n", base.c_str());
      std::abort();
    }
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Row text of the in-memory screen, columns from..to inclusive.
inline std::string screenText(int row, int from = 0, int to = DOS_VIDEO_COLUMNS - 1) {
  std::string s;
  for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(DosVideoMemChar(row, c)));
  return s;
}

// Row text with trailing blanks removed.
inline std::string screenLine(int row, int from = 0, int to = DOS_VIDEO_COLUMNS - 1) {
  std::string s = screenText(row, from, to);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Limits the size of files this process writes (writes beyond it fail with
// EFBIG; lib/dos ignores SIGXFSZ) until the object goes away.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit r = saved_;
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  struct rlimit saved_;
};

// Steps run one by one each time the in-memory keyboard runs dry: each can
// look at the screen in the middle of a dialog and push the next keys.
class KeySteps {
 public:
  KeySteps() { DosKeysMemSetRefill(&KeySteps::next, this); }
  ~KeySteps() { DosKeysMemSetRefill(nullptr, nullptr); }
  KeySteps& then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  bool done() const { return steps_.empty(); }

 private:
  static void next(void* self) {
    auto* steps = static_cast<KeySteps*>(self);
    if (steps->steps_.empty()) return;
    std::function<void()> step = std::move(steps->steps_.front());
    steps->steps_.pop_front();
    step();
  }
  std::deque<std::function<void()>> steps_;
};

}  // namespace setuptest
