// Test driver of the tool framework: runs AppInit with the switch
// specification, list mode and version slots given on its own command line,
// then prints every switch NextSwitch hands back, the resulting state and
// every name the file walk delivers, and finally runs the requested message
// actions and AppExit.
//
//   framedriver [options] [-- tool arguments...]
//     -T name     tool name (VLDIFF)          -S title   tool title
//     -s spec     switch specification         -l mode    list mode (1)
//     -n slots    version slots (2)            -H line    a help line (repeatable)
//     -B count    raise the break signal count times after start-up
//     -a X=value  set a message value: v b n r s t d, or f (CurrentFile)
//     -E text     print ExpandMessage of text
//     -R code     ReportError(code)            -F code[:c] FatalError(code, c)
// The message actions (-a -E -R -F) run in order after the file walk.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"

namespace {

struct Action {
  char kind;
  std::string text;
};

void PrintSpec(const char* name, const VersionSpec& spec) {
  std::printf("%s flags=%u revision=%u label=%s branch=%s\n", name,
              static_cast<unsigned>(spec.Flags), static_cast<unsigned>(spec.Revision),
              spec.Label, spec.Branch);
}

void SetArg(const std::string& text) {
  if (text.size() < 2 || text[1] != '=') return;
  const char* value = text.c_str() + 2;
  switch (text[0]) {
    case 'v': CopyBounded(MessageArgs.Label, value, 16); break;
    case 'b': CopyBounded(MessageArgs.Branch, value, 16); break;
    case 'n': CopyBounded(MessageArgs.User, value, 16); break;
    case 'r': MessageArgs.Revision = static_cast<uint16_t>(std::strtoul(value, nullptr, 10)); break;
    case 's': CopyBounded(MessageArgs.VcfPath, value, 96); break;
    case 't': CopyBounded(MessageArgs.TempPath, value, 96); break;
    case 'd': CopyBounded(MessageArgs.WorkPath, value, 96); break;
    case 'f': CopyBounded(AppState.CurrentFile, value, 96); break;
    default: break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* tool = "VLDIFF";
  const char* title = "Find version differences";
  const char* spec = "?cb;d;ir;stv;";
  unsigned listMode = 1;
  unsigned slots = 2;
  int breaks = 0;
  std::vector<const char*> help;
  std::vector<Action> actions;
  std::vector<char*> toolArgs;
  toolArgs.push_back(argv[0]);

  int i = 1;
  for (; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--") {
      ++i;
      break;
    }
    if (opt.size() != 2 || opt[0] != '-' || i + 1 >= argc) {
      std::fprintf(stderr, "framedriver: bad option %s\n", opt.c_str());
      return 99;
    }
    const char* value = argv[++i];
    switch (opt[1]) {
      case 'T': tool = value; break;
      case 'S': title = value; break;
      case 's': spec = value; break;
      case 'l': listMode = static_cast<unsigned>(std::strtoul(value, nullptr, 0)); break;
      case 'n': slots = static_cast<unsigned>(std::strtoul(value, nullptr, 0)); break;
      case 'H': help.push_back(value); break;
      case 'B': breaks = std::atoi(value); break;
      case 'a': case 'E': case 'R': case 'F': actions.push_back({opt[1], value}); break;
      default:
        std::fprintf(stderr, "framedriver: bad option %s\n", opt.c_str());
        return 99;
    }
  }
  for (; i < argc; ++i) toolArgs.push_back(argv[i]);
  toolArgs.push_back(nullptr);
  help.push_back(nullptr);

  AppInit(tool, title, spec, static_cast<int>(toolArgs.size() - 1), toolArgs.data(),
          static_cast<uint16_t>(listMode), help.size() > 1 ? help.data() : nullptr,
          static_cast<uint16_t>(slots));
  std::printf("user=%s\n", AppState.UserName);
  for (int b = 0; b < breaks; ++b) {
    std::raise(SIGINT);
    std::printf("break %d flag=%u\n", b + 1, static_cast<unsigned>(BreakFlag));
    std::fflush(stdout);
  }

  char letter;
  const char* value;
  while (NextSwitch(&letter, &value)) {
    if (value != nullptr) {
      std::printf("switch %c=%s\n", letter, value);
    } else {
      std::printf("switch %c\n", letter);
    }
  }
  std::printf("vcsdir=%s\n", AppState.VcsDir);
  std::printf("user=%s given=%u\n", AppState.UserName,
              static_cast<unsigned>(AppState.UserNameGiven));
  std::printf("sameext=%u\n", static_cast<unsigned>(AppState.SameExtension));
  PrintSpec("first", FirstSpec);
  PrintSpec("second", SecondSpec);

  uint16_t caret = 0;
  while (NextFile(&caret)) {
    std::printf("file %s%s\n", AppState.CurrentFile, caret ? " ^" : "");
  }
  std::printf("end\n");
  std::fflush(stdout);

  for (const Action& a : actions) {
    switch (a.kind) {
      case 'a':
        SetArg(a.text);
        break;
      case 'E':
        std::printf("expand [%s]\n", ExpandMessage(a.text.c_str()));
        std::fflush(stdout);
        break;
      case 'R':
        ReportError(static_cast<ErrorCode>(std::strtoul(a.text.c_str(), nullptr, 10)));
        break;
      case 'F': {
        size_t colon = a.text.find(':');
        int ch = colon != std::string::npos && colon + 1 < a.text.size()
                     ? static_cast<unsigned char>(a.text[colon + 1])
                     : 0;
        FatalError(static_cast<ErrorCode>(std::strtoul(a.text.c_str(), nullptr, 10)), ch);
      }
    }
  }
  AppExit();
}
