// The history listing of one archive.
//
// The archive's header, description, labels and version entries are read
// whole; the address tables only for the entries shown, a table's list kept
// while later entries still need it. Every count is taken before the first
// line goes out, so a damaged archive gives its reader's message and nothing
// half-listed; the listing itself is written as it is made, in pieces, and
// its graph (loggraph.h) is at most LOG_MAX_LANES lanes wide however the
// versions fork. The web view's file page reads the same records (LogRead).
#include "tools/log/logapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include "lib/dos/dosfile.h"
#include "lib/frame/cp437.h"
#include "lib/frame/string.h"
#include "lib/store/compress.h"
#include "lib/store/history.h"
#include "lib/store/vcfread.h"
#include "tools/log/chain.h"
#include "tools/log/loggraph.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

enum : size_t {
  HISTORY_WINDOW = 64 * 1024,
  // Addresses of the tables kept for entries still to come; a table beyond
  // this is read again when needed.
  CACHE_ADDRESSES = 4 * 1024 * 1024,
  // Listing text gathered before it is handed on.
  OUTPUT_PIECE = 64 * 1024,
};

std::string Decode(const char* text) { return Cp437ToUtf8(text, std::strlen(text)); }
std::string Decode(const std::string& text) { return Cp437ToUtf8(text.data(), text.size()); }

// The version entries the request shows, in file order; 101, 108, 109 or
// 807 (MessageArgs set) when it names none.
ErrorCode SelectShown(const ArchiveHistory& h, const VersionSpec& spec, std::vector<size_t>* out) {
  uint16_t rev = spec.Revision;
  if (spec.Flags & VS_BY_LABEL) {
    bool found = false;
    for (const LabelRec& l : h.Labels) {
      if (CompareNoCase(l.Label, spec.Label) == 0) {
        rev = l.Revision;
        found = true;
        break;
      }
    }
    if (!found) {
      CopyBounded(MessageArgs.Label, spec.Label, 16);
      return 101;
    }
  }
  if (spec.Flags != 0 && h.Versions.empty()) return 807;
  if (spec.Flags & (VS_BY_LABEL | VS_BY_REVISION)) {
    int k = HistoryFindRevision(h, rev);
    if (k >= 0) {
      out->push_back(size_t(k));
      return 0;
    }
    if (spec.Flags & VS_BY_LABEL) {
      CopyBounded(MessageArgs.Label, spec.Label, 16);
      return 101;
    }
    MessageArgs.Revision = spec.Revision;
    return 108;
  }
  for (size_t k = 0; k < h.Versions.size(); k++) {
    if (!(spec.Flags & VS_BY_BRANCH) || CompareNoCase(h.Versions[k].Hdr.Branch, spec.Branch) == 0) {
      out->push_back(k);
    }
  }
  if (out->empty() && (spec.Flags & VS_BY_BRANCH)) {
    CopyBounded(MessageArgs.Branch, spec.Branch, 16);
    return 109;
  }
  return 0;
}

// Address lists of the archive's tables, each kept while entries still to
// come use it (and the cache has room), and the counts between two tables,
// taken once each pair.
struct TableCache {
  VcfHandle* Handle;
  std::map<uint32_t, std::vector<uint32_t>> Lists;
  std::unordered_map<uint32_t, uint32_t> Uses;  // table -> uses still to come
  size_t Cached = 0;                            // addresses held in Lists
  std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> Counts;
};

// The list of the table at lAddrHdr, from the cache or read into *spare (and
// kept when a later entry uses it too).
ErrorCode TableOf(TableCache* c, uint32_t lAddrHdr, std::vector<uint32_t>* spare,
                  const std::vector<uint32_t>** out) {
  auto it = c->Lists.find(lAddrHdr);
  if (it != c->Lists.end()) {
    *out = &it->second;
    return 0;
  }
  ErrorCode rc = ReadVersionAddresses(c->Handle, lAddrHdr, spare);
  if (rc) return rc;
  *out = spare;
  if (c->Uses[lAddrHdr] > 1 && c->Cached + spare->size() <= CACHE_ADDRESSES) {
    c->Cached += spare->size();
    *out = &c->Lists.emplace(lAddrHdr, std::move(*spare)).first->second;
  }
  return 0;
}

// One use of the table at lAddrHdr is over: its list goes when none is left.
void TableUsed(TableCache* c, uint32_t lAddrHdr) {
  auto u = c->Uses.find(lAddrHdr);
  if (u == c->Uses.end() || --u->second > 0) return;
  c->Uses.erase(u);
  auto it = c->Lists.find(lAddrHdr);
  if (it == c->Lists.end()) return;
  c->Cached -= it->second.size();
  c->Lists.erase(it);
}

// Lines, and lines added and removed against the parent (entry p, or -1),
// of entry v.
ErrorCode CountEntry(const ArchiveHistory& h, size_t v, int p, TableCache* cache, LogEntry* e) {
  std::vector<uint32_t> mineSpare, theirsSpare;
  const std::vector<uint32_t>* mine = nullptr;
  ErrorCode rc = TableOf(cache, h.Versions[v].Hdr.lAddrHdr, &mineSpare, &mine);
  if (rc) return rc;
  e->Lines = uint32_t(mine->size());
  if (p < 0) {
    e->Added = e->Lines;
    e->Removed = 0;
    return 0;
  }
  std::pair<uint32_t, uint32_t> tables(h.Versions[size_t(p)].Hdr.lAddrHdr, h.Versions[v].Hdr.lAddrHdr);
  auto known = cache->Counts.find(tables);
  if (known != cache->Counts.end()) {
    e->Added = known->second.first;
    e->Removed = known->second.second;
    return 0;
  }
  const std::vector<uint32_t>* theirs = nullptr;
  rc = TableOf(cache, tables.first, &theirsSpare, &theirs);
  if (rc) return rc;
  // A later read may grow the map; node-based maps keep the lists in place.
  rc = CountChanges(*theirs, *mine, &e->Added, &e->Removed);
  if (!rc) cache->Counts[tables] = std::make_pair(e->Added, e->Removed);
  return rc;
}

// ---- Graph ----

// Whether the listing gets a graph: the versions carry more than one branch
// name, or their parent links fork.
bool WantsGraph(const ArchiveHistory& h, size_t width) {
  if (width > 2) return true;
  for (const HistoryVersion& v : h.Versions) {
    if (CompareNoCase(v.Hdr.Branch, h.Versions[0].Hdr.Branch) != 0) return true;
  }
  return false;
}

// ---- Text ----

// Key column of the header and the entries.
const char kIndent[] = "               ";  // 15 blanks: 2 + 13

// Appends prefix + text as one line, without trailing blanks when the text
// is empty.
void Line(std::string* out, const std::string& prefix, const std::string& text) {
  std::string line = prefix + text;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  *out += line;
  *out += '\n';
}

std::string Padded(const std::string& row, size_t width) {
  return row.size() < width ? row + std::string(width - row.size(), ' ') : row;
}

// "  key          value", and a multi-line value's further lines below the
// value column; the value's trailing line ends dropped.
void Field(std::string* out, const std::string& prefix, const std::string& next,
           const char* key, const std::string& value) {
  std::string text = value;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string head = std::string("  ") + key;
  head.resize(15, ' ');
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    Line(out, first ? prefix : next, (first ? head : std::string(kIndent)) + piece);
    first = false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string Number(uint32_t n) { return std::to_string(n); }

void TextHeader(std::string* out, const char* fileName, const char* vcfPath,
                const ArchiveHistory& h) {
  const FileHdr& f = h.Hdr;
  Line(out, "", "file " + Decode(fileName));
  Field(out, "", "", "archive", Decode(vcfPath));
  Field(out, "", "", "source name", Decode(f.SourceName));
  Field(out, "", "", "coding", (f.Flags & VCF_FLAG_BINARY) ? "binary" : "text");
  Field(out, "", "", "locking", (f.Flags & VCF_FLAG_LOCKING) ? "on" : "off");
  Field(out, "", "", "format", Number(f.FormatVersion));
  Field(out, "", "", "versions", Number(f.VersionCount));
  Field(out, "", "", "labels", Number(f.LabelCount));
  if (!h.Description.empty()) Field(out, "", "", "description", Decode(h.Description));
}

void TextEntry(std::string* out, const ArchiveHistory& h, const LogEntry& e,
               const std::string& star, const std::string& next) {
  const HistoryVersion& version = h.Versions[e.Index];
  const VersionHdr& v = version.Hdr;
  Line(out, star, "revision " + Number(v.Revision));
  Field(out, next, next, "parent", v.ParentRevision ? Number(v.ParentRevision) : "none");
  if (v.Branch[0]) Field(out, next, next, "branch", Decode(v.Branch));
  char date[25];
  FormatKeywordDate(v.lDate, date);
  Field(out, next, next, "date", date);
  if (v.VerFlags & VER_FLAG_LOCKED) Field(out, next, next, "locked by", Decode(v.LockedBy));
  if (!e.Labels.empty()) {
    std::string labels;
    for (const std::string& l : e.Labels) labels += (labels.empty() ? "" : " ") + Decode(l);
    Field(out, next, next, "labels", labels);
  }
  Field(out, next, next, "lines",
        Number(e.Lines) + " (+" + Number(e.Added) + " -" + Number(e.Removed) + ")");
  if (!version.Comment.empty()) Field(out, next, next, "comment", Decode(version.Comment));
}

// ---- JSON ----

void JsonField(std::string* out, const char* key, const std::string& json) {
  *out += out->back() == '{' ? "\"" : ",\"";
  *out += key;
  *out += "\":";
  *out += json;
}

void JsonHeader(std::string* out, const char* fileName, const char* vcfPath,
                const ArchiveHistory& h) {
  const FileHdr& f = h.Hdr;
  std::string o = "{";
  JsonField(&o, "type", "\"file\"");
  JsonField(&o, "file", JsonString(Decode(fileName)));
  JsonField(&o, "archive", JsonString(Decode(vcfPath)));
  JsonField(&o, "source_name", JsonString(Decode(f.SourceName)));
  JsonField(&o, "binary", (f.Flags & VCF_FLAG_BINARY) ? "true" : "false");
  JsonField(&o, "locking", (f.Flags & VCF_FLAG_LOCKING) ? "true" : "false");
  JsonField(&o, "format", Number(f.FormatVersion));
  JsonField(&o, "versions", Number(f.VersionCount));
  JsonField(&o, "labels", Number(f.LabelCount));
  JsonField(&o, "description", JsonString(Decode(h.Description)));
  *out += o + "}\n";
}

void JsonEntry(std::string* out, const char* fileName, const ArchiveHistory& h, const LogEntry& e) {
  const HistoryVersion& version = h.Versions[e.Index];
  const VersionHdr& v = version.Hdr;
  std::string o = "{";
  JsonField(&o, "type", "\"version\"");
  JsonField(&o, "file", JsonString(Decode(fileName)));
  JsonField(&o, "revision", Number(v.Revision));
  JsonField(&o, "parent", Number(v.ParentRevision));
  JsonField(&o, "branch", JsonString(Decode(v.Branch)));
  JsonField(&o, "date", Number(v.lDate));
  std::string labels = "[";
  for (const std::string& l : e.Labels) labels += (labels.size() > 1 ? "," : "") + JsonString(Decode(l));
  JsonField(&o, "labels", labels + "]");
  JsonField(&o, "locked_by",
            (v.VerFlags & VER_FLAG_LOCKED) ? JsonString(Decode(v.LockedBy)) : "null");
  JsonField(&o, "lines", Number(e.Lines));
  JsonField(&o, "added", Number(e.Added));
  JsonField(&o, "removed", Number(e.Removed));
  JsonField(&o, "comment", JsonString(Decode(version.Comment)));
  *out += o + "}\n";
}

// Reads the history, the parent of every entry and, unless only headers are
// asked for, the counts of the entries shown (newest first).
ErrorCode Gather(VcfHandle* handle, const LogRequest& request, LogHistory* log) {
  ArchiveHistory* h = &log->History;
  std::vector<int>* parents = &log->Parents;
  std::vector<LogEntry>* entries = &log->Entries;
  ErrorCode rc = ReadHistoryFrom(handle, h);
  std::vector<size_t> shown;
  if (!rc) rc = SelectShown(*h, request.Spec, &shown);
  if (rc) return rc;
  *parents = HistoryParents(*h);
  // The labels by revision, each revision's in file order.
  std::vector<size_t> byRevision(h->Labels.size());
  for (size_t l = 0; l < byRevision.size(); l++) byRevision[l] = l;
  std::stable_sort(byRevision.begin(), byRevision.end(), [h](size_t a, size_t b) {
    return h->Labels[a].Revision < h->Labels[b].Revision;
  });
  auto listed = [&](size_t k) {
    return !(request.Options & LOG_LOCKED_ONLY) || (h->Versions[k].Hdr.VerFlags & VER_FLAG_LOCKED);
  };
  bool counted = !(request.Options & LOG_HEADERS_ONLY);
  TableCache cache{handle, {}, {}, 0, {}};
  for (size_t k : shown) {
    if (!counted || !listed(k)) continue;
    cache.Uses[h->Versions[k].Hdr.lAddrHdr]++;
    int p = (*parents)[k];
    if (p >= 0) cache.Uses[h->Versions[size_t(p)].Hdr.lAddrHdr]++;
  }
  for (size_t s = shown.size(); s-- > 0;) {
    size_t k = shown[s];
    if (!listed(k)) continue;
    const HistoryVersion& v = h->Versions[k];
    LogEntry e;
    e.Index = k;
    auto first = std::lower_bound(byRevision.begin(), byRevision.end(), v.Hdr.Revision,
                                  [h](size_t l, uint16_t rev) { return h->Labels[l].Revision < rev; });
    for (auto l = first; l != byRevision.end() && h->Labels[*l].Revision == v.Hdr.Revision; ++l) {
      e.Labels.push_back(h->Labels[*l].Label);
    }
    if (counted) {
      int p = (*parents)[k];
      rc = CountEntry(*h, k, p, &cache, &e);
      if (rc) return rc;
      TableUsed(&cache, v.Hdr.lAddrHdr);
      if (p >= 0) TableUsed(&cache, h->Versions[size_t(p)].Hdr.lAddrHdr);
    }
    entries->push_back(std::move(e));
  }
  return 0;
}

// The listing's text on its way out: handed on in pieces of about
// OUTPUT_PIECE bytes, and whole at the end.
struct Pieces {
  const LogOutput* Output;
  std::string Text;
  bool Failed = false;
};

void HandOn(Pieces* p, bool all) {
  if (p->Text.empty() || (!all && p->Text.size() < OUTPUT_PIECE)) return;
  if (!p->Failed && !p->Output->Write(p->Output->Context, p->Text.data(), p->Text.size())) {
    p->Failed = true;
  }
  p->Text.clear();
}

// Writes the listing of the history and entries gathered.
ErrorCode WriteListing(const char* fileName, const char* vcfPath, const LogRequest& request,
                       const LogHistory& log, const LogOutput& output) {
  const ArchiveHistory& h = log.History;
  const std::vector<int>& parents = log.Parents;
  const std::vector<LogEntry>& entries = log.Entries;
  if ((request.Options & LOG_LOCKED_ONLY) && entries.empty()) return 0;
  Pieces out{&output, {}};
  bool json = (request.Options & LOG_JSON) != 0;
  if (json) {
    JsonHeader(&out.Text, fileName, vcfPath, h);
  } else {
    TextHeader(&out.Text, fileName, vcfPath, h);
  }
  if (request.Options & LOG_HEADERS_ONLY) {
    HandOn(&out, true);
    return out.Failed ? 703 : 0;
  }
  std::vector<size_t> order;
  size_t width = 0;
  bool graph = false;
  if (!json && request.Spec.Flags == 0 && !(request.Options & LOG_LOCKED_ONLY)) {
    for (const LogEntry& e : entries) order.push_back(e.Index);
    width = LogGraphWidth(h, parents, order);
    graph = WantsGraph(h, width);
  }
  LogGraphWalk walk;
  if (graph) walk = LogGraphStart(h, parents, order);
  LogGraphRows rows;
  std::string above;  // the lanes carried on from the entry above
  for (size_t k = 0; k < entries.size() && !out.Failed; k++) {
    if (json) {
      JsonEntry(&out.Text, fileName, h, entries[k]);
    } else if (!graph) {
      Line(&out.Text, "", "");
      TextEntry(&out.Text, h, entries[k], "", "");
    } else {
      LogGraphStep(&walk, order[k], &rows);
      Line(&out.Text, Padded(above, width), "");
      for (const std::string& j : rows.Joins) Line(&out.Text, Padded(j, width), "");
      TextEntry(&out.Text, h, entries[k], Padded(rows.Row, width), Padded(rows.Below, width));
      above.swap(rows.Below);
    }
    HandOn(&out, false);
  }
  HandOn(&out, true);
  return out.Failed ? 703 : 0;
}

bool AppendTo(void* context, const char* data, size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return true;
}

}  // namespace

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(c));
          out += esc;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

ErrorCode LogRead(const char* vcfPath, const LogRequest& request, LogHistory* out) {
  *out = LogHistory();
  VcfHandle handle;
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &handle);
  if (rc) return rc;
  DosSetBuffer(handle.Stream, HISTORY_WINDOW);
  // The history and the counts are held in the standard containers, whose
  // allocation failure is an exception: here it becomes the out-of-memory
  // message, whatever was being built is freed on the way.
  try {
    rc = Gather(&handle, request, out);
  } catch (const std::bad_alloc&) {
    rc = 202;
  }
  ErrorCode closeRc = VcfClose(&handle);
  if (rc || closeRc) {
    *out = LogHistory();
    return rc ? rc : closeRc;
  }
  return 0;
}

ErrorCode LogArchiveTo(const char* fileName, const char* vcfPath, const LogRequest& request,
                       const LogOutput& output) {
  LogHistory log;
  ErrorCode rc = LogRead(vcfPath, request, &log);
  if (rc) return rc;
  try {
    return WriteListing(fileName, vcfPath, request, log, output);
  } catch (const std::bad_alloc&) {
    return 202;
  }
}

ErrorCode LogArchive(const char* fileName, const char* vcfPath, const LogRequest& request,
                     std::string* out) {
  std::string text;
  LogOutput output{AppendTo, &text};
  ErrorCode rc = LogArchiveTo(fileName, vcfPath, request, output);
  if (!rc) *out += text;
  return rc;
}
