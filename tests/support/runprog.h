// Test support: run a real program in a directory and capture what it says.
//
// End-to-end tests use this to run the built tools on real files in a
// temporary directory and compare their exact output and exit code. Test
// code only; it calls POSIX directly, as tests may.
#pragma once
#include <map>
#include <string>
#include <vector>

struct RunResult {
  std::string out;   // standard output, byte for byte
  std::string err;   // standard error, byte for byte
  int exitCode = -1; // exit status, or 128 + signal number when killed
};

struct RunOptions {
  std::string cwd;                          // empty: the current directory
  std::map<std::string, std::string> env;   // added to (or replacing in) the environment
  std::vector<std::string> unsetEnv;        // removed from the environment
  std::string input;                        // fed to standard input
  int timeoutSeconds = 60;                  // killed (SIGKILL) after this
};

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = RunOptions());

// A fresh temporary directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
