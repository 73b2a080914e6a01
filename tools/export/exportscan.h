// Which archives an export takes and where each goes in the repository:
// the files the command line names, every archive of the version-control
// directory, or every version-control directory of the tree below.
#pragma once
#include <string>
#include <vector>

#include "lib/frame/except.h"

struct ExportSource {
  std::string Name;     // as named ($f of messages): the source file, or the archive's path
  std::string VcfPath;  // the archive
  std::string Prefix;   // repository directory of the project ("" or "dir/sub/")
  bool FromHeader = false;  // placed under the header's source name, not Name
};

// The repository path of a source name: backslashes become slashes; a drive,
// leading separators and "." and ".." components are dropped; behind prefix.
// Empty when nothing is left.
std::string ExportPathOf(const std::string& prefix, const std::string& name);

// The repository path of an archive whose source name gives none (empty, or
// "." and ".." only): the archive's own file name behind prefix.
std::string ExportPathOfArchive(const std::string& prefix, const std::string& vcfPath);

// Every archive in directory dir (a DOS path; the work and temporary files
// of a rewrite, $VLVCS.WK and $VLVCS.TMP, left out), placed under its header's source name
// behind prefix, appended in name order. A directory that cannot be read is
// reported (0100, naming it) and its code returned: an empty list would pass
// for an empty project.
ErrorCode ExportListArchives(const std::string& dir, const std::string& prefix,
                             std::vector<ExportSource>* out);

// The archives of every directory of the current directory's tree (itself
// included) that holds a directory vcsDir, each at that directory's
// relative path; directories in name order, depth first. Each directory
// that cannot be read is reported as above and the walk goes on; the last
// code is returned.
ErrorCode ExportWalkTree(const std::string& vcsDir, std::vector<ExportSource>* out);
