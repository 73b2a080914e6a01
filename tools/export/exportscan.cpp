// Gathering the archives of an export (see exportscan.h).
#include "tools/export/exportscan.h"

#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"
#include "lib/dos/dosinfo.h"
#include "lib/frame/except.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"

// Collects archives as ExportSource entries, from one directory or from a whole tree, and forms
// the slash-separated paths used for them in the export. The tree walk starts at the current
// directory with an empty prefix, looks for vcsDir at each level and hands what it finds to the
// directory listing. Entries are appended to the caller's vector, so those gathered before an
// error stay there.
[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// An empty dir leaves name relative to the current directory, and "C:" gives "C:name" with no
// backslash, which keeps it relative to that drive's current directory.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  return (last == '\\' || last == '/' || last == ':') ? dir + name : dir + "\\" + name;
}

// The last component of a DOS path.
std::string LastComponent(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

ErrorCode Unreadable(const std::string& dir) {
  CopyBounded(AppState.CurrentFile, dir.empty() ? "." : dir.c_str(), 96);
  ReportError(100);
  return 100;
}

ErrorCode Walk(const std::string& dir, const std::string& prefix, const std::string& vcsDir,
               std::vector<ExportSource>* out) {
  ErrorCode rc = 0;
  std::string archives = Join(dir, vcsDir);
  if (DosPathKind(archives.c_str()) == 1) rc = ExportListArchives(archives, prefix, out);
  std::vector<std::string> subdirs;
  // A failed listing ends this level at once, but archives already added above remain in out.
  if (!DosListDirs(dir.c_str(), &subdirs)) return Unreadable(dir);
  std::string skip = LastComponent(vcsDir);
  for (const std::string& sub : subdirs) {
    if (CompareNoCase(sub.c_str(), skip.c_str()) == 0) continue;
    ErrorCode below = Walk(Join(dir, sub), prefix + sub + "/", vcsDir, out);
    // An error below does not stop the siblings; the last nonzero code is the one returned.
    if (below) rc = below;
  }
  return rc;
}

}  // namespace

// Drops the drive, empty parts, "." and "..", without resolving "..": prefix "lib/" and
// "C:\SRC\.\A.C" give "lib/SRC/A.C". A name with nothing left gives an empty string, without the
// prefix.
std::string ExportPathOf(const std::string& prefix, const std::string& name) {
  std::string rest = name;
  if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
  std::string path;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find_first_of("\\/", i);
    if (j == std::string::npos) j = rest.size();
    std::string part = rest.substr(i, j - i);
    if (!part.empty() && part != "." && part != "..") {
      if (!path.empty()) path += '/';
      path += part;
    }
    i = j + 1;
  }
  return path.empty() ? path : prefix + path;
}

std::string ExportPathOfArchive(const std::string& prefix, const std::string& vcfPath) {
  return prefix + LastComponent(vcfPath);
}

ErrorCode ExportListArchives(const std::string& dir, const std::string& prefix,
                             std::vector<ExportSource>* out) {
  DosFindData find;
  std::string pattern = Join(dir, "*");
  bool more = DosFindFirst(pattern.c_str(), &find);
  // DOS error 18 means no more files, so an empty directory succeeds with nothing added.
  if (!more && DosLastError() != 18) return Unreadable(dir);
  for (; more; more = DosFindNext(&find)) {
    if (CompareNoCase(find.name, "$VLVCS.WK") == 0 || CompareNoCase(find.name, "$VLVCS.TMP") == 0) {
      continue;
    }
    ExportSource s;
    s.VcfPath = Join(dir, find.name);
    s.Name = s.VcfPath;
    s.Prefix = prefix;
    s.FromHeader = true;
    out->push_back(s);
  }
  return 0;
}

ErrorCode ExportWalkTree(const std::string& vcsDir, std::vector<ExportSource>* out) {
  return Walk("", "", vcsDir, out);
}
