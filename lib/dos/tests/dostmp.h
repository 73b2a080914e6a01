// Test helpers for lib/dos: a temporary directory removed afterwards, file
// contents written and read behind lib/dos's back, and environment changes
// undone at the end of a test.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

// Gives each instance its own new directory under /tmp and resolves the names passed to its
// helpers against that directory. The constructor notes the working directory and Env notes the
// variables it changes, so that the destructor can put both back. Mkdir and Write report no
// failure, so a test notices a failed setup only through its later checks.
class DosTmpDir {
 public:
  DosTmpDir() {
    char tmpl[] = "/tmp/dostest.XXXXXX";
    char* d = mkdtemp(tmpl);
    char real[PATH_MAX];
    // Resolved so that it holds no symbolic links, as getcwd reports it; empty on failure, which
    // RemoveTree ignores.
    path_ = (d && realpath(d, real)) ? real : "";
    char cwd[PATH_MAX];
    oldCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  }
  ~DosTmpDir() {
    // Leaves the tree before it is deleted, since a test may have changed into it.
    if (chdir(oldCwd_.c_str()) != 0) {
    }
    RemoveTree(path_);
    for (auto& kv : savedEnv_) {
      if (kv.second.first) {
        setenv(kv.first.c_str(), kv.second.second.c_str(), 1);
      } else {
        unsetenv(kv.first.c_str());
      }
    }
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Sets (value non-null) or clears an environment variable until the end
  // of the test.
  void Env(const char* name, const char* value) {
    // Only the first change saves the old value, so setting a variable twice still restores what
    // preceded the test.
    if (!savedEnv_.count(name)) {
      const char* old = getenv(name);
      savedEnv_[name] = {old != nullptr, old ? old : ""};
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

  void Mkdir(const std::string& rel) const { mkdir((*this / rel).c_str(), 0777); }
  void Write(const std::string& rel, const std::string& data) const {
    int fd = open((*this / rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (write(fd, data.data(), data.size()) != ssize_t(data.size())) {
    }
    close(fd);
  }
  std::string Read(const std::string& rel) const {
    std::string out;
    int fd = open((*this / rel).c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fd);
    return out;
  }
  bool Exists(const std::string& rel) const {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat((*this / rel).c_str(), &st) == 0;
  }

 private:
  static void RemoveTree(const std::string& p) {
    if (p.empty()) return;
    struct stat st;
    // A link to a directory is unlinked, not entered, so its target keeps its contents.
    if (lstat(p.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      chmod(p.c_str(), 0700);
      if (DIR* d = opendir(p.c_str())) {
        while (struct dirent* e = readdir(d)) {
          std::string n = e->d_name;
          if (n != "." && n != "..") RemoveTree(p + "/" + n);
        }
        closedir(d);
      }
      rmdir(p.c_str());
    } else {
      unlink(p.c_str());
    }
  }
  std::string path_;
  std::string oldCwd_;
  std::map<std::string, std::pair<bool, std::string>> savedEnv_;
};
