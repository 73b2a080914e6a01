// The release download: every file that holds a label, the labelled version
// of each as vlcat /v writes it (keywords filled in), as one tar or zip
// file. The handler finds the members and their names; the body is made
// afterwards, one archive read per piece under the page lock, so that only
// one version is held at a time and a member that cannot be read cuts the
// download rather than leaving it short.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/dos/dospack.h"
#include "lib/frame/cp437.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "tools/cat/catapi.h"
#include "tools/export/exportpaths.h"
#include "tools/export/exportscan.h"
#include "tools/web/webhtml.h"
#include "tools/web/webpages.h"
#include "tools/web/webread.h"

namespace {

struct Member {
  WebSource Source;
  std::string Name;  // in the release (UTF-8)
};

// The body on its way: the members still to come and the release file.
struct ReleaseStream {
  std::string Label;
  std::vector<Member> Members;
  size_t Next = 0;
  bool Ended = false;
  DosPack Pack;
  ReleaseStream() = default;
  ReleaseStream(const ReleaseStream&) = delete;
  ReleaseStream& operator=(const ReleaseStream&) = delete;
  ~ReleaseStream() { DosPackFree(&Pack); }
};

// The member name of source: its header's source name as the repository
// path vlexport gives it (drive, leading separators, "." and ".." dropped)
// below the key's directory, in UTF-8. Members are distinct without regard
// to case, none is a directory of another and none is a path git refuses
// (so that a release unpacked into a work tree plants nothing in it): a
// name that would break this is the key's path instead, or when that is
// taken too, the key's file name numbered on at the top.
std::string MemberName(PathClaims* claims, const WebSource& s, const ArchiveHistory& h) {
  std::string path = ExportPathOf("", ExportPathOf(WebKeyDirectory(s.Key), h.Hdr.SourceName));
  path = Cp437ToUtf8(path.data(), path.size());
  if (!path.empty() && ClaimExportPath(claims, path, s.Key).empty()) return path;
  std::string key = ExportPathOf("", s.Key);
  key = Cp437ToUtf8(key.data(), key.size());
  if (!key.empty() && ClaimExportPath(claims, key, s.Key).empty()) return key;
  std::string base = key.substr(key.rfind('/') + 1);
  if (base.empty()) base = "file";
  // Each number is refused only by a member already named, so one is free.
  for (unsigned n = 2;; n++) {
    std::string numbered = base + "~" + std::to_string(n);
    if (ClaimExportPath(claims, numbered, s.Key).empty()) return numbered;
  }
}

// The download's file name: the label with every byte but A-Z a-z 0-9 - _
// and a dot (not leading) made '_'.
std::string DownloadName(const std::string& label, const char* extension) {
  std::string name;
  for (char c : label) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || (c == '.' && !name.empty());
    name += plain ? c : '_';
  }
  return name + "." + extension;
}

// The next piece of the body: the next member, or the end of the release.
bool NextPiece(ReleaseStream* r, std::string* piece) {
  std::lock_guard<std::mutex> hold(WebPageLock());
  while (piece->empty() && !r->Ended) {
    if (r->Next == r->Members.size()) {
      r->Ended = true;
      return DosPackClose(&r->Pack, piece);
    }
    const Member& m = r->Members[r->Next++];
    CopyBounded(MessageArgs.VcfPath, m.Source.VcfPath.c_str(), 96);
    CopyBounded(AppState.CurrentFile, m.Source.Name.c_str(), 96);
    VersionSpec spec{};
    spec.Flags = VS_BY_LABEL;
    CopyBounded(spec.Label, r->Label.c_str(), 16);
    std::string bytes;
    uint32_t date = 0;
    if (CatVersion(m.Source.VcfPath.c_str(), &spec, true, &bytes, &date)) return false;
    if (!DosPackAdd(&r->Pack, m.Name, bytes, date, piece)) return false;
  }
  return true;
}

}  // namespace

void WebReleaseDownload(const std::vector<WebSource>& project, const DosWebRequest& request,
                        DosWebReply* reply) {
  const std::string* label = QueryValue(request, "v");
  const std::string* as = QueryValue(request, "as");
  bool zip = as && *as == "zip";
  if (!label || label->empty() || !as || (!zip && *as != "tar")) {
    return SetStatusPage(400, "A release is asked for as /release?v=LABEL&amp;as=tar or as=zip.", reply);
  }
  auto stream = std::make_shared<ReleaseStream>();
  stream->Label = *label;
  PathClaims claims;
  // A label is at most 16 characters: a longer one is held by no file (and
  // must not match one by its first 16).
  for (size_t i = 0; i < project.size() && label->size() <= 16 && label->find('\0') == std::string::npos; i++) {
    ArchiveHistory h;
    ErrorCode rc = WebReadHistory(project[i], &h);
    // An archive that cannot be read might hold the label: no release
    // rather than one that may lack a file.
    if (rc) return SetErrorPage(rc, reply);
    const LabelRec* l = WebFindLabel(h, label->c_str());
    if (!l || HistoryFindRevision(h, l->Revision) < 0) continue;
    stream->Members.push_back({project[i], MemberName(&claims, project[i], h)});
  }
  if (stream->Members.empty()) {
    return SetStatusPage(404, "No file holds a stored version labelled " + HtmlText(*label) + ".", reply);
  }
  if (!DosPackOpen(&stream->Pack, zip ? DosPackFormat::Zip : DosPackFormat::Tar)) {
    return SetStatusPage(500, "The release file cannot be made.", reply);
  }
  reply->Status = 200;
  reply->ContentType = zip ? "application/zip" : "application/x-tar";
  reply->Headers.push_back(
      {"Content-Disposition", "attachment; filename=\"" + DownloadName(*label, zip ? "zip" : "tar") + "\""});
  reply->Body.clear();
  reply->Pieces = [stream](std::string* piece) { return NextPiece(stream.get(), piece); };
}
