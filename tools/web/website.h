// The project vlweb serves: which archives it holds, found anew for every
// request, how a request names one of them, and the one lock under which
// pages are made (the store, the framework's messages and the difference
// engine keep state of their own, so one page is read at a time).
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "lib/dos/dosweb.h"
#include "lib/frame/except.h"

// One archive of the project.
struct WebSource {
  // How requests name it: the directory below the project ("" or "dir/sub/",
  // as vlexport's tree walk gives it) and the archive's file name, as the
  // host spells them. Unique within a listing.
  std::string Key;
  std::string Name;     // the source file as named ($f of messages)
  std::string VcfPath;  // the archive (a DOS path)
};

// What the command line chose, fixed at start.
struct WebSite {
  std::string VcsDir;              // the version-control directory (/d)
  bool WalkTree = false;           // /s: every version-control directory of the tree
  bool Named = false;              // files were named on the command line or in lists
  std::vector<WebSource> NamedSources;  // those, in the order named
};

// The source named name (on the command line or in a list) whose archive
// is vcfPath, keyed by the name's directory part (drive, "." and ".."
// dropped, as vlexport places it) and the archive's file name.
WebSource WebNamedSource(const std::string& name, const std::string& vcfPath);

// The archives of the project as they are now: the named ones in the order
// named (once each), else in key order every archive of VcsDir, or of every
// version-control directory of the tree (the work and temporary files of a
// rewrite, and archives that are links, left out). A
// directory that cannot be read gives its code (0100), with *out holding
// what could be read.
ErrorCode WebListProject(const WebSite& site, std::vector<WebSource>* out);

// The source whose key is key (byte for byte, else without regard to ASCII
// case), or null.
const WebSource* WebFindSource(const std::vector<WebSource>& project, const std::string& key);

// Held while a page is made; a reply's Pieces take it for each piece.
std::mutex& WebPageLock();

// The headers every reply carries (Content-Security-Policy and the like),
// for the server to add to its own refusals too.
const std::vector<std::pair<std::string, std::string>>& WebReplyHeaders();

// Answers one request: checks its target (400 for an encoded slash or
// backslash in its path, a NUL or a ".." part), finds the page and the archive it
// names (404 when the project holds none), makes the page under the lock
// and adds the headers every reply carries (Content-Security-Policy and
// the like).
void WebHandleRequest(const WebSite& site, const DosWebRequest& request, DosWebReply* reply);
