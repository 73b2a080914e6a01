// Times the diff page of vlweb: requests made in process through the
// router, as the server hands them on, on one archive.
//
//   webdiffbench VCFPATH RUNS TARGET...
// Prints, per target, its status, the page's size and the median wall time
// of RUNS requests in microseconds. With RUNS 0 each target is requested
// once and nothing is printed (for timing whole runs from outside); with
// RUNS -1 once, and the page is printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/web/website.h"

namespace {

// The request for target, its query split at & and = (the targets of this
// program hold nothing percent-encoded).
DosWebRequest RequestFor(const std::string& target) {
  DosWebRequest r;
  r.Method = "GET";
  r.Target = target;
  size_t q = target.find('?');
  r.Path = target.substr(0, q);
  if (q == std::string::npos) return r;
  std::string query = target.substr(q + 1);
  for (size_t i = 0; i <= query.size();) {
    size_t j = query.find('&', i);
    if (j == std::string::npos) j = query.size();
    std::string part = query.substr(i, j - i);
    size_t eq = part.find('=');
    if (!part.empty()) r.Query.push_back({part.substr(0, eq), eq == std::string::npos ? "" : part.substr(eq + 1)});
    i = j + 1;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: webdiffbench VCFPATH RUNS TARGET...\n");
    return 2;
  }
  WebSite site;
  site.Named = true;
  site.NamedSources.push_back({"BENCH.C", "BENCH.C", argv[1]});
  int runs = std::atoi(argv[2]);
  for (int t = 3; t < argc; ++t) {
    DosWebRequest request = RequestFor(argv[t]);
    std::vector<double> times;
    DosWebReply reply;
    for (int k = 0; k < (runs > 0 ? runs : 1); ++k) {
      reply = DosWebReply();
      auto t0 = std::chrono::steady_clock::now();
      WebHandleRequest(site, request, &reply);
      auto t1 = std::chrono::steady_clock::now();
      times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (runs < 0) std::fwrite(reply.Body.data(), 1, reply.Body.size(), stdout);
    if (runs <= 0) continue;
    std::sort(times.begin(), times.end());
    std::printf("%-40s %3d %9zu bytes %9.0f us\n", argv[t], reply.Status, reply.Body.size(),
                times[times.size() / 2]);
  }
  return 0;
}
