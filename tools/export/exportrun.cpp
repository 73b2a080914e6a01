// The export run (see exportrun.h).
#include "tools/export/exportrun.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>

#include "lib/dos/dosfile.h"
#include "lib/dos/dosinfo.h"
#include "lib/dos/dostest.h"
#include "lib/frame/cp437.h"
#include "lib/frame/except.h"
#include "lib/frame/string.h"
#include "lib/frame/vcapp.h"
#include "lib/store/history.h"
#include "tools/check/checkapi.h"
#include "tools/export/blobindex.h"
#include "tools/export/changeset.h"
#include "tools/export/exportmap.h"
#include "tools/export/exportpaths.h"
#include "tools/export/faststream.h"
#include "tools/export/refplan.h"
#include "tools/export/salvage.h"
#include "tools/export/versionbytes.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

// Progress goes out after this many versions.
enum : uint32_t { PROGRESS_EVERY = 1000 };

struct ExportFile {
  std::string Path;         // in the repository
  std::string Description;  // UTF-8
  uint32_t FirstVersion = 0;  // index of its first version in the run's list
};

// A version while the archives are read: a CsVersion with its comment and
// branch as numbers in ExportState::texts, where each distinct text is kept
// once however many versions share it.
struct PendingVersion {
  uint32_t File = 0;
  uint32_t Date = 0;
  uint32_t Comment = 0;
  uint32_t Branch = 0;
  int32_t Parent = -1;
  uint16_t Revision = 0;
};

// Numbers of the texts of ExportState::texts, looked up by their bytes.
struct TextHash {
  const std::vector<std::string>* texts;
  size_t operator()(uint32_t t) const { return std::hash<std::string>()((*texts)[t]); }
};
struct TextEqual {
  const std::vector<std::string>* texts;
  bool operator()(uint32_t a, uint32_t b) const { return (*texts)[a] == (*texts)[b]; }
};

struct ExportState {
  ExportState() = default;
  ExportState(const ExportState&) = delete;  // textIndex points into it
  ExportState& operator=(const ExportState&) = delete;
  const ExportOptions* options = nullptr;
  FastStream stream;
  bool failed = false;
  std::vector<ExportFile> files;
  std::vector<PendingVersion> read;  // every version while archives are read
  std::vector<std::string> texts;  // their comments and branches
  std::unordered_set<uint32_t, TextHash, TextEqual> textIndex{
      0, TextHash{&texts}, TextEqual{&texts}};
  std::vector<CsVersion> versions;  // once every archive is read
  std::vector<uint32_t> blobOf;  // per version: its blob's mark
  BlobIndex blobs;               // distinct contents, numbered as first met
  std::map<std::string, std::string> branchSpelling;
  std::map<std::string, size_t> labelIndex;  // folded name -> position in labels
  std::vector<PlanLabel> labels;
  PathClaims paths;  // the archive of each path
  // Salvage: versions left out (path, revision), and labels (folded) that
  // name one of them.
  std::vector<std::pair<std::string, uint16_t>> leftOut;
  std::set<std::string> droppedLabels;
  // An incremental run (/a): the earlier run's map, the mark before the
  // run's first, and per version whether the earlier run exported it.
  const PriorMap* prior = nullptr;
  uint32_t markBase = 0;
  std::vector<bool> earlier;
};

// The progress line on standard error, while it stands open (not yet ended
// by a line end).
std::string ProgressShown;

// Ends the open progress line, so that what follows starts a line of its own.
void EndProgressLine() {
  if (ProgressShown.empty()) return;
  std::fputc('\n', stderr);
  ProgressShown.clear();
}

void Note(const std::string& text) {
  EndProgressLine();
  std::fprintf(stderr, "vlexport: %s\n", text.c_str());
}

std::string Fold(const char* text, size_t max) {
  std::string s(text, strnlen(text, max));
  for (char& c : s) c = LowerAscii(c);
  return s;
}

std::string Utf8(const std::string& s) { return Cp437ToUtf8(s.data(), s.size()); }

// The numbered message of an archive's error. A message that does not name
// the archive itself is preceded by a line that does, so that one damaged
// archive among many can be found.
void ReportArchiveError(ErrorCode rc) {
  EndProgressLine();
  const char* text = ErrorTemplate(rc);
  if (!text || !std::strstr(text, "$s")) Note(std::string("in ") + MessageArgs.VcfPath);
  ReportError(rc);
}

// "NNNN: text" of a numbered message, as ReportError prints it.
std::string MessageLine(ErrorCode rc) {
  char number[8];
  std::snprintf(number, sizeof number, "%04d: ", int(rc));
  const char* text = ErrorText(rc);
  return number + std::string(text ? text : "(Error text not found)");
}

void Report(ExportState* st, ErrorCode rc) {
  ReportArchiveError(rc);
  st->failed = true;
}

// An archive none of whose versions can be read: the export fails, or under
// salvage the archive is left out and named (reported: its numbered message
// was printed already), and the labels it was found to hold are not
// exported: a tag of theirs would lack its versions.
void LeaveOutWhole(ExportState* st, ErrorCode rc, bool reported = false,
                   const std::vector<LabelRec>& labels = {}) {
  if (!st->options->Salvage) return Report(st, rc);
  if (!reported) ReportArchiveError(rc);
  const std::string archive = MessageArgs.VcfPath;
  Note(archive + " cannot be read: left out whole");
  std::set<std::string> named;
  for (const LabelRec& rec : labels) {
    std::string key = Fold(rec.Label, 17);
    if (!named.insert(key).second) continue;
    Note("label \"" + Utf8(std::string(rec.Label, strnlen(rec.Label, 17))) + "\" of " + archive +
         " names a version of an archive left out: the label is not exported");
    st->droppedLabels.insert(key);
  }
}

// The mark of the blob with these bytes, written now when it is new.
uint32_t BlobFor(ExportState* st, const std::string& bytes) {
  uint32_t mark = 0;
  if (BlobIndexAdd(&st->blobs, bytes, &mark) && !st->failed) {
    FsBlob(&st->stream, st->markBase + mark, bytes);
    FsFlush(&st->stream, false);
  }
  return st->markBase + mark;
}

// The number of text in st->texts, added when new.
uint32_t TextNumber(ExportState* st, std::string text) {
  st->texts.push_back(std::move(text));
  auto got = st->textIndex.insert(uint32_t(st->texts.size() - 1));
  if (!got.second) st->texts.pop_back();
  return *got.first;
}

void AddVersion(ExportState* st, CsVersion v) {
  PendingVersion r;
  r.File = v.File;
  r.Date = v.Date;
  r.Comment = TextNumber(st, std::move(v.Comment));
  r.Branch = TextNumber(st, std::move(v.Branch));
  r.Parent = v.Parent;
  r.Revision = v.Revision;
  st->read.push_back(r);
}

// The versions read as CsVersions, for grouping; what held them while the
// archives were read let go.
void ListVersions(ExportState* st) {
  st->versions.reserve(st->read.size());
  for (const PendingVersion& r : st->read) {
    CsVersion v;
    v.File = r.File;
    v.Revision = r.Revision;
    v.Date = r.Date;
    v.Branch = st->texts[r.Branch];
    v.Comment = st->texts[r.Comment];
    v.Parent = r.Parent;
    st->versions.push_back(std::move(v));
  }
  std::vector<PendingVersion>().swap(st->read);
  st->textIndex.clear();
  std::vector<std::string>().swap(st->texts);
}

void UnixLines(std::string* bytes) {
  size_t w = 0;
  for (size_t r = 0; r < bytes->size(); r++) {
    if ((*bytes)[r] == '\r' && r + 1 < bytes->size() && (*bytes)[r + 1] == '\n') continue;
    (*bytes)[w++] = (*bytes)[r];
  }
  bytes->resize(w);
}

// Entry of each revision number (-1: not stored); false when a revision is
// 0 or stored twice, where selection by revision would hand out another
// entry's content.
bool IndexRevisions(const ArchiveHistory& h, std::vector<int32_t>* entryOf) {
  entryOf->assign(65536, -1);
  for (size_t k = 0; k < h.Versions.size(); k++) {
    uint16_t r = h.Versions[k].Hdr.Revision;
    if (r == 0 || (*entryOf)[r] >= 0) return false;
    (*entryOf)[r] = int32_t(k);
  }
  return true;
}

// The version entry k derives from: its parent when that is stored before it,
// else (a parent deleted from under it) the stored entry before it with the
// highest revision below the parent's; -1 for none.
int32_t ParentEntry(const ArchiveHistory& h, const std::vector<int32_t>& entryOf, size_t k) {
  const VersionHdr& hdr = h.Versions[k].Hdr;
  if (hdr.ParentRevision == hdr.Revision) return -1;
  int32_t p = entryOf[hdr.ParentRevision];
  if (p >= 0 && size_t(p) < k) return p;
  for (uint32_t r = hdr.ParentRevision; r-- > 1;) {
    if (entryOf[r] >= 0 && size_t(entryOf[r]) < k) return entryOf[r];
  }
  return -1;
}

// Says so when entry k's parent is not the revision it names.
void NoteStandIn(const std::string& path, const ArchiveHistory& h, size_t k, int32_t p) {
  const VersionHdr& vh = h.Versions[k].Hdr;
  uint16_t named = vh.ParentRevision;
  if (named == 0 || named == vh.Revision) return;
  if (p >= 0 && h.Versions[size_t(p)].Hdr.Revision == named) return;
  Note(path + " revision " + std::to_string(vh.Revision) + " derives from revision " +
       std::to_string(named) + ", which is not stored before it: " +
       (p >= 0 ? "revision " + std::to_string(h.Versions[size_t(p)].Hdr.Revision) + " stands for it"
               : "it has no parent"));
}

// The labels of the archive at path whose entry k became version
// exported[k] of the run (-1: left out).
void AddLabels(ExportState* st, const std::string& path, const ArchiveHistory& h,
               const std::vector<int32_t>& entryOf, const std::vector<int32_t>& exported) {
  std::map<std::string, const LabelRec*> seen;  // a file's first record of a name counts
  for (const LabelRec& rec : h.Labels) {
    std::string key = Fold(rec.Label, 17);
    std::string name(rec.Label, strnlen(rec.Label, 17));
    auto first = seen.find(key);
    if (first != seen.end()) {
      if (first->second->Revision != rec.Revision) {
        Note("label \"" + Utf8(name) + "\" of " + path + " names revision " +
             std::to_string(rec.Revision) + ", \"" +
             Utf8(std::string(first->second->Label, strnlen(first->second->Label, 17))) +
             "\" revision " + std::to_string(first->second->Revision) + ": left out");
      }
      continue;
    }
    seen[key] = &rec;
    int32_t k = entryOf[rec.Revision];
    if (k < 0) {
      Note("label \"" + Utf8(name) + "\" of " + path + " names revision " +
           std::to_string(rec.Revision) + ", which is not stored: left out");
      continue;
    }
    if (exported[size_t(k)] < 0) {
      Note("label \"" + Utf8(name) + "\" of " + path + " names revision " +
           std::to_string(rec.Revision) + ", which is left out: the label is not exported");
      st->droppedLabels.insert(key);
      continue;
    }
    auto it = st->labelIndex.find(key);
    if (it == st->labelIndex.end()) {
      it = st->labelIndex.emplace(key, st->labels.size()).first;
      st->labels.emplace_back();
      st->labels.back().Name = name;
    }
    st->labels[it->second].Versions.push_back(uint32_t(exported[size_t(k)]));
  }
}

// Notes what salvage could not read of an archive's history.
void NoteDamagedHistory(bool description, uint32_t labels) {
  std::string path = MessageArgs.VcfPath;
  if (description) Note(path + ": the description does not read soundly: left out");
  if (labels) Note(path + ": " + std::to_string(labels) + " label" + (labels > 1 ? "s do" : " does") +
                   " not read soundly: left out");
}

// Reads the archive open on vcf: checked as vlcheck checks it, the history,
// and every version retrieved, in this one open. A damaged archive fails
// the export, or under salvage gives the versions that read soundly.
void ReadOpenSource(ExportState* st, const ExportSource& src, VcfHandle* vcf) {
  const bool salvage = st->options->Salvage;
  DosSetBuffer(vcf->Stream, ExportWindowFor(DosFileLength(vcf->Stream)));
  CheckOptions check;
  check.SetWindows = false;
  CheckResult checked;
  const ErrorCode checkRc = CheckArchive(vcf, check, &checked);
  const bool damaged = checkRc != 0;
  if (damaged) {
    if (!salvage) return Report(st, checkRc);
    ReportArchiveError(checkRc);
  }
  ArchiveHistory h;
  // The check stops at a damaged description with 803 (its size and
  // memory errors are others): no second read, no second line about it.
  bool badDescription = checked.Stage == CHECK_HEADER && checkRc == 803;
  uint32_t badLabels = 0;
  ErrorCode rc = damaged ? SalvageHistory(vcf, &h, &badDescription, &badLabels) : ReadHistoryFrom(vcf, &h);
  DosTestSwap("export-history-read");
  if (rc) return LeaveOutWhole(st, rc, damaged, h.Labels);
  NoteDamagedHistory(badDescription, badLabels);
  std::vector<int32_t> entryOf;
  if (!IndexRevisions(h, &entryOf)) return LeaveOutWhole(st, 803, false, h.Labels);
  std::string named = src.FromHeader ? std::string(h.Hdr.SourceName) : src.Name;
  // A header's name is code page 437; one typed on the command line may be UTF-8.
  std::string relative = ExportPathOf(src.Prefix, named);
  std::string path = src.FromHeader ? Utf8(relative)
                                    : HostTextToUtf8(relative.data(), relative.size(), false);
  if (path.empty()) {
    path = Utf8(ExportPathOfArchive(src.Prefix, src.VcfPath));
    Note(src.VcfPath + ": source name \"" + Utf8(named) + "\" gives no path: exported as " + path);
  }
  std::string refused = ClaimExportPath(&st->paths, path, src.VcfPath);
  if (!refused.empty()) {
    Note(refused);
    st->failed = true;
    AppState.ErrorReported = 1;
    return;
  }
  if (h.Versions.empty()) {
    Note(src.VcfPath + " holds no versions: " + path + " is not exported");
    return;
  }
  bool text = (h.Hdr.Flags & VCF_FLAG_BINARY) == 0;
  uint32_t base = uint32_t(st->read.size());
  // An incremental run writes only the blobs it can need (mark 0 for none);
  // entries of one address table are all wanted or none.
  std::vector<bool> wanted = PriorMapWanted(st->prior, path, h);
  // Entry k becomes version exported[k] of the run, or is left out (-1).
  std::vector<int32_t> exported(h.Versions.size(), -1);
  std::vector<uint32_t> blobs(h.Versions.size(), 0);  // per entry
  uint32_t next = base;
  SalvageState found;
  if (damaged) SalvageFromCheck(checked, checkRc, &found);
  const char* why = "";
  VersionSalvage salvager;
  salvager.Check = [&](size_t k) {
    why = "";
    return damaged ? SalvageVersion(vcf, h.Versions[k].Hdr, &found, &why) : ErrorCode(0);
  };
  salvager.LeaveOut = [&](size_t k, ErrorCode failed) {
    uint16_t rev = h.Versions[k].Hdr.Revision;
    Note(src.VcfPath + " revision " + std::to_string(rev) + " is left out: " +
         (*why ? why : "it does not read soundly") + " (" + MessageLine(failed) + ")");
    st->leftOut.push_back({path, rev});
    AppState.ErrorReported = 1;
  };
  rc = ReadEachVersionFrom(vcf, h, st->options->Expand,
                           [&](size_t k, size_t same, std::string* bytes) {
                             if (same != k) {
                               blobs[k] = blobs[same];
                             } else {
                               if (text && st->options->UnixLineEnds) UnixLines(bytes);
                               blobs[k] = wanted[k] ? BlobFor(st, *bytes) : 0;
                             }
                             exported[k] = int32_t(next++);
                           },
                           salvage ? &salvager : nullptr);
  if (rc) return Report(st, rc);
  if (next == base) {
    Note(src.VcfPath + ": no version reads soundly: " + path + " is not exported");
    // Its labels name versions left out: none may tag the other files alone.
    AddLabels(st, path, h, entryOf, exported);
    return;
  }
  ExportFile file;
  file.Path = path;
  file.Description = Utf8(h.Description);
  file.FirstVersion = base;
  uint32_t fileIndex = uint32_t(st->files.size());
  st->files.push_back(file);
  for (size_t k = 0; k < h.Versions.size(); k++) {
    if (exported[k] < 0) continue;
    const VersionHdr& vh = h.Versions[k].Hdr;
    CsVersion v;
    v.File = fileIndex;
    v.Revision = vh.Revision;
    v.Date = vh.lDate;
    v.Branch = Fold(vh.Branch, 17);
    v.Comment = std::move(h.Versions[k].Comment);
    int32_t p = ParentEntry(h, entryOf, k);
    NoteStandIn(path, h, k, p);
    // A parent left out: the nearest exported ancestor stands for it.
    const int32_t leftOut = p;
    while (p >= 0 && exported[size_t(p)] < 0) p = ParentEntry(h, entryOf, size_t(p));
    if (leftOut != p) {
      Note(path + " revision " + std::to_string(vh.Revision) + " derives from revision " +
           std::to_string(h.Versions[size_t(leftOut)].Hdr.Revision) + ", which is left out: " +
           (p >= 0 ? "revision " + std::to_string(h.Versions[size_t(p)].Hdr.Revision) +
                         " stands for it"
                   : "it has no parent"));
    }
    v.Parent = p >= 0 ? exported[size_t(p)] : -1;
    if (!st->branchSpelling.count(v.Branch)) {
      st->branchSpelling[v.Branch] = std::string(vh.Branch, strnlen(vh.Branch, 17));
    }
    AddVersion(st, std::move(v));
    st->blobOf.push_back(blobs[k]);
  }
  AddLabels(st, path, h, entryOf, exported);
}

// Reads one archive and retrieves every version of it, in one open (a
// rewrite renames a complete new file over the name, so the one open sees
// one whole file, old or new), each new content written as a blob as soon
// as its version is read.
void ReadSource(ExportState* st, const ExportSource& src) {
  CopyBounded(AppState.CurrentFile, src.Name.c_str(), 96);
  CopyBounded(MessageArgs.VcfPath, src.VcfPath.c_str(), 96);
  VcfHandle vcf;
  // The whole path: the message's copy is cut at 96 characters, and cut
  // short a path can name another archive.
  ErrorCode rc = VcfOpen(src.VcfPath.c_str(), VCF_READ, &vcf);
  if (rc) return LeaveOutWhole(st, rc);
  ReadOpenSource(st, src, &vcf);
  CheckRelease();
  rc = VcfClose(&vcf);
  if (rc) Report(st, rc);
}

// Grows the list of versions, most of what the run holds, towards what the
// first `read` archives of `all` predict for all of them, at most doubling
// it at a time (one large first archive predicts nothing): grown by
// doubling alone it ends up to twice as large as it needs.
void ReserveForAll(ExportState* st, size_t read, size_t all) {
  size_t have = st->read.capacity();
  size_t want = std::min(st->read.size() / read * all, 2 * have);
  if (want <= have || st->read.size() < have / 2) return;
  want = std::max(want, have + have / 4);
  st->read.reserve(want);
  st->blobOf.reserve(want);
}

void ShowProgress(ExportState* st, const std::string& text) {
  // Never in the stream: git would print it a second time, and the stream
  // would depend on where standard error goes.
  if (!st->options->Progress) return;
  // Blanks over what is left of a longer line shown before.
  std::string shown = text;
  if (shown.size() < ProgressShown.size()) shown.resize(ProgressShown.size(), ' ');
  std::fprintf(stderr, "\rvlexport: %s", shown.c_str());
  std::fflush(stderr);
  ProgressShown = text;
}

std::string When(uint32_t date) { return FsWhen(date, DosUtcOffset(date)); }

// The commit's message: the comment, and the description of every file that
// first appears in it; ended by a line end, as git writes messages.
std::string MessageOf(const ExportState& st, const Changeset& cs) {
  std::string msg = Utf8(cs.Comment);
  for (uint32_t v : cs.Members) {
    const ExportFile& f = st.files[st.versions[v].File];
    if (f.FirstVersion != v || f.Description.empty()) continue;
    if (!msg.empty() && msg.back() != '\n') msg += '\n';
    if (!msg.empty()) msg += '\n';
    msg += "Description of " + f.Path + ":\n" + f.Description;
  }
  // git takes a NUL for the end of the message (fsck: nulInCommit).
  msg.erase(std::remove(msg.begin(), msg.end(), '\0'), msg.end());
  if (!msg.empty() && msg.back() != '\n') msg += '\n';
  return msg;
}

void WriteFiles(ExportState* st, std::vector<uint32_t> members) {
  std::sort(members.begin(), members.end(), [&](uint32_t a, uint32_t b) {
    return st->files[st->versions[a].File].Path < st->files[st->versions[b].File].Path;
  });
  for (uint32_t v : members) FsModify(&st->stream, st->blobOf[v], st->files[st->versions[v].File].Path);
}

// Commits with a mark in earlier (an incremental run's) are written already.
void WriteCommits(ExportState* st, const Grouping& g, const ExportPlan& plan,
                  const std::vector<uint32_t>& earlier, std::vector<uint32_t>* commitMark) {
  std::string ident = ExportIdent(st->options->UserName);
  uint32_t next = st->markBase + st->blobs.Count + 1;
  uint32_t written = 0;
  commitMark->assign(g.Commits.size(), 0);
  for (size_t c = 0; c < g.Commits.size(); c++) {
    if (BreakFlag) FatalError(300);
    const Changeset& cs = g.Commits[c];
    if (c < earlier.size() && earlier[c]) {
      (*commitMark)[c] = earlier[c];
      continue;
    }
    (*commitMark)[c] = next++;
    FsCommit(&st->stream, "refs/heads/" + plan.BranchRefs[plan.CommitBranch[c]], (*commitMark)[c],
             ident, When(cs.Date), MessageOf(*st, cs));
    if (plan.FirstOnBranch[c] && plan.From[c] >= 0) {
      FsFrom(&st->stream, (*commitMark)[size_t(plan.From[c])]);
    }
    WriteFiles(st, cs.Members);
    FsEnd(&st->stream);
    uint32_t before = written / PROGRESS_EVERY;
    written += uint32_t(cs.Members.size());
    if (written / PROGRESS_EVERY != before || c + 1 == g.Commits.size()) {
      ShowProgress(st, std::to_string(written) + " versions written");
    }
    if (FsFlush(&st->stream, false)) return;
  }
  for (const PlanTag& tag : plan.Tags) {
    std::string ref = "refs/tags/" + tag.Ref;
    if (tag.Commit >= 0) {
      FsReset(&st->stream, ref, (*commitMark)[size_t(tag.Commit)]);
    } else {
      FsCommit(&st->stream, ref, next++, ident, When(tag.Date),
               "Label " + Utf8(tag.Label) + "\n");
      if (tag.Parent >= 0) FsFrom(&st->stream, (*commitMark)[size_t(tag.Parent)]);
      FsDeleteAll(&st->stream);
      WriteFiles(st, tag.Versions);
    }
    FsEnd(&st->stream);
  }
}

ErrorCode WriteMap(const ExportState& st, const Grouping& g,
                   const std::vector<uint32_t>& commitMark) {
  CopyBounded(AppState.CurrentFile, st.options->MapFile.c_str(), 96);
  DosFile* f = DosOpen(st.options->MapFile.c_str(), DOS_OPEN_CREATE, false);
  if (!f) return 702;
  // After an earlier run's map, its lines as they were, then the new ones.
  std::string text = st.prior ? PriorMapText(*st.prior) : "";
  for (size_t v = 0; v < st.versions.size(); v++) {
    if (!st.earlier.empty() && st.earlier[v]) continue;
    text += st.files[st.versions[v].File].Path + "\t" + std::to_string(st.versions[v].Revision) +
            "\t:" + std::to_string(commitMark[g.CommitOf[v]]) + "\n";
  }
  // Versions salvage left out: "-" for the mark; one an earlier run
  // exported keeps its line from that run, and its commit.
  for (const auto& left : st.leftOut) {
    if (st.prior && st.prior->IndexOf.count(left)) continue;
    text += left.first + "\t" + std::to_string(left.second) + "\t-\n";
  }
  bool ok = DosWrite(f, text.data(), text.size()) == text.size();
  return (DosClose(f) == 0 && ok) ? 0 : 702;
}

// Per file: its path.
std::vector<std::string> FilePaths(const ExportState& st) {
  std::vector<std::string> paths;
  for (const ExportFile& f : st.files) paths.push_back(f.Path);
  return paths;
}

// Per file: its place in the order of the paths (*order: the files in that
// order).
std::vector<uint32_t> PathRanks(const ExportState& st, std::vector<uint32_t>* order) {
  order->resize(st.files.size());
  for (size_t f = 0; f < order->size(); f++) (*order)[f] = uint32_t(f);
  std::sort(order->begin(), order->end(),
            [&](uint32_t a, uint32_t b) { return st.files[a].Path < st.files[b].Path; });
  std::vector<uint32_t> rank(order->size());
  for (size_t r = 0; r < order->size(); r++) rank[(*order)[r]] = uint32_t(r);
  return rank;
}

// Groups the versions with each file numbered in the order of its path, so
// that versions of one date go by path whatever order the archives were
// read in. The versions are renumbered in place and back, not copied: they
// are most of what the run holds.
void GroupByPath(ExportState* st, Grouping* g) {
  std::vector<uint32_t> order;
  std::vector<uint32_t> rank = PathRanks(*st, &order);
  for (CsVersion& v : st->versions) v.File = rank[v.File];
  GroupChangesets(st->versions, st->options->Window, g);
  for (CsVersion& v : st->versions) v.File = order[v.File];
}

// What the grouping could not place as it was.
void NoteGrouping(const ExportState& st, const Grouping& g) {
  for (uint32_t v : g.BeforeParent) {
    const CsVersion& ver = st.versions[v];
    Note(st.files[ver.File].Path + " revision " + std::to_string(ver.Revision) +
         " is dated before its parent revision " +
         std::to_string(st.versions[size_t(ver.Parent)].Revision) + ": it comes after it");
  }
  for (const CsLoop& loop : g.Loops) {
    std::string names;
    for (size_t i = 0; i < loop.Versions.size(); i++) {
      const CsVersion& ver = st.versions[loop.Versions[i]];
      names += (i == 0 ? "" : i + 1 == loop.Versions.size() ? " and " : ", ") +
               st.files[ver.File].Path + " revision " + std::to_string(ver.Revision);
    }
    Note("the commits of " + names + " would each need " +
         (loop.Changesets == 2 ? "the other" : "another") + " first: those " +
         std::to_string(loop.Changesets) + " commits are grouped again, parents first, into " +
         std::to_string(loop.Commits));
  }
}

// The labels to tag: every one but those naming a version salvage left out.
std::vector<PlanLabel> ExportedLabels(const ExportState& st) {
  std::vector<PlanLabel> out;
  for (const PlanLabel& l : st.labels) {
    if (!st.droppedLabels.count(Fold(l.Name.c_str(), l.Name.size()))) out.push_back(l);
  }
  return out;
}

// Every version read grouped into commits, and the refs planned.
void PlanWhole(ExportState* st, Grouping* g, ExportPlan* plan) {
  GroupByPath(st, g);
  NoteGrouping(*st, *g);
  PlanInput in;
  std::vector<std::string> paths = FilePaths(*st);
  in.Versions = &st->versions;
  in.Groups = g;
  in.Paths = &paths;
  in.BranchSpelling = st->branchSpelling;
  in.Labels = ExportedLabels(*st);
  PlanRefs(in, plan);
  for (const std::string& n : plan->Notes) Note(n);
}

// An incremental run: the versions new since the earlier run's map grouped
// into commits after that run's (see exportmap.h).
void PlanOnPrior(ExportState* st, Grouping* g, ExportPlan* plan, std::vector<uint32_t>* earlier) {
  std::vector<uint32_t> order;
  std::vector<uint32_t> rank = PathRanks(*st, &order);
  std::vector<std::string> paths = FilePaths(*st);
  IncrementInput in;
  in.Prior = st->prior;
  in.Versions = &st->versions;
  in.FileRank = &rank;
  in.Paths = &paths;
  in.Window = st->options->Window;
  in.BranchSpelling = st->branchSpelling;
  in.Labels = ExportedLabels(*st);
  in.LeftOut = &st->leftOut;
  Increment inc;
  PlanIncrement(in, &inc);
  NoteGrouping(*st, inc.Groups);
  for (const std::string& n : inc.Notes) Note(n);
  st->earlier = std::move(inc.Earlier);
  *g = std::move(inc.Groups);
  *plan = std::move(inc.Plan);
  *earlier = std::move(inc.EarlierMark);
}

}  // namespace

std::string ExportIdent(const std::string& userName) {
  std::string name;
  bool bound = userName.size() >= sizeof AppState.UserName - 1;
  for (char c : HostTextToUtf8(userName.data(), userName.size(), bound)) {
    if (c != '<' && c != '>' && c != '\n' && c != '\r') name += c;
  }
  size_t b = name.find_first_not_of(' ');
  name = b == std::string::npos ? "" : name.substr(b, name.find_last_not_of(' ') - b + 1);
  if (name.empty()) name = "Unknown";
  std::string address;
  for (unsigned char c : userName) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      address += LowerAscii(char(c));
    } else if (!address.empty() && address.back() != '.') {
      address += '.';
    }
  }
  while (!address.empty() && address.back() == '.') address.pop_back();
  if (address.empty()) address = "unknown";
  return name + " <" + address + "@localhost>";
}

bool ExportRun(const std::vector<ExportSource>& sources, const ExportOptions& options,
               std::FILE* out) {
  ExportState st;
  st.options = &options;
  st.stream.Out = out;
  // Out at once, so that a run that fails before anything else is written
  // leaves a stream git refuses all the same.
  FsFeatureDone(&st.stream);
  FsFlush(&st.stream, true);
  // A map that cannot be taken stops the run before any archive is read.
  PriorMap prior;
  if (!options.PriorMapFile.empty()) {
    if (!PriorMapRead(options.PriorMapFile, &prior)) return false;
    st.prior = &prior;
    st.markBase = PriorMapFirstMark(prior) - 1;
  }
  for (size_t i = 0; i < sources.size(); i++) {
    // The break key ends the run before the stream is complete: no "done".
    if (BreakFlag) FatalError(300);
    ReadSource(&st, sources[i]);
    ReserveForAll(&st, i + 1, sources.size());
    ShowProgress(&st, std::to_string(i + 1) + " of " + std::to_string(sources.size()) +
                          " archives read");
    if (!st.failed) FsFlush(&st.stream, false);
    // Nothing reads the stream any more (a pipe closed): reading the rest
    // would be for nothing.
    if (st.stream.Failed) break;
  }
  if (st.stream.Failed) {
    EndProgressLine();
    ReportError(703);
    return false;
  }
  if (st.failed) {
    EndProgressLine();
    return false;
  }
  Grouping g;
  // Every blob is written: what told contents apart is no longer needed.
  BlobIndexRelease(&st.blobs);
  ListVersions(&st);
  ExportPlan plan;
  std::vector<uint32_t> earlier;  // per commit: its mark in the earlier run (/a)
  if (st.prior) {
    PlanOnPrior(&st, &g, &plan, &earlier);
  } else {
    PlanWhole(&st, &g, &plan);
  }
  std::vector<uint32_t> commitMark;
  WriteCommits(&st, g, plan, earlier, &commitMark);
  // The map before "done": when it cannot be written, git refuses the
  // stream as well.
  ErrorCode rc = st.stream.Failed     ? 703
                 : options.MapFile.empty() ? 0
                                           : WriteMap(st, g, commitMark);
  if (!rc) {
    FsDone(&st.stream);
    rc = FsFlush(&st.stream, true);
  }
  EndProgressLine();
  if (rc) {
    ReportError(rc);
    return false;
  }
  return true;
}
