// VLWEB: a project's history in a web browser. Serves the archives of the
// project (the version-control directory, the whole tree with /s, or the
// files named) read-only on a local web server until the break key, every
// page made on request from the archives as they are then.
#include <cstdint>
#include <cstdio>
#include <string>

#include "lib/dos/doscon.h"
#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"
#include "lib/dos/dosinfo.h"
#include "lib/dos/dosweb.h"
#include "lib/frame/except.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"
#include "tools/web/website.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

const char* const kHelpLines[] = {
    " /a<address>   Listen on this address (127.0.0.1)",
    " /p<port>      Listen on this port (a free one)",
    " /s            Serve every VLVCS directory of the directory tree",
    "",
    " /d<directory> Directory containing version control files",
    " /i            Ignore flags in configuration file",
    " /t            Version control has same extension as source",
    nullptr,
};

}  // namespace

int main(int argc, char** argv) {
  bool named = CommandNamesFiles(argc, argv);
  AppInit("VLWEB", "Web view of the history", "?a;d;ip;st", argc, argv,
          named ? LM_FROM_VCS : 0, kHelpLines, 0);
  std::string address = "127.0.0.1";
  uint16_t port = 0;
  WebSite site;
  char letter = 0;
  const char* value = nullptr;
  while (NextSwitch(&letter, &value)) {
    if (letter == 's') site.WalkTree = true;
    if (letter == 'p') {
      uint32_t n = 0;
      if (!ReadDecimal(value, 65535, &n)) FatalError(102, 'p');
      port = uint16_t(n);
    }
    if (letter == 'a') {
      if (!value || !*value) FatalError(102, 'a');
      address = value;
    }
  }
  site.VcsDir = AppState.VcsDir;
  if (site.WalkTree) {
    if (named) {
      std::fputs("vlweb: /s takes no file names\n", stderr);
      DosExit(2);
    }
  } else if (named) {
    site.Named = true;
    while (NextFile(nullptr)) {
      site.NamedSources.push_back(
          WebNamedSource(AppState.CurrentFile, VcfPathFor(AppState.VcsDir, AppState.CurrentFile)));
    }
    // A list that could not be read: what was named is not the project.
    if (AppState.ErrorReported) AppExit();
  } else if (AppState.VcsDir[0] && DosPathKind(AppState.VcsDir) != 1) {
    // No such directory: every page would say so.
    CopyBounded(AppState.CurrentFile, AppState.VcsDir, 96);
    ReportError(100);
    AppExit();
  }

  uint16_t bound = 0;
  std::string why;
  DosWebServer* server = DosWebListen(address.c_str(), port, &bound, &why);
  if (!server) {
    std::fprintf(stderr, "vlweb: cannot listen on %s port %u: %s\n", address.c_str(), unsigned(port),
                 why.c_str());
    DosExit(2);
  }
  std::string host = address.find(':') == std::string::npos ? address : "[" + address + "]";
  std::printf("http://%s:%u/\n", host.c_str(), unsigned(bound));
  std::fflush(stdout);
  // The listing leaves links out (but for the version-control directory
  // the user chose); an archive or directory swapped for one after it must
  // not be read through it. Files named by the user are read as named.
  if (!site.Named) DosReadRefusesLinks(site.VcsDir.c_str());
  DosWebSetHeaders(server, WebReplyHeaders());
  DosWebServe(
      server,
      [&site](const DosWebRequest& request, DosWebReply* reply) {
        WebHandleRequest(site, request, reply);
      },
      &BreakFlag);
  DosWebClose(server);
  if (!BreakFlag) {
    std::fputs("vlweb: the server stopped accepting connections\n", stderr);
    DosExit(2);
  }
  DosExit(0);
}
