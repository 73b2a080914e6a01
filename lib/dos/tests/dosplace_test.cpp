// The new-file contract of lib/dos: a create never opens what a name held
// nor anything through a link; create streams rename and remove only the
// file they wrote; directories below a named one are walked and made
// without following links; temporary names are drawn, never reused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "lib/dos/dosfile.h"
#include "lib/dos/dosplace.h"
#include "lib/dos/tests/dostmp.h"

namespace {

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whatever the name held goes by its name alone; the new file is the
// stream's, and no file reached through the name changes.
TEST(DosCreate, NeverOpensWhatTheNameHeld) {
  enum Plant { kSymlink, kDangling, kHardLink, kFile };
  const Plant plants[] = {kSymlink, kDangling, kHardLink, kFile};
  for (Plant p : plants) {
    DosTmpDir tmp;
    tmp.Mkdir("out");
    tmp.Mkdir("elsewhere");
    tmp.Write("elsewhere/victim", "outside");
    std::string name = tmp / "out/W.WK";
    int planted = 0;
    if (p == kSymlink) planted = symlink((tmp / "elsewhere/victim").c_str(), name.c_str());
    if (p == kDangling) planted = symlink((tmp / "elsewhere/new").c_str(), name.c_str());
    if (p == kHardLink) planted = link((tmp / "elsewhere/victim").c_str(), name.c_str());
    if (p == kFile) tmp.Write("out/W.WK", "leftover");
    ASSERT_EQ(0, planted) << p;
    DosFile* f = DosOpen(name.c_str(), DOS_OPEN_CREATE, false);
    ASSERT_NE(nullptr, f) << p;
    EXPECT_EQ(3u, DosWrite(f, "new", 3));
    EXPECT_EQ(0, DosClose(f));
    EXPECT_FALSE(IsLink(name)) << p;
    EXPECT_EQ("new", tmp.Read("out/W.WK")) << p;
    EXPECT_EQ("outside", tmp.Read("elsewhere/victim")) << p;
    EXPECT_FALSE(tmp.Exists("elsewhere/new")) << p;
  }
}

// A name that must not go: a directory, a read-only file, one held open
// or one that cannot be opened to tell.
TEST(DosCreate, KeepsWhatItMayNotRemove) {
  DosTmpDir tmp;
  tmp.Mkdir("D.WK");
  EXPECT_EQ(nullptr, DosOpen((tmp / "D.WK").c_str(), DOS_OPEN_CREATE, false));
  EXPECT_EQ(5, DosLastError());
  tmp.Write("R.WK", "kept");
  chmod((tmp / "R.WK").c_str(), 0444);
  EXPECT_EQ(nullptr, DosOpen((tmp / "R.WK").c_str(), DOS_OPEN_CREATE, false));
  EXPECT_EQ(5, DosLastError());
  EXPECT_EQ("kept", tmp.Read("R.WK"));
  // One that cannot be opened to see whether another program holds it.
  tmp.Write("U.WK", "unknown");
  chmod((tmp / "U.WK").c_str(), 0200);
  if (access((tmp / "U.WK").c_str(), R_OK) != 0) {
    EXPECT_EQ(nullptr, DosOpen((tmp / "U.WK").c_str(), DOS_OPEN_CREATE, false));
    EXPECT_EQ(5, DosLastError());
    chmod((tmp / "U.WK").c_str(), 0600);
    EXPECT_EQ("unknown", tmp.Read("U.WK"));
  }
  DosFile* held = DosOpen((tmp / "H.WK").c_str(), DOS_OPEN_CREATE, false);
  ASSERT_NE(nullptr, held);
  EXPECT_EQ(nullptr, DosOpen((tmp / "H.WK").c_str(), DOS_OPEN_CREATE, false));
  EXPECT_EQ(32, DosLastError());
  // A rename by the holder still finds its own file under its name.
  EXPECT_TRUE(DosFileRename(held, "DONE", false));
  DosClose(held);
  EXPECT_TRUE(tmp.Exists("DONE"));
}

// A leftover that goes while it is being cleared away, the name taken at
// once by a file another program has just made and locked (swapped in at
// the moment the leftover is locked): that file keeps its name and its
// bytes, and the create gives way (32).
TEST(DosCreate, ClearingALeftoverNeverRemovesAFileMadeMeanwhile) {
  DosTmpDir tmp;
  tmp.Write("W.WK", "leftover");
  tmp.Write("THEIRS", "theirs");
  DosFile* theirs = DosOpen((tmp / "THEIRS").c_str(), DOS_OPEN_UPDATE, false);
  ASSERT_NE(nullptr, theirs);
  tmp.Env("VLTEST_SWAP_AT", "leftover-locked");
  tmp.Env("VLTEST_SWAP_FROM", (tmp / "THEIRS").c_str());
  tmp.Env("VLTEST_SWAP_TO", (tmp / "W.WK").c_str());
  DosFile* f = DosOpen((tmp / "W.WK").c_str(), DOS_OPEN_CREATE, false);
  EXPECT_EQ(nullptr, f);
  EXPECT_EQ(32, DosLastError());
  if (f) DosClose(f);
  EXPECT_FALSE(tmp.Exists("THEIRS"));
  EXPECT_EQ("theirs", tmp.Read("W.WK"));
  DosClose(theirs);
}

// Rename and remove act on the stream's file: when its name was taken
// over (a link planted in its place) they refuse, and the planted name and
// what it leads to stay as they are.
TEST(DosCreateStream, RenameAndRemoveOnlyTheFileWritten) {
  DosTmpDir tmp;
  tmp.Write("victim", "outside");
  DosFile* f = DosOpen((tmp / "W.WK").c_str(), DOS_OPEN_CREATE, false);
  ASSERT_NE(nullptr, f);
  DosWrite(f, "mine", 4);
  ASSERT_EQ(0, unlink((tmp / "W.WK").c_str()));
  ASSERT_EQ(0, symlink((tmp / "victim").c_str(), (tmp / "W.WK").c_str()));
  EXPECT_FALSE(DosFileRename(f, "T.C", true));
  EXPECT_EQ(2, DosLastError());
  EXPECT_FALSE(DosFileRemove(f));
  DosClose(f);
  EXPECT_TRUE(IsLink(tmp / "W.WK"));
  EXPECT_FALSE(tmp.Exists("T.C"));
  EXPECT_EQ("outside", tmp.Read("victim"));
}

// Without replace an existing name (any case) stays; with it the name is
// replaced, a link there included (the link goes, not its target); the
// stream's time and mode reach its file.
TEST(DosCreateStream, RenameKeepsOrReplaces) {
  DosTmpDir tmp;
  tmp.Write("t.c", "old");
  tmp.Write("victim", "outside");
  ASSERT_EQ(0, symlink((tmp / "victim").c_str(), (tmp / "L.C").c_str()));
  DosFile* f = DosOpen((tmp / "W.WK").c_str(), DOS_OPEN_CREATE, false);
  ASSERT_NE(nullptr, f);
  DosWrite(f, "new", 3);
  EXPECT_TRUE(DosFileSetTime(f, 315619200));
  EXPECT_FALSE(DosFileRename(f, "T.C", false));
  EXPECT_EQ(5, DosLastError());
  EXPECT_TRUE(DosFileRename(f, "T.C", true));
  EXPECT_TRUE(DosFileSetMode(f, 0400));
  EXPECT_EQ(0400, DosFileGetMode(f));
  DosClose(f);
  EXPECT_EQ("new", tmp.Read("t.c"));
  EXPECT_FALSE(tmp.Exists("W.WK"));
  EXPECT_FALSE(tmp.Exists("T.C"));
  struct stat st;
  ASSERT_EQ(0, stat((tmp / "t.c").c_str(), &st));
  EXPECT_EQ(315619200, st.st_mtime);

  f = DosOpen((tmp / "W.WK").c_str(), DOS_OPEN_CREATE, false);
  ASSERT_NE(nullptr, f);
  EXPECT_TRUE(DosFileRename(f, "L.C", true));
  DosClose(f);
  EXPECT_FALSE(IsLink(tmp / "L.C"));
  EXPECT_EQ("outside", tmp.Read("victim"));
}

// Below the named directory: missing directories are made, an existing
// one of another case is used, a link or a file refuses (5); the named
// directory itself may be a link.
TEST(DosDir, DescendsWithoutLinks) {
  DosTmpDir tmp;
  tmp.Mkdir("out");
  tmp.Mkdir("out/sub");
  tmp.Mkdir("elsewhere");
  tmp.Write("out/file", "x");
  ASSERT_EQ(0, symlink((tmp / "elsewhere").c_str(), (tmp / "out/link").c_str()));
  ASSERT_EQ(0, symlink((tmp / "out").c_str(), (tmp / "named").c_str()));
  DosDir* top = DosDirOpen((tmp / "named").c_str(), false);
  ASSERT_NE(nullptr, top);
  struct Case {
    const char* rel;
    bool ok;
    const char* made;  // what must exist afterwards ("" nothing to check)
  } cases[] = {
      {"SUB", true, "out/sub"},          {"NEW\\DEEP", true, "out/NEW/DEEP"},
      {"sub/two", true, "out/sub/two"},  {"LINK", false, ""},
      {"link\\x", false, ""},            {"sub\\..\\..", false, ""},
      {"file\\x", false, ""},
  };
  for (const Case& c : cases) {
    DosDir* d = DosDirDescend(top, c.rel, true);
    EXPECT_EQ(c.ok, d != nullptr) << c.rel;
    if (!d) {
      EXPECT_EQ(5, DosLastError()) << c.rel;
      continue;
    }
    if (c.made[0]) {
      EXPECT_TRUE(tmp.Exists(c.made)) << c.rel;
    }
    DosDirClose(d);
  }
  EXPECT_FALSE(tmp.Exists("elsewhere/x"));
  EXPECT_EQ(0, DosDirKind(top, "none"));
  EXPECT_EQ(1, DosDirKind(top, "SUB"));
  EXPECT_EQ(2, DosDirKind(top, "link"));
  EXPECT_EQ(nullptr, DosDirDescend(top, "absent", false));
  EXPECT_FALSE(tmp.Exists("out/absent"));
  DosDirClose(top);
  EXPECT_NE(nullptr, top = DosDirOpen((tmp / "made/here").c_str(), true));
  DosDirClose(top);
  EXPECT_TRUE(tmp.Exists("made/here"));
}

// Temporary names follow the pattern, differ from run to run, and a name
// that is taken is never opened.
TEST(DosDir, TemporaryNamesAreDrawnAndNeverReused) {
  DosTmpDir tmp;
  tmp.Write("victim", "outside");
  ASSERT_EQ(0, symlink((tmp / "victim").c_str(), (tmp / "FIXED.WK").c_str()));
  DosDir* d = DosDirOpen(tmp.path().c_str(), false);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(nullptr, DosDirCreateTemp(d, "FIXED.WK", false));
  EXPECT_EQ("outside", tmp.Read("victim"));
  std::vector<DosFile*> open;
  for (int i = 0; i < 20; i++) {
    DosFile* f = DosDirCreateTemp(d, "$VL?????.WK", false);
    ASSERT_NE(nullptr, f);
    open.push_back(f);
  }
  std::set<std::string> names;
  DIR* dir = opendir(tmp.path().c_str());
  while (struct dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n.compare(0, 3, "$VL") != 0) continue;
    names.insert(n);
    EXPECT_EQ(11u, n.size()) << n;
    EXPECT_EQ(".WK", n.substr(8)) << n;
    EXPECT_EQ(std::string::npos, n.substr(3, 5).find_first_not_of("0123456789ABCDEF")) << n;
  }
  closedir(dir);
  EXPECT_EQ(20u, names.size());
  for (DosFile* f : open) {
    EXPECT_TRUE(DosFileRemove(f));
    DosClose(f);
  }
  DosDirClose(d);
}

}  // namespace
