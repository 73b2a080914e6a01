// Test support: the argument and environment vectors of a program to run,
// built in the parent before it forks, so that the child makes only
// async-signal-safe calls between fork and exec (safe even when other
// threads of the test hold the allocator's locks). Shared by RunProgram and
// the stress tests' runner. Test code only; it calls POSIX directly.
#pragma once
#include <map>
#include <string>
#include <vector>

class ExecArgs {
 public:
  // argv is program followed by args. The environment is this process's,
  // less the names in unset, then with every entry of set added or
  // replacing the old value; sorted by name.
  ExecArgs(const std::string& program, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& set,
           const std::vector<std::string>& unset = {});
  // argv and envp point into the strings held here: neither copied nor moved.
  ExecArgs(const ExecArgs&) = delete;
  ExecArgs& operator=(const ExecArgs&) = delete;

  const char* path() const { return argStrings_[0].c_str(); }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> argStrings_, envStrings_;
  std::vector<char*> argv_, envp_;  // null-terminated
};
