// The repository paths of an export, checked so that git and DOS both take
// them: one archive per path, without regard to ASCII case (DOS keeps one
// file of FOO.C and foo.c), no path that is also a directory of another, and
// no part that git refuses to check out (".git" and what NTFS reads as it).
#pragma once
#include <map>
#include <string>

struct PathClaims {
  struct Claim {
    std::string Path;     // as spelled by the archive that made it
    std::string Archive;
  };
  std::map<std::string, Claim> Files;  // folded path -> the archive holding it
  std::map<std::string, Claim> Dirs;   // folded directory -> a path under it
};

// Claims path (UTF-8, '/' between parts) for archive. Empty when it is
// granted; else the note that says why the archive is not exported, naming
// both archives where another holds the path or one that collides with it.
std::string ClaimExportPath(PathClaims* claims, const std::string& path,
                            const std::string& archive);
