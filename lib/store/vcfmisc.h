// Renaming under the read-only attribute, and swapping a rewritten version
// control file into place.
//
// A rewrite writes a complete new file "$VLVCS.WK" beside the version
// control file and swaps it in with ReplaceVcf, which keeps the previous
// content as "$VLVCS.TMP"; both names are in the version control file's
// directory (SiblingPath). Between writes a version control file is
// read-only.
//
// The rewrite, as every tool that changes a version control file does it:
//   1. VcfOpen(vcfPath, VCF_READ, &old) and gather what the change needs;
//   2. store vcfPath, the work path and the temporary path (SiblingPath with
//      VCF_WORK_NAME and VCF_TEMP_NAME) in MessageArgs;
//   3. VcfOpen(workPath, VCF_CREATE, &work); on failure close old, give 900;
//   4. write the new file front to back (WriteFileHdr first with the final
//      counts, no gap: lGapSize 0, lLinesStart right after the last table);
//   5. VcfClose(&old); the first error of writing or of that close wins;
//   6. on an error DiscardWork(&work) and return it; otherwise return
//      ReplaceVcf(&work, vcfPath, tempPath). The work handle
//      stays open until then, so its lock is never let go before the swap.
#pragma once
#include "lib/frame/except.h"
#include "lib/store/vcf.h"

// Fixed names of the work and temporary files of a directory.
extern const char VCF_WORK_NAME[];  // "$VLVCS.WK"
extern const char VCF_TEMP_NAME[];  // "$VLVCS.TMP"

// Clears the read-only attribute of from, renames it to to, and sets the
// attribute again on whichever name the file has afterwards. Returns 0 when
// renamed, non-zero when not (for example when another program holds the
// file open, or to exists).
int RenameReadOnly(const char* from, const char* to);

// Swaps the finished work file in. work is the work file's handle, still
// open in create mode with everything written, so its exclusive lock is held
// until the swap is done; the caller has already closed its own reading
// handle of the version control file. Steps:
//   1. flush and fsync the work file: failure gives 901 (the work file is
//      deleted, the version control file untouched);
//   2. drop an old temporary file (by its name alone, whatever its
//      attribute);
//   3. give the previous content the temporary name: a hard link where the
//      file system has them, else RenameReadOnly; 700 when that fails (also
//      when another program holds the version control file open). When
//      original is given (the rewrite's own reading handle, closed by now)
//      and the name no longer holds the file that handle read (another
//      program replaced or recreated it meanwhile), the temporary name is
//      taken back and 700 is returned: the other program's content stays;
//   4. rename the work file onto the version control file's name (the two are
//      in one directory) in one atomic step, then give that name the previous
//      file's permission bits less the write bits (the work file stays
//      writable until it has been renamed, so a crash before leaves a work
//      file the next rewrite removes and makes anew). Renaming, and the modes
//      set, act on the file the work handle wrote (DosFileRename), not on
//      what the work name may lead to by then. 701 when the rename fails: the
//      new content stays under the work name, made read-only, and the version
//      control file still holds the previous content (or, after a rename
//      fallback, the temporary name does); when it fails only because another
//      program holds the version control file open, the link is dropped
//      again, the work file stays writable and 700 is returned;
//   5. fsync the directory and close the work handle: a failing close gives
//      901 (the new content is in place by then).
// After 700 and 701 the work file stays under its own name (writable after
// 700, read-only after 701) and the handle is closed. The handle is always
// closed on return. MessageArgs already hold the three paths.
ErrorCode ReplaceVcf(VcfHandle* work, const char* vcfPath, const char* tempPath,
                     const VcfHandle* original = nullptr);

// Abandons a rewrite: deletes the work file while its lock is still held,
// then closes the handle. Returns 0 (failures are of no use to the caller).
ErrorCode DiscardWork(VcfHandle* work);
