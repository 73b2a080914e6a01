// Renaming under the read-only attribute and the swap of a rewritten file.
//
// The swap keeps these promises, across a crash at any point too:
//   1. the version control file's name always holds a complete file: the
//      new content is fsync'ed before it gets the name, and it gets the name
//      in one atomic rename (where hard links work);
//   2. the previous content stays reachable as the temporary file;
//   3. the work file's exclusive lock is held until it has been renamed, so
//      no second rewrite can remove it in between;
//   4. the work file stays writable until it has been renamed, and only
//      then does the name get the read-only attribute: a work file a crash
//      leaves is one the next rewrite may remove and make anew. After 701
//      the work file holds the new content and is made read-only;
//   5. what is renamed, removed or given its mode is the file the work
//      handle wrote, never what the work name leads to by then (a link
//      planted there redirects nothing).
#include "lib/store/vcfmisc.h"

#include "lib/dos/dosdir.h"
#include "lib/dos/dosfile.h"

#if __has_include("lib/dos/dostest.h")
#include "lib/dos/dostest.h"
#define VCF_TEST_POINT(name) DosTestPoint(name)
#else
#define VCF_TEST_POINT(name) ((void)0)
#endif

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

const char VCF_WORK_NAME[] = "$VLVCS.WK";
const char VCF_TEMP_NAME[] = "$VLVCS.TMP";

enum { kDosSharingViolation = 32 };

int RenameReadOnly(const char* from, const char* to) {
  DosSetReadOnly(from, false);
  VCF_TEST_POINT("rename-after-clear");
  bool renamed = DosRename(from, to);
  VCF_TEST_POINT("rename-after-rename");
  DosSetReadOnly(renamed ? to : from, true);
  return renamed ? 0 : 1;
}

ErrorCode DiscardWork(VcfHandle* work) {
  // Delete while the lock is held, so that a file another rewrite creates
  // under the same name after our close is never the one removed; and only
  // while the name still holds the file written here. A closed handle has
  // nothing of ours to delete: its name may be another rewrite's by now.
  if (work->Stream) DosFileRemove(work->Stream);
  VcfClose(work);
  return 0;
}

// True when the temporary name now holds the very file original read.
static bool StillTheFileRead(const VcfHandle* original, const char* tempPath) {
  if (!original || original->FileId.Inode == 0) return true;
  const VcfFileId& was = original->FileId;
  DosFileId id;
  return DosPathId(tempPath, &id) && id.device == was.Device && id.inode == was.Inode &&
         id.size == was.Size && id.modified == was.Modified;
}

// Makes the finished work file read-only: the previous version control
// file's permission bits (mode, -1 when unknown) less the write bits.
static void SetFinishedMode(DosFile* work, int mode) {
  if (mode < 0) mode = DosFileGetMode(work);
  if (mode >= 0) DosFileSetMode(work, mode & ~0222);
}

// The last component of a DOS path.
static const char* NameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  return name;
}

ErrorCode ReplaceVcf(VcfHandle* work, const char* vcfPath, const char* tempPath,
                     const VcfHandle* original) {
  if (!work->Stream || DosSync(work->Stream) != 0 || DosFileError(work->Stream)) {
    DiscardWork(work);
    return 901;
  }
  VCF_TEST_POINT("replace-after-sync");

  // The previous temporary file goes by its name alone: should it still be
  // a second name of a version control file (a swap refused after the
  // link), clearing its attribute would clear that file's too.
  DosRemoveName(tempPath);
  VCF_TEST_POINT("replace-after-temp-removed");

  int mode = DosGetMode(vcfPath);
  bool linked = mode >= 0 && DosLink(vcfPath, tempPath);
  if (!linked && RenameReadOnly(vcfPath, tempPath) != 0) {
    VcfClose(work);
    return 700;
  }
  if (!StillTheFileRead(original, tempPath)) {
    // Another program's update came in after this rewrite read the file:
    // swapping now would bury it under content made from the older one.
    if (linked) DosRemoveName(tempPath);
    else RenameReadOnly(tempPath, vcfPath);
    VcfClose(work);
    return 700;
  }
  VCF_TEST_POINT("replace-after-link");

  // The work file stays writable until it has the version control file's
  // name: a crash before the rename leaves a work file that the next
  // rewrite simply removes and makes anew. It takes the previous file's
  // other permission bits now, so a crash right after the rename leaves
  // them on the name too.
  if (mode >= 0) DosFileSetMode(work->Stream, (mode & ~0222) | 0200);
  VCF_TEST_POINT("replace-after-work-mode");
  if (!DosFileRename(work->Stream, NameOf(vcfPath), true)) {
    bool held = DosLastError() == kDosSharingViolation;
    if (linked && held) {
      // The version control file still has its previous content; without
      // the rename it must keep it alone. The work file stays as it was,
      // writable, for the next rewrite.
      DosRemoveName(tempPath);
      VcfClose(work);
      return 700;
    }
    // The new content stays under the work name, read-only like every
    // finished version control file, so no later rewrite removes it.
    SetFinishedMode(work->Stream, mode);
    VcfClose(work);
    return 701;
  }
  VCF_TEST_POINT("replace-after-rename");
  // Then the name gets the old file's permission bits, less the write bits.
  SetFinishedMode(work->Stream, mode);
  VCF_TEST_POINT("replace-after-attribute");
  DosSetReadOnly(tempPath, true);
  VCF_TEST_POINT("replace-after-temp-attribute");
  DosSyncDirOf(vcfPath);
  VCF_TEST_POINT("replace-after-dirsync");
  return VcfClose(work);
}
