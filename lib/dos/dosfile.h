// Buffered DOS file streams with share modes.
//
// A DosFile is a buffered binary or text stream over a host file descriptor.
// Share modes: a read open takes a shared lock, a create (or update) open an
// exclusive lock, both non-blocking open-file-description locks; a
// conflicting open fails at once (error 32). Locks belong to the open
// stream, so two streams of one program conflict as two programs would.
// A create open always makes a new file: it never opens what the name
// held before, nor anything through a link (see DOS_OPEN_CREATE).
// Text streams behave as DOS text mode: reading turns CR LF into LF and stops
// at Ctrl-Z; writing turns LF into CR LF. Binary streams change nothing.
// Seeks that land inside the buffered window keep the buffer, so a stream
// given a large buffer (DosSetBuffer) serves back-and-forth reads from memory.
#pragma once
#include <cstddef>
#include <cstdint>

struct DosFile;

enum DosOpenMode {
  DOS_OPEN_READ = 0,    // existing file, read only, shared with other readers
  // A new, empty file, write only, exclusive. What the name held before is
  // removed by the name alone first (a link goes, its target stays as it
  // was; a file under other names keeps them) and the file is created
  // exclusively in the name's directory, never through a link. A name
  // that holds a directory or a read-only file stays (error 5), as does one
  // that another program holds open (32) or one that cannot be opened to
  // tell (5).
  DOS_OPEN_CREATE = 1,
  // (every write mode fails with error 5 on a file with the read-only
  // attribute, as on DOS, whoever runs the program)
  DOS_OPEN_UPDATE = 2,  // existing file, read and write, exclusive
  DOS_OPEN_APPEND = 3,  // create or append, write only, exclusive
};

enum DosShare {
  DOS_SHARE_DEFAULT = 0,  // read: deny write (shared lock); others: exclusive
  DOS_SHARE_NONE = 1,     // take no lock at all
};

// Opens dosPath. text selects DOS text mode. Returns nullptr on failure; then
// DosLastError() tells why.
DosFile* DosOpen(const char* dosPath, DosOpenMode mode, bool text,
                 DosShare share = DOS_SHARE_DEFAULT);

// From now on, a read open (DOS_OPEN_READ) refuses a path that leads
// through a symbolic link (error 5), but for the links of trustedDir (a DOS
// path as the user named it, "" for none) when the path lies below it: for
// a program that lists a tree without its links and must not open one
// swapped in after the listing.
void DosReadRefusesLinks(const char* trustedDir);

// Sets the buffer size (default 2048), best before the first read or write;
// later, pending output is written and the read window dropped first. Sizes
// are kept between 16 bytes and 64 MiB; when memory runs short the old buffer
// stays.
void DosSetBuffer(DosFile* f, size_t size);

// fread/fwrite-like: return the number of bytes moved; a short count means
// end of file or an error (DosFileError tells which).
size_t DosRead(DosFile* f, void* buf, size_t n);
size_t DosWrite(DosFile* f, const void* buf, size_t n);
// Output built in place: DosWriteRoom sets *room to room for n bytes at
// the end of a binary stream's pending output (writing out what is pending
// first when it does not fit), and DosWriteCommit adds the n bytes filled
// there to the output. *room is nullptr when n is larger than the buffer or
// the stream is a text or read-only one. Returns 0, or -1 (error indicator
// set) when the pending bytes cannot be written.
int DosWriteRoom(DosFile* f, size_t n, unsigned char** room);
void DosWriteCommit(DosFile* f, size_t n);

int DosGetc(DosFile* f);                 // next byte or -1 at end/error
int DosPutc(DosFile* f, int c);          // c, or -1 on error
// fgets-like: reads up to n-1 bytes or through a newline; nullptr at end.
char* DosGets(char* buf, int n, DosFile* f);
int DosPuts(DosFile* f, const char* s);  // 0, or -1 on error

// whence: 0 from start, 1 from current, 2 from end. Returns 0 or -1.
// Positions count the bytes in the file, also for text streams. A seek
// writes pending output first.
int DosSeek(DosFile* f, long offset, int whence);
long DosTell(DosFile* f);
long DosFileLength(DosFile* f);  // size of the open file, -1 on error

// Writes what the buffer holds. 0, or -1 (with the error indicator set)
// when this or any earlier write of the stream failed.
int DosFlush(DosFile* f);
int DosSync(DosFile* f);     // flush and fsync: 0 or -1, as DosFlush
bool DosFileError(DosFile* f);  // the stream's error indicator
bool DosFileEof(DosFile* f);
// Flushes and closes; returns 0, or -1 when a flush or close failed or an
// earlier write of the stream was lost.
int DosClose(DosFile* f);

// Which file an open stream or a name leads to, so that a program can tell
// whether a name still holds the file it read earlier: device and inode, and
// size and modification time, since a file made after another was deleted
// may get the same inode number.
struct DosFileId {
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  uint64_t modified;  // nanoseconds
};
bool DosFileIdOf(DosFile* f, DosFileId* id);
bool DosPathId(const char* dosPath, DosFileId* id);

// Streams opened with DOS_OPEN_CREATE (or made by DosDirCreateTemp) keep
// the directory they were made in open and know their name there, so that
// what is renamed or removed is the file the stream wrote, whatever the
// names of the directory are changed into meanwhile. Each fails (error 2)
// when the stream's name no longer holds its file.
//
// DosFileRename gives the file the name `name` in its directory (a plain
// name; an entry differing only in case is that entry). Without replace an
// existing name fails (error 5); with replace it is replaced in one atomic
// step unless another program holds it open (32). Afterwards the name must
// hold the stream's file, else false (2). The stream stays open.
bool DosFileRename(DosFile* f, const char* name, bool replace);
// Removes the stream's name, while it still holds the stream's file.
bool DosFileRemove(DosFile* f);
// Writes pending output and sets the modification time (seconds since
// 1970) of the stream's file.
bool DosFileSetTime(DosFile* f, uint32_t seconds);
// Host permission bits of the stream's file (-1 on error), and setting them.
int DosFileGetMode(DosFile* f);
bool DosFileSetMode(DosFile* f, int mode);

// Last failure of a lib/dos call, as a DOS error number:
// 2 file not found, 3 path not found, 4 too many open files, 5 access denied,
// 15 invalid drive, 32 sharing violation, 39 disk full, 0 none.
int DosLastError();
