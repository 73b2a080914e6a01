// The project's listing (see website.h): the named sources, or the archives
// found as vlexport finds them, keyed by directory and archive file name.
#include <algorithm>

#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"
#include "lib/frame/string.h"
#include "tools/export/exportscan.h"
#include "tools/web/website.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// The DOS path's directory part ("" for none), without its separator.
std::string DirectoryOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool SameFile(const std::string& a, const std::string& b) {
  if (CompareNoCase(a.c_str(), b.c_str()) == 0) return true;
  DosFileId x{}, y{};
  return DosPathId(a.c_str(), &x) && DosPathId(b.c_str(), &y) && x.device == y.device &&
         x.inode == y.inode;
}

// A link in a version-control directory could lead anywhere on the host:
// the archive itself, and under /s the version-control directory of a
// directory below, must be real (the top one is the user's own choice).
bool LeadsElsewhere(const ExportSource& s) {
  if (DosPathIsLink(s.VcfPath.c_str())) return true;
  return !s.Prefix.empty() && DosPathIsLink(DirectoryOf(s.VcfPath).c_str());
}

bool ByKey(const WebSource& a, const WebSource& b) { return a.Key < b.Key; }

}  // namespace

WebSource WebNamedSource(const std::string& name, const std::string& vcfPath) {
  WebSource s;
  s.Name = name;
  s.VcfPath = vcfPath;
  std::string placed = ExportPathOf("", name);
  size_t slash = placed.rfind('/');
  std::string prefix = slash == std::string::npos ? std::string() : placed.substr(0, slash + 1);
  s.Key = ExportPathOfArchive(prefix, vcfPath);
  return s;
}

ErrorCode WebListProject(const WebSite& site, std::vector<WebSource>* out) {
  out->clear();
  if (site.Named) {
    // Two names of one archive (another spelling, another case) list it
    // once, under the first.
    for (const WebSource& s : site.NamedSources) {
      bool seen = false;
      for (const WebSource& t : *out) {
        seen = seen || CompareNoCase(t.Key.c_str(), s.Key.c_str()) == 0 || SameFile(t.VcfPath, s.VcfPath);
      }
      if (!seen) out->push_back(s);
    }
    return 0;
  }
  std::vector<ExportSource> found;
  ErrorCode rc = site.WalkTree ? ExportWalkTree(site.VcsDir, &found)
                               : ExportListArchives(site.VcsDir, "", &found);
  for (const ExportSource& s : found) {
    if (LeadsElsewhere(s)) continue;
    WebSource w;
    w.Key = ExportPathOfArchive(s.Prefix, s.VcfPath);
    w.Name = s.Name;
    w.VcfPath = s.VcfPath;
    out->push_back(w);
  }
  std::stable_sort(out->begin(), out->end(), ByKey);
  return rc;
}

const WebSource* WebFindSource(const std::vector<WebSource>& project, const std::string& key) {
  for (const WebSource& s : project) {
    if (s.Key == key) return &s;
  }
  for (const WebSource& s : project) {
    if (CompareNoCase(s.Key.c_str(), key.c_str()) == 0) return &s;
  }
  return nullptr;
}
