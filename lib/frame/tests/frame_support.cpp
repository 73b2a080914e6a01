// Test support (see frame_support.h). Tests may use the host's services
// directly; only the product goes through lib/dos.
#include "frame_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr ? base : "/tmp") + "/frametest.XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable copy that ends in a NUL.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The single quotes keep a blank in TMPDIR from splitting the path into two arguments.
  std::string cmd = "rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", path_.c_str());
}

void TempDir::Mkdir(const std::string& rel) const {
  std::string full = path_ + "/" + rel;
  // The result is ignored because Write asks for the same parent again with each file put there;
  // mkdir leaves an existing directory as it is.
  mkdir(full.c_str(), 0755);
}

void TempDir::Write(const std::string& rel, const std::string& bytes) const {
  // mkdir makes one level at a time, so parents are made from the outside in: "A/B/F.C" gives
  // Mkdir("A"), then Mkdir("A/B").
  for (size_t pos = rel.find('/'); pos != std::string::npos; pos = rel.find('/', pos + 1)) {
    Mkdir(rel.substr(0, pos));
  }
  std::ofstream f(path_ + "/" + rel, std::ios::binary);
  f << bytes;
}

static std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

RunResult RunDriver(const std::string& dir, const std::vector<std::string>& args,
                    const char* userName) {
  // The capture files lie beside dir and not inside it, so they cannot turn up among the names a
  // wild card matches.
  std::string outPath = dir + ".driver-out";
  std::string errPath = dir + ".driver-err";
  RunResult r;
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit so that it does not flush output buffers copied from the test
    // process. Code 97 means the chdir failed, 98 below that execv did.
    if (chdir(dir.c_str()) != 0) _exit(97);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    if (userName != nullptr) {
      setenv("VLUSERNAME", userName, 1);
    } else {
      unsetenv("VLUSERNAME");
    }
    std::vector<char*> argv;
    std::string prog = FRAMEDRIVER;
    argv.push_back(const_cast<char*>(prog.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(98);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Only one of these two conditions can hold: after a signal exitCode keeps its -1, and after a
  // normal exit signal keeps its 0.
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  // Read only after waitpid, when the driver has finished writing.
  r.out = ReadAll(outPath);
  r.err = ReadAll(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

std::string StateLines(const std::string& vcsDir, const std::string& user, unsigned given,
                       unsigned sameExt, const std::string& first, const std::string& second) {
  return "vcsdir=" + vcsDir + "\nuser=" + user + " given=" + std::to_string(given) +
         "\nsameext=" + std::to_string(sameExt) + "\nfirst " + first + "\nsecond " + second +
         "\n";
}
