// Checking the repository paths of an export (see exportpaths.h).
#include "tools/export/exportpaths.h"

#include "lib/frame/string.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

namespace {

std::string Fold(std::string s) {
  for (char& c : s) c = LowerAscii(c);
  return s;
}

// "name" case-folded, then only blanks and dots, or ':' and anything.
bool IsNamedAs(const std::string& part, const char* name) {
  size_t n = 0;
  while (name[n]) {
    if (n >= part.size() || LowerAscii(part[n]) != name[n]) return false;
    n++;
  }
  for (; n < part.size(); n++) {
    if (part[n] == ':') return true;
    if (part[n] != ' ' && part[n] != '.') return false;
  }
  return true;
}

// The part without the code points that HFS+ ignores in names (U+200C-200F,
// U+202A-202E, U+206A-206F, U+FEFF), as git leaves them out before it
// compares a name with ".git".
std::string WithoutIgnorables(const std::string& part) {
  std::string out;
  for (size_t i = 0; i < part.size(); i++) {
    if (i + 2 < part.size()) {
      unsigned char a = static_cast<unsigned char>(part[i]);
      unsigned char b = static_cast<unsigned char>(part[i + 1]);
      unsigned char c = static_cast<unsigned char>(part[i + 2]);
      bool ignorable = (a == 0xE2 && b == 0x80 && ((c >= 0x8C && c <= 0x8F) || (c >= 0xAA && c <= 0xAE))) ||
                       (a == 0xE2 && b == 0x81 && c >= 0xAA && c <= 0xAF) ||
                       (a == 0xEF && b == 0xBB && c == 0xBF);
      if (ignorable) {
        i += 2;
        continue;
      }
    }
    out += part[i];
  }
  return out;
}

// True when a part of path is one git refuses: ".git" in any case, or
// "git~1" (its short name on NTFS), followed by nothing but blanks and dots
// or by ':' (an NTFS stream name); or ".git" with code points between its
// letters that HFS+ ignores (names typed in UTF-8 on the command line).
bool ExportPathRefused(const std::string& path) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (IsNamedAs(part, ".git") || IsNamedAs(part, "git~1")) return true;
    if (Fold(WithoutIgnorables(part)) == ".git") return true;
    i = j + 1;
  }
  return false;
}

}  // namespace

std::string ClaimExportPath(PathClaims* claims, const std::string& path,
                            const std::string& archive) {
  std::string head = archive + " holds " + path;
  const std::string kNot = ": not exported";
  if (ExportPathRefused(path)) return head + ", a path git refuses" + kNot;
  std::string key = Fold(path);
  auto same = claims->Files.find(key);
  if (same != claims->Files.end()) {
    const PathClaims::Claim& c = same->second;
    if (c.Path == path) return head + " as " + c.Archive + " does" + kNot;
    return head + ", one file on DOS with " + c.Archive + "'s " + c.Path + kNot;
  }
  auto under = claims->Dirs.find(key);
  if (under != claims->Dirs.end()) {
    const PathClaims::Claim& c = under->second;
    return head + ", a directory of " + c.Archive + "'s " + c.Path + kNot;
  }
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    auto file = claims->Files.find(key.substr(0, slash));
    if (file != claims->Files.end()) {
      return head + " inside " + file->second.Path + ", which " + file->second.Archive +
             " holds as a file" + kNot;
    }
  }
  PathClaims::Claim mine{path, archive};
  claims->Files[key] = mine;
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    claims->Dirs.emplace(key.substr(0, slash), mine);
  }
  return "";
}
