// The history listing of one archive.
//
// The archive's header, description, labels and version entries are read
// whole; the address tables only for the entries shown, each once. The
// listing is built in memory and handed out whole, so a damaged archive
// gives its reader's message and nothing half-listed.
#include "tools/log/logapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "lib/dos/dosfile.h"
#include "lib/frame/cp437.h"
#include "lib/frame/string.h"
#include "lib/store/compress.h"
#include "lib/store/history.h"
#include "lib/store/vcfread.h"
#include "tools/log/chain.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

enum : size_t { HISTORY_WINDOW = 64 * 1024 };

// One version as listed.
struct Entry {
  const HistoryVersion* Version = nullptr;
  uint32_t Lines = 0, Added = 0, Removed = 0;
  std::vector<std::string> Labels;  // code page 437, file order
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

// Address lists of the archive's tables, read once each, and the counts
// between two tables, taken once each pair.
struct TableCache {
  VcfHandle* Handle;
  std::map<uint32_t, std::vector<uint32_t>> Lists;
  std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> Counts;
};

ErrorCode TableOf(TableCache* c, uint32_t lAddrHdr, const std::vector<uint32_t>** out) {
  auto it = c->Lists.find(lAddrHdr);
  if (it == c->Lists.end()) {
    std::vector<uint32_t> list;
    ErrorCode rc = ReadVersionAddresses(c->Handle, lAddrHdr, &list);
    if (rc) return rc;
    it = c->Lists.emplace(lAddrHdr, std::move(list)).first;
  }
  *out = &it->second;
  return 0;
}

// Lines, and lines added and removed against the parent, of entry v.
ErrorCode CountEntry(const ArchiveHistory& h, size_t v, TableCache* cache, Entry* e) {
  const std::vector<uint32_t>* mine = nullptr;
  ErrorCode rc = TableOf(cache, h.Versions[v].Hdr.lAddrHdr, &mine);
  if (rc) return rc;
  e->Lines = uint32_t(mine->size());
  int p = HistoryParentOf(h, v);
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
  rc = TableOf(cache, tables.first, &theirs);
  if (rc) return rc;
  // A later read may grow the map; node-based maps keep the lists in place.
  rc = CountChanges(*theirs, *mine, &e->Added, &e->Removed);
  if (!rc) cache->Counts[tables] = std::make_pair(e->Added, e->Removed);
  return rc;
}

// ---- Graph ----

// The graph's rows for the versions newest first: for entry k, the rows
// that join lanes into it (Joins[k]), its own row (Rows[k]) and the row that
// carries the lanes on below it (Below[k]). Each lane is two columns wide;
// Width is that of the widest row.
struct Graph {
  std::vector<std::vector<std::string>> Joins;
  std::vector<std::string> Rows;
  std::vector<std::string> Below;
  size_t Width = 0;
};

std::string LaneRow(const std::vector<uint16_t>& lanes, int star) {
  std::string row;
  for (size_t c = 0; c < lanes.size(); c++) {
    row += int(c) == star ? '*' : lanes[c] ? '|' : ' ';
    row += ' ';
  }
  return row;
}

// Lane m joins lane col (col < m): "|/", "|_|/", "| |/".
std::string JoinRow(const std::vector<uint16_t>& lanes, size_t col, size_t m) {
  std::string row;
  for (size_t c = 0; c < lanes.size(); c++) {
    if (c == m) {
      row += ' ';
    } else if (c > col && c < m) {
      row += lanes[c] ? '|' : '_';
    } else {
      row += lanes[c] ? '|' : ' ';
    }
    row += (c >= col && c + 1 < m) ? '_' : (c + 1 == m) ? '/' : ' ';
  }
  return row;
}

void TrimLanes(std::vector<uint16_t>* lanes) {
  while (!lanes->empty() && lanes->back() == 0) lanes->pop_back();
}

// order: entry indexes newest first. A lane waits for the revision of the
// parent of the version above it; a parent counts only when it is listed
// further down, so every lane ends.
Graph DrawGraph(const ArchiveHistory& h, const std::vector<size_t>& order) {
  Graph g;
  std::vector<uint16_t> lanes;
  std::vector<bool> below(h.Versions.size(), false);  // listed further down
  for (size_t k : order) below[k] = true;
  for (size_t k : order) {
    below[k] = false;
    uint16_t rev = h.Versions[k].Hdr.Revision;
    std::vector<size_t> targets;
    for (size_t c = 0; c < lanes.size(); c++) {
      if (lanes[c] == rev) targets.push_back(c);
    }
    size_t col = 0;
    std::vector<std::string> joins;
    if (targets.empty()) {
      while (col < lanes.size() && lanes[col] != 0) col++;
      if (col == lanes.size()) lanes.push_back(0);
    } else {
      col = targets[0];
      for (size_t t = 1; t < targets.size(); t++) {
        joins.push_back(JoinRow(lanes, col, targets[t]));
        g.Width = std::max(g.Width, joins.back().size());
        lanes[targets[t]] = 0;
      }
    }
    g.Joins.push_back(joins);
    g.Rows.push_back(LaneRow(lanes, int(col)));
    g.Width = std::max(g.Width, g.Rows.back().size());
    int p = HistoryParentOf(h, k);
    lanes[col] = (p >= 0 && below[size_t(p)]) ? h.Versions[size_t(p)].Hdr.Revision : 0;
    TrimLanes(&lanes);
    g.Below.push_back(LaneRow(lanes, -1));
  }
  return g;
}

// Whether the listing gets a graph: the versions carry more than one branch
// name, or their parent links fork.
bool WantsGraph(const ArchiveHistory& h, const Graph& g) {
  if (g.Width > 2) return true;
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

void TextEntry(std::string* out, const Entry& e, const std::string& star,
               const std::string& next) {
  const VersionHdr& v = e.Version->Hdr;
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
  if (!e.Version->Comment.empty()) Field(out, next, next, "comment", Decode(e.Version->Comment));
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

void JsonEntry(std::string* out, const char* fileName, const Entry& e) {
  const VersionHdr& v = e.Version->Hdr;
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
  JsonField(&o, "comment", JsonString(Decode(e.Version->Comment)));
  *out += o + "}\n";
}

// Reads the history and, unless only headers are asked for, the counts of
// the entries shown (newest first).
ErrorCode Gather(const char* vcfPath, const LogRequest& request, ArchiveHistory* h,
                 std::vector<Entry>* entries) {
  VcfHandle handle;
  ErrorCode rc = VcfOpen(vcfPath, VCF_READ, &handle);
  if (rc) return rc;
  DosSetBuffer(handle.Stream, HISTORY_WINDOW);
  rc = ReadHistoryFrom(&handle, h);
  std::vector<size_t> shown;
  if (!rc) rc = SelectShown(*h, request.Spec, &shown);
  TableCache cache{&handle, {}, {}};
  for (size_t s = shown.size(); !rc && s-- > 0;) {
    size_t k = shown[s];
    const HistoryVersion& v = h->Versions[k];
    if ((request.Options & LOG_LOCKED_ONLY) && !(v.Hdr.VerFlags & VER_FLAG_LOCKED)) continue;
    Entry e;
    e.Version = &v;
    for (const LabelRec& l : h->Labels) {
      if (l.Revision == v.Hdr.Revision) e.Labels.push_back(l.Label);
    }
    if (!(request.Options & LOG_HEADERS_ONLY)) rc = CountEntry(*h, k, &cache, &e);
    entries->push_back(std::move(e));
  }
  ErrorCode closeRc = VcfClose(&handle);
  return rc ? rc : closeRc;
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

ErrorCode LogArchive(const char* fileName, const char* vcfPath, const LogRequest& request,
                     std::string* out) {
  ArchiveHistory h;
  std::vector<Entry> entries;
  ErrorCode rc = Gather(vcfPath, request, &h, &entries);
  if (rc) return rc;
  if ((request.Options & LOG_LOCKED_ONLY) && entries.empty()) return 0;
  std::string text;
  bool json = (request.Options & LOG_JSON) != 0;
  if (json) {
    JsonHeader(&text, fileName, vcfPath, h);
  } else {
    TextHeader(&text, fileName, vcfPath, h);
  }
  if (request.Options & LOG_HEADERS_ONLY) {
    *out += text;
    return 0;
  }
  Graph g;
  bool graph = false;
  if (!json && request.Spec.Flags == 0 && !(request.Options & LOG_LOCKED_ONLY)) {
    std::vector<size_t> order;
    for (const Entry& e : entries) order.push_back(size_t(e.Version - h.Versions.data()));
    g = DrawGraph(h, order);
    graph = WantsGraph(h, g);
  }
  std::string above;  // the lanes carried on from the entry above
  for (size_t k = 0; k < entries.size(); k++) {
    if (json) {
      JsonEntry(&text, fileName, entries[k]);
      continue;
    }
    if (!graph) {
      Line(&text, "", "");
      TextEntry(&text, entries[k], "", "");
      continue;
    }
    Line(&text, Padded(above, g.Width), "");
    for (const std::string& j : g.Joins[k]) Line(&text, Padded(j, g.Width), "");
    TextEntry(&text, entries[k], Padded(g.Rows[k], g.Width), Padded(g.Below[k], g.Width));
    above = g.Below[k];
  }
  *out += text;
  return 0;
}
