// Argument and environment vectors for execve (see execargs.h).
#include "tests/support/execargs.h"

#include <cstring>

extern char** environ;

ExecArgs::ExecArgs(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& set,
                   const std::vector<std::string>& unset) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const char* eq = strchr(*e, '=');
    if (eq) vars[std::string(*e, size_t(eq - *e))] = eq + 1;
  }
  for (const std::string& name : unset) vars.erase(name);
  for (const auto& kv : set) vars[kv.first] = kv.second;
  for (const auto& kv : vars) envStrings_.push_back(kv.first + "=" + kv.second);
  argStrings_.push_back(program);
  argStrings_.insert(argStrings_.end(), args.begin(), args.end());
  // The strings are complete: pointers into them stay valid from here on.
  for (std::string& s : envStrings_) envp_.push_back(&s[0]);
  envp_.push_back(nullptr);
  for (std::string& s : argStrings_) argv_.push_back(&s[0]);
  argv_.push_back(nullptr);
}
