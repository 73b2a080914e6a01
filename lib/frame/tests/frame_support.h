// Test support: temporary directories, files and runs of the framework's
// test driver with captured output and exit status.
#pragma once
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // Writes bytes to a file (relative to the directory), creating parents.
  void Write(const std::string& rel, const std::string& bytes) const;
  void Mkdir(const std::string& rel) const;

 private:
  std::string path_;
};

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int exitCode = -1;    // exit code, -1 when ended by a signal
  int signal = 0;       // the signal that ended it, or 0
};

// Runs the test driver in dir with the given arguments (driver options, then
// "--" and the tool's arguments as the caller puts them). VLUSERNAME is unset
// unless userName is given.
RunResult RunDriver(const std::string& dir, const std::vector<std::string>& args,
                    const char* userName = nullptr);

// The driver's state lines for the default VLDIFF run.
std::string StateLines(const std::string& vcsDir = "VLVCS", const std::string& user = "",
                       unsigned given = 0, unsigned sameExt = 0,
                       const std::string& first = "flags=0 revision=0 label= branch=",
                       const std::string& second = "flags=0 revision=0 label= branch=");
