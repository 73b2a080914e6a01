// Find-first/find-next, the read-only attribute, rename, replace, delete,
// links and time stamps on real directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"
#include "lib/dos/dosinfo.h"
#include "lib/dos/tests/dostmp.h"

namespace {

// Runs one search from start to end: the same DosFindData carries the state from DosFindFirst into
// each DosFindNext, and the loop stops at the first false. The order of the results is kept, so
// comparing the list also checks the sorting. A failed search and an empty one look alike here, so
// tests that must tell them apart call DosFindFirst themselves and look at DosLastError.
std::vector<std::string> FindAll(const std::string& pattern) {
  std::vector<std::string> out;
  DosFindData fd;
  for (bool ok = DosFindFirst(pattern.c_str(), &fd); ok; ok = DosFindNext(&fd)) out.push_back(fd.name);
  return out;
}

using Names = std::vector<std::string>;

// The names must be listed in the order the search returns them; an empty list means that the
// pattern finds nothing.
struct FindCase {
  const char* pattern;  // relative to the temporary directory's drive D:
  Names names;
};

// Gives each test a fresh directory that is reached as drive D:. FOO.C and Foo.c differ only in
// case, so the tests need a file system that tells case apart; elsewhere the second write would
// hit the first file.
class DosFind : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"FOO.C", "bar.c", "Baz.H", "README", ".hidden.c", "a.b.c", "Foo.c"}) {
      tmp.Write(f, "x");
    }
    tmp.Mkdir("sub.c");  // directories never match
    tmp.Mkdir("Lib");
    tmp.Write("Lib/x.c", "x");
    mkfifo((tmp / "pipe.c").c_str(), 0644);  // nor do special files
    symlink("FOO.C", (tmp / "link.c").c_str());  // a link to a file is a file
    tmp.Env("VLDRIVE_D", tmp.path().c_str());
  }
  DosTmpDir tmp;
};

TEST_F(DosFind, PatternsMatchOrdinaryFilesSortedAndIgnoringCase) {
  // The order is by byte value, so capitals come before small letters: FOO.C precedes Foo.c
  // because 'O' is less than 'o', and README precedes a.b.c. A pattern of *.* also takes README,
  // which has no dot, while .hidden.c is not found even when it is spelled out. In ?.* the
  // question mark takes the a of a.b.c and the star takes b.c.
  const FindCase cases[] = {
      {"D:\\*.C", {"FOO.C", "Foo.c", "a.b.c", "bar.c", "link.c"}},
      {"D:\\*.*", {"Baz.H", "FOO.C", "Foo.c", "README", "a.b.c", "bar.c", "link.c"}},
      {"D:\\*", {"Baz.H", "FOO.C", "Foo.c", "README", "a.b.c", "bar.c", "link.c"}},
      {"D:\\README.*", {"README"}},
      {"D:\\readme", {"README"}},
      {"D:\\foo.c", {"FOO.C", "Foo.c"}},
      {"D:\\B??.?", {"Baz.H", "bar.c"}},
      {"D:\\?.*", {"a.b.c"}},  // the glob runs over the whole name
      {"D:\\a.*", {"a.b.c"}},
      {"D:\\*.X", {}},
      {"D:\\*.h*", {"Baz.H"}},
      {"D:\\LIB\\*.*", {"x.c"}},
      {"d:/lib/X.?", {"x.c"}},
      {"D:\\.hidden.c", {}},
      {"D:\\sub.c", {}},
      {"D:\\pipe.c", {}},
      {"D:\\NODIR\\*.*", {}},
  };
  for (const FindCase& c : cases) EXPECT_EQ(c.names, FindAll(c.pattern)) << c.pattern;
}

TEST_F(DosFind, RelativePatternUsesWorkingDirectory) {
  // Neither pattern below names a drive or starts at the root, so both depend on this directory:
  // the first lists Lib itself, the second climbs to its parent.
  ASSERT_EQ(0, chdir((tmp / "Lib").c_str()));
  EXPECT_EQ(Names{"x.c"}, FindAll("*.*"));
  EXPECT_EQ((Names{"FOO.C", "Foo.c", "a.b.c", "bar.c", "link.c"}), FindAll("..\\*.c"));
}

TEST_F(DosFind, NoMatchReportsNoMoreFiles) {
  DosFindData fd;
  // Two different failures: the directory exists but nothing in it matches (18), or the drive
  // itself cannot be resolved (15).
  EXPECT_FALSE(DosFindFirst((tmp / "*.zzz").c_str(), &fd));
  EXPECT_EQ(18, DosLastError());
  EXPECT_FALSE(DosFindFirst("Q:\\*.*", &fd));
  EXPECT_EQ(15, DosLastError());
}

// A directory that cannot be read is an error (5), never "no more files":
// refused by the test hook (as chmod 000 does for anyone but root), and,
// where the tests do not run as root, one without search permission whose
// names cannot be looked up.
TEST_F(DosFind, UnreadableDirectoryIsAnError) {
  DosFindData fd;
  std::vector<std::string> dirs;
  tmp.Env("VLTEST_FAIL_DIR", "Lib");
  EXPECT_FALSE(DosFindFirst("D:\\Lib\\*.*", &fd));
  EXPECT_EQ(5, DosLastError());
  EXPECT_FALSE(DosListDirs("D:\\Lib", &dirs));
  EXPECT_EQ(5, DosLastError());
  EXPECT_EQ(Names{"README"}, FindAll("D:\\READ*"));  // other directories as before
  // The hook has to be off before the permission check, or the error 5 expected there would prove
  // nothing.
  tmp.Env("VLTEST_FAIL_DIR", "");
  // Root passes permission checks, so the chmod below would not hide anything from it.
  if (geteuid() == 0) return;
  // Read permission without search permission lets the names be listed, but looking up any one of
  // them fails.
  ASSERT_EQ(0, chmod((tmp / "Lib").c_str(), 0444));
  EXPECT_FALSE(DosFindFirst("D:\\Lib\\*.*", &fd));
  EXPECT_EQ(5, DosLastError());
  EXPECT_FALSE(DosListDirs("D:\\Lib", &dirs));
  // Without search permission the files in Lib could not be reached or deleted by an ordinary
  // user.
  chmod((tmp / "Lib").c_str(), 0755);
}

// Permission bits in octal: at the start, after setting read-only, and after clearing it again.
struct ModeCase {
  int before;
  int readOnly;
  int clearedAgain;
};

TEST(DosAttr, ReadOnlyIsTheAbsenceOfWriteBits) {
  DosTmpDir tmp;
  // Setting read-only drops all three write bits, and clearing it gives back only the owner's. So
  // 0666 becomes 0444 and then 0644, not 0666 again. Other bits survive, as the set-user-ID bit of
  // 04755 shows.
  const ModeCase cases[] = {
      {0644, 0444, 0644},
      {0666, 0444, 0644},
      {0755, 0555, 0755},
      {0600, 0400, 0600},
      {0444, 0444, 0644},
      {04755, 04555, 04755},
  };
  std::string p = tmp / "f.c";
  for (const ModeCase& c : cases) {
    tmp.Write("f.c", "x");
    // chmod is not subject to the umask, so the file starts with exactly the bits of the case.
    ASSERT_EQ(0, chmod(p.c_str(), mode_t(c.before)));
    EXPECT_EQ(c.before, DosGetMode(p.c_str()));
    EXPECT_EQ((c.before & 0222) == 0, DosIsReadOnly(p.c_str()));
    ASSERT_TRUE(DosSetReadOnly(p.c_str(), true));
    EXPECT_EQ(c.readOnly, DosGetMode(p.c_str())) << std::oct << c.before;
    EXPECT_TRUE(DosIsReadOnly(p.c_str()));
    ASSERT_TRUE(DosSetReadOnly(p.c_str(), false));
    EXPECT_EQ(c.clearedAgain, DosGetMode(p.c_str())) << std::oct << c.before;
    EXPECT_FALSE(DosIsReadOnly(p.c_str()));
    unlink(p.c_str());
  }
  EXPECT_EQ(-1, DosGetMode((tmp / "none").c_str()));
  EXPECT_FALSE(DosSetReadOnly((tmp / "none").c_str(), true));
  EXPECT_EQ(2, DosLastError());
}

TEST(DosAttr, ReadOnlyFileCannotBeDeleted) {
  DosTmpDir tmp;
  tmp.Write("r.c", "x");
  std::string p = tmp / "r.c";
  ASSERT_TRUE(DosSetReadOnly(p.c_str(), true));
  // POSIX unlink looks at the permissions of the directory, not of the file, so this refusal has
  // to come from DosRemove itself.
  EXPECT_FALSE(DosRemove(p.c_str()));
  EXPECT_EQ(5, DosLastError());
  EXPECT_TRUE(tmp.Exists("r.c"));
  ASSERT_TRUE(DosSetReadOnly(p.c_str(), false));
  EXPECT_TRUE(DosRemove(p.c_str()));
  EXPECT_FALSE(tmp.Exists("r.c"));
  EXPECT_FALSE(DosRemove(p.c_str()));
  EXPECT_EQ(2, DosLastError());
}

TEST(DosAttr, FileTimeRoundTrips) {
  DosTmpDir tmp;
  tmp.Write("t.c", "x");
  std::string p = tmp / "t.c";
  ASSERT_TRUE(DosSetFileTime(p.c_str(), 700000000u));
  // Starts at a value other than the expected one, so a call that succeeds without storing a time
  // is noticed.
  uint32_t t = 0;
  ASSERT_TRUE(DosGetFileTime(p.c_str(), &t));
  EXPECT_EQ(700000000u, t);
  EXPECT_FALSE(DosGetFileTime((tmp / "none").c_str(), &t));
}

TEST(DosDirOps, MkdirPathKindAndDiskFree) {
  DosTmpDir tmp;
  tmp.Env("VLDRIVE_D", tmp.path().c_str());
  EXPECT_TRUE(DosMkdir("D:\\NEWDIR"));
  EXPECT_EQ(1, DosPathKind("d:\\newdir"));
  EXPECT_FALSE(DosMkdir("D:\\NewDir"));  // exists, in another case
  // The missing part is the parent directory, hence 3 (path not found) and not 2 (file not found).
  EXPECT_FALSE(DosMkdir("D:\\NO\\SUCH"));
  EXPECT_EQ(3, DosLastError());
  tmp.Write("NEWDIR/F.C", "x");
  EXPECT_EQ(2, DosPathKind("D:\\NEWDIR\\f.c"));
  EXPECT_EQ(0, DosPathKind("D:\\NEWDIR\\g.c"));
  EXPECT_EQ(0, DosPathKind("Q:\\"));
  uint32_t freeBytes = 0;
  // Free space must be reported even though none of the directories named here exists.
  EXPECT_TRUE(DosDiskFree("D:\\NOT\\YET\\MADE", &freeBytes));
  EXPECT_GT(freeBytes, 0u);
  EXPECT_TRUE(DosSyncDirOf("D:\\NEWDIR\\F.C"));
}

TEST(DosRenameOps, RenameRefusesAnExistingTarget) {
  DosTmpDir tmp;
  tmp.Write("a.c", "A");
  tmp.Write("b.c", "B");
  // POSIX rename would silently replace b.c, so the refusal must be made by DosRename; both
  // contents are checked afterwards.
  EXPECT_FALSE(DosRename((tmp / "a.c").c_str(), (tmp / "b.c").c_str()));
  EXPECT_EQ(5, DosLastError());
  EXPECT_FALSE(DosRename((tmp / "a.c").c_str(), (tmp / "B.C").c_str()));  // same file by DOS rules
  EXPECT_EQ("A", tmp.Read("a.c"));
  EXPECT_EQ("B", tmp.Read("b.c"));
  EXPECT_TRUE(DosRename((tmp / "A.C").c_str(), (tmp / "c.c").c_str()));
  EXPECT_FALSE(tmp.Exists("a.c"));
  EXPECT_EQ("A", tmp.Read("c.c"));
  EXPECT_FALSE(DosRename((tmp / "none.c").c_str(), (tmp / "d.c").c_str()));
  EXPECT_EQ(2, DosLastError());
}

TEST(DosRenameOps, ReadOnlyFileCanBeRenamed) {
  DosTmpDir tmp;
  tmp.Write("a.c", "A");
  ASSERT_TRUE(DosSetReadOnly((tmp / "a.c").c_str(), true));
  EXPECT_TRUE(DosRename((tmp / "a.c").c_str(), (tmp / "b.c").c_str()));
  EXPECT_TRUE(DosIsReadOnly((tmp / "b.c").c_str()));
}

// Share locks belong to open descriptions, so a stream of this same process
// counts as another program here.
TEST(DosRenameOps, RenameRefusesAFileHeldOpen) {
  DosTmpDir tmp;
  tmp.Write("a.c", "A");
  for (DosOpenMode m : {DOS_OPEN_READ, DOS_OPEN_UPDATE}) {
    DosFile* f = DosOpen((tmp / "a.c").c_str(), m, false);
    ASSERT_NE(nullptr, f);
    EXPECT_FALSE(DosRename((tmp / "a.c").c_str(), (tmp / "b.c").c_str())) << m;
    EXPECT_EQ(32, DosLastError());
    EXPECT_TRUE(tmp.Exists("a.c"));
    // Closing ends the share lock; the rename after the loop succeeds only because no stream is
    // left open.
    DosClose(f);
  }
  EXPECT_TRUE(DosRename((tmp / "a.c").c_str(), (tmp / "b.c").c_str()));
}

TEST(DosRenameOps, ReplaceSwapsAtomicallyUnlessTargetHeld) {
  DosTmpDir tmp;
  tmp.Write("new.c", "NEW");
  tmp.Write("old.c", "OLD");
  DosFile* f = DosOpen((tmp / "old.c").c_str(), DOS_OPEN_READ, false);
  ASSERT_NE(nullptr, f);
  // The refused call must leave both files in place, since the next DosReplace uses new.c again.
  EXPECT_FALSE(DosReplace((tmp / "new.c").c_str(), (tmp / "old.c").c_str()));
  EXPECT_EQ(32, DosLastError());
  DosClose(f);
  EXPECT_EQ("OLD", tmp.Read("old.c"));
  // OLD.C has to resolve to the existing old.c; the new content is then read under that name. The
  // last replace has no existing target and acts as a plain rename.
  EXPECT_TRUE(DosReplace((tmp / "new.c").c_str(), (tmp / "OLD.C").c_str()));
  EXPECT_EQ("NEW", tmp.Read("old.c"));
  EXPECT_FALSE(tmp.Exists("new.c"));
  EXPECT_TRUE(DosReplace((tmp / "old.c").c_str(), (tmp / "fresh.c").c_str()));
  EXPECT_EQ("NEW", tmp.Read("fresh.c"));
}

TEST(DosRenameOps, LinkMakesASecondName) {
  DosTmpDir tmp;
  tmp.Write("a.c", "A");
  EXPECT_TRUE(DosLink((tmp / "a.c").c_str(), (tmp / "b.c").c_str()));
  EXPECT_EQ("A", tmp.Read("b.c"));
  // An existing name is refused even when it is already a link to the same file.
  EXPECT_FALSE(DosLink((tmp / "a.c").c_str(), (tmp / "b.c").c_str()));
}

}  // namespace
