// Retrieval to standard output or to files, and annotation of each line
// with the revision that brought it.
#include "tools/cat/catapi.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "lib/dos/dosfile.h"
#include "lib/dos/dosplace.h"
#include "lib/store/history.h"
#include "lib/store/vcfread.h"
#include "tools/log/chain.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

enum : size_t { HISTORY_WINDOW = 64 * 1024 };

// Opens the archive once, lets read make its text from the handle, closes
// the archive and appends the text to *out. What read makes is held in the
// standard containers, whose allocation failure is an exception: here it
// becomes the out-of-memory message, and the handle is closed all the same.
template <typename Read>
ErrorCode InOneOpen(const char* vcfPath, std::string* out, Read read) {
  VcfHandle h;
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &h);
  if (rc) return rc;
  std::string made;
  try {
    rc = read(&h, &made);
  } catch (const std::bad_alloc&) {
    rc = 202;
  }
  ErrorCode closeRc = VcfClose(&h);
  if (!rc) rc = closeRc;
  if (rc) return rc;
  try {
    *out += made;
  } catch (const std::bad_alloc&) {
    return 202;
  }
  return 0;
}

}  // namespace

ErrorCode CatVersion(const char* vcfPath, VersionSpec* spec, bool expand, std::string* out,
                     uint32_t* date) {
  return InOneOpen(vcfPath, out, [&](VcfHandle* h, std::string* made) {
    VersionText text;
    ErrorCode rc = ReadVersionTextFrom(h, spec, expand, &text);
    if (rc) return rc;
    if (date) *date = text.Hdr.lDate;
    made->swap(text.Bytes);
    return ErrorCode(0);
  });
}

ErrorCode CatLineOrigins(VcfHandle* h, const ArchiveHistory& history, size_t k,
                         const std::vector<uint32_t>& addresses, std::vector<uint16_t>* origins) {
  // The line of ancestors, the version first; a parent link that comes back
  // to a version already on the line ends it.
  std::vector<size_t> line{k};
  std::vector<bool> seen(history.Versions.size(), false);
  seen[k] = true;
  std::vector<int> parents = HistoryParents(history);
  for (int p = parents[k]; p >= 0 && !seen[size_t(p)]; p = parents[size_t(p)]) {
    seen[size_t(p)] = true;
    line.push_back(size_t(p));
  }
  // From the oldest down: every line of the oldest comes from it.
  std::vector<uint32_t> older;
  size_t top = line.size() - 1;
  ErrorCode rc = top == 0 ? 0 : ReadVersionAddresses(h, history.Versions[line[top]].Hdr.lAddrHdr, &older);
  if (rc) return rc;
  const std::vector<uint32_t>* olderList = top == 0 ? &addresses : &older;
  origins->assign(olderList->size(), history.Versions[line[top]].Hdr.Revision);
  std::vector<uint32_t> newer;
  std::vector<uint16_t> newerOrigins;
  std::vector<ChainRun> runs;
  for (size_t s = top; s-- > 0;) {
    // A version that shares its parent's table carries every line over.
    uint32_t table = history.Versions[line[s]].Hdr.lAddrHdr;
    if (s != 0 && table == history.Versions[line[s + 1]].Hdr.lAddrHdr) continue;
    const std::vector<uint32_t>* newerList = &addresses;
    if (s != 0) {
      rc = ReadVersionAddresses(h, table, &newer);
      if (rc) return rc;
      newerList = &newer;
    }
    rc = ChainBetween(*olderList, *newerList, &runs);
    if (rc) return rc;
    newerOrigins.assign(newerList->size(), history.Versions[line[s]].Hdr.Revision);
    for (const ChainRun& r : runs) {
      for (uint32_t t = 0; t < r.Length; t++) {
        if (r.B + t < newerOrigins.size() && r.A + t < origins->size()) {
          newerOrigins[r.B + t] = (*origins)[r.A + t];
        }
      }
    }
    origins->swap(newerOrigins);
    if (s != 0) {
      older.swap(newer);
      olderList = &older;
    }
  }
  return 0;
}

namespace {

// CatAnnotated on the handle it opened.
ErrorCode AnnotateFrom(VcfHandle* h, VersionSpec* spec, bool expand, std::string* out,
                       uint32_t* date) {
  VersionText text;
  ErrorCode rc = ReadVersionTextFrom(h, spec, expand, &text);
  if (rc) return rc;
  ArchiveHistory history;
  DosSetBuffer(h->Stream, HISTORY_WINDOW);
  rc = ReadHistoryFrom(h, &history);
  if (rc) return rc;
  int k = HistoryFindRevision(history, spec->Revision);
  // The selection reached a version that the entries do not hold.
  if (k < 0) {
    MessageArgs.Revision = spec->Revision;
    return 108;
  }
  std::vector<uint16_t> origins;
  rc = CatLineOrigins(h, history, size_t(k), text.Addresses, &origins);
  if (rc) return rc;
  std::string annotated;
  annotated.reserve(text.Bytes.size() + 6 * origins.size());
  char prefix[16];
  size_t start = 0;
  for (size_t i = 0; i < text.Ends.size(); i++) {
    std::snprintf(prefix, sizeof prefix, "%5u ", unsigned(origins[i]));
    annotated += prefix;
    annotated.append(text.Bytes, start, text.Ends[i] - start);
    start = text.Ends[i];
  }
  if (date) *date = text.Hdr.lDate;
  out->swap(annotated);
  return 0;
}

}  // namespace

ErrorCode CatAnnotated(const char* vcfPath, VersionSpec* spec, bool expand, std::string* out,
                       uint32_t* date) {
  // The text and the history come from one open, so that both are of the
  // same state of the archive however it is rewritten meanwhile.
  return InOneOpen(vcfPath, out, [&](VcfHandle* h, std::string* made) {
    return AnnotateFrom(h, spec, expand, made, date);
  });
}

std::string CatOutputName(const char* name) {
  std::string n(name);
  for (char& c : n) {
    if (c == '/') c = '\\';
  }
  bool plain = !n.empty() && n[0] != '\\' && n.find(':') == std::string::npos;
  // A ".." component anywhere leads out of the directory.
  for (size_t start = 0; plain && start <= n.size();) {
    size_t end = n.find('\\', start);
    if (end == std::string::npos) end = n.size();
    if (n.compare(start, end - start, "..") == 0) plain = false;
    start = end + 1;
  }
  if (!plain) {
    size_t cut = n.find_last_of("\\:");
    n = cut == std::string::npos ? n : n.substr(cut + 1);
  }
  return n;
}

std::string CatOutputPath(const char* dir, const char* name) {
  std::string path(dir);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (!path.empty() && path.back() != '\\' && path.back() != ':') path += '\\';
  return path + CatOutputName(name);
}

namespace {

// The temporary file a copy is written to first: a name of this run's own,
// drawn at random and created exclusively, so that concurrent runs into one
// directory never share it.
const char kWorkPattern[] = "$VL?????.WK";

ErrorCode WriteInto(DosDir* dir, const std::string& file, const std::string& bytes,
                    uint32_t date, bool force) {
  int kind = DosDirKind(dir, file.c_str());
  if (kind == 1 || (kind != 0 && !force)) return 105;
  DosFile* f = DosDirCreateTemp(dir, kWorkPattern, false);
  if (!f) return 105;
  // The file renamed into place is the very one written here, and whole:
  // the stream renames what it holds, and checks that the name holds it.
  DosFileId id{};
  bool written = DosWrite(f, bytes.data(), bytes.size()) == bytes.size() && DosFlush(f) == 0 &&
                 DosFileSetTime(f, date) && DosFileIdOf(f, &id) && id.size == bytes.size();
  if (!written) {
    DosFileRemove(f);
    DosClose(f);
    return 702;
  }
  if (!DosFileRename(f, file.c_str(), force)) {
    DosFileRemove(f);  // only while the temporary name still holds it
    DosClose(f);
    return 105;
  }
  return DosClose(f) == 0 ? 0 : 702;
}

}  // namespace

ErrorCode CatWriteFile(const char* dir, const std::string& name, const std::string& bytes,
                       uint32_t date, bool force) {
  size_t cut = name.find_last_of('\\');
  std::string sub = cut == std::string::npos ? std::string() : name.substr(0, cut);
  std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
  if (file.empty()) return 105;
  DosDir* top = DosDirOpen(*dir ? dir : ".", true);
  if (!top) return 105;
  // Below the directory named, every directory is one made or found there,
  // never a link followed.
  DosDir* where = sub.empty() ? top : DosDirDescend(top, sub.c_str(), true);
  if (where != top) DosDirClose(top);
  if (!where) return 105;
  ErrorCode rc = WriteInto(where, file, bytes, date, force);
  DosDirClose(where);
  return rc;
}
