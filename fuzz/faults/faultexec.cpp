// Test helper: runs a program under a fault the test asks for.
//
//   vlfault_exec [-f BYTES] [-u] PROGRAM ARGS...
//
// -f sets the file-size limit (RLIMIT_FSIZE) to BYTES and ignores SIGXFSZ,
// so a write past the limit fails with an error instead of killing the
// program: the disk seems to fill up at that size. -u, when run as root,
// drops to the user and group "nobody" (65534), so that directory
// permissions apply. Test support only.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (std::strcmp(argv[i], "-f") == 0 && i + 1 < argc) {
      rlimit lim;
      lim.rlim_cur = lim.rlim_max = std::strtoull(argv[++i], nullptr, 10);
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) {
        std::perror("vlfault_exec: setrlimit");
        return 120;
      }
    } else if (std::strcmp(argv[i], "-u") == 0) {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        std::perror("vlfault_exec: dropping to nobody");
        return 120;
      }
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: vlfault_exec [-f BYTES] [-u] PROGRAM ARGS...\n");
    return 120;
  }
  execv(argv[i], argv + i);
  std::perror("vlfault_exec: exec");
  return 121;
}
