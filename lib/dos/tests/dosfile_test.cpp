// DosFile streams: text-mode conversions, buffered seeks and reads against
// the file's bytes, writes through seeks, append, and write errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <random>
#include <string>

#include "lib/dos/dosfile.h"
#include "lib/dos/tests/dostmp.h"

namespace {

// The int result keeps byte 0xFF (255) apart from the negative value that ends the loop. End of
// file and a read error both end it, so a caller that cares must ask DosFileEof and DosFileError.
std::string ReadAll(DosFile* f) {
  std::string out;
  int c;
  while ((c = DosGetc(f)) >= 0) out += char(c);
  return out;
}

// What a DOS text-mode read of raw gives.
std::string TextOf(const std::string& raw) {
  // A simple model that sees the whole string at once, against which the buffered reader is
  // compared. A CR is dropped only when an LF follows directly: in CR CR LF the first CR is
  // followed by a CR and stays, the second goes, which leaves CR LF.
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1A') break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

struct TextCase {
  const char* name;
  std::string raw;
  std::string text;
};

TEST(DosFileText, ReadTurnsCrLfIntoLfAndStopsAtCtrlZ) {
  // Strings holding a NUL or a Ctrl-Z are given with their length, since a NUL would otherwise cut
  // them short. The literals are split after \x1A because a hex escape takes in all following hex
  // digits, so the c and d of "cd" would become part of it.
  const TextCase cases[] = {
      {"crlf", "a\r\nb\r\n", "a\nb\n"},
      {"lone cr kept", "a\rb\r", "a\rb\r"},
      {"cr cr lf", "a\r\r\nb", "a\r\nb"},
      {"lf alone", "a\nb", "a\nb"},
      {"ctrl-z ends", std::string("ab\r\n\x1A" "cd\r\n", 9), "ab\n"},
      {"ctrl-z first", std::string("\x1A" "abc", 4), ""},
      {"nul and high bytes", std::string("a\0\xff\r\n", 5), std::string("a\0\xff\n", 4)},
      {"config switch", "/t\r\n", "/t\n"},
      {"empty", "", ""},
  };
  DosTmpDir tmp;
  for (const TextCase& c : cases) {
    tmp.Write("t.txt", c.raw);
    DosFile* f = DosOpen((tmp / "t.txt").c_str(), DOS_OPEN_READ, true);
    ASSERT_NE(nullptr, f) << c.name;
    EXPECT_EQ(c.text, ReadAll(f)) << c.name;
    // End of file must also be reported when a Ctrl-Z stopped the reading with bytes still left in
    // the file.
    EXPECT_TRUE(DosFileEof(f)) << c.name;
    EXPECT_FALSE(DosFileError(f)) << c.name;
    EXPECT_EQ(0, DosClose(f));
  }
}

TEST(DosFileText, CrLfSplitAcrossEveryBufferBoundary) {
  DosTmpDir tmp;
  // The fixed seed gives the same files on every run, so a reported round can be repeated.
  std::mt19937 rng(7);
  // CR is listed twice to make pairs and runs of it frequent. Ctrl-Z must stay last: a remainder
  // modulo 5 then never picks it.
  const char alphabet[] = {'a', '\r', '\n', '\r', 'b', '\x1A'};
  for (int round = 0; round < 200; ++round) {
    std::string raw;
    size_t len = rng() % 80;
    for (size_t i = 0; i < len; ++i) {
      // Ctrl-Z only rarely, so most files run to their end.
      char c = alphabet[rng() % (round % 10 == 0 ? 6 : 5)];
      raw += c;
    }
    tmp.Write("t.txt", raw);
    DosFile* f = DosOpen((tmp / "t.txt").c_str(), DOS_OPEN_READ, true);
    ASSERT_NE(nullptr, f);
    // Files have up to 79 bytes, so a 16-byte buffer is refilled several times and a CR can be its
    // last byte with the LF only in the next fill.
    DosSetBuffer(f, 16);
    EXPECT_EQ(TextOf(raw), ReadAll(f)) << "round " << round;
    DosClose(f);
  }
}

TEST(DosFileText, GetsReadsLinesWithTheirNewline) {
  DosTmpDir tmp;
  tmp.Write("t.txt", "one\r\ntwo\r\nlonger line\r\nlast");
  DosFile* f = DosOpen((tmp / "t.txt").c_str(), DOS_OPEN_READ, true);
  ASSERT_NE(nullptr, f);
  // Room for seven characters and the NUL: "longer line" is therefore returned in two pieces, and
  // only the second ends with a newline.
  char line[8];
  ASSERT_NE(nullptr, DosGets(line, sizeof line, f));
  EXPECT_STREQ("one\n", line);
  ASSERT_NE(nullptr, DosGets(line, sizeof line, f));
  EXPECT_STREQ("two\n", line);
  ASSERT_NE(nullptr, DosGets(line, sizeof line, f));
  EXPECT_STREQ("longer ", line);  // n - 1 bytes at most
  ASSERT_NE(nullptr, DosGets(line, sizeof line, f));
  EXPECT_STREQ("line\n", line);
  ASSERT_NE(nullptr, DosGets(line, sizeof line, f));
  EXPECT_STREQ("last", line);
  EXPECT_EQ(nullptr, DosGets(line, sizeof line, f));
  DosClose(f);
}

TEST(DosFileText, WriteTurnsLfIntoCrLf) {
  DosTmpDir tmp;
  DosFile* f = DosOpen((tmp / "o.txt").c_str(), DOS_OPEN_CREATE, true);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, DosPuts(f, "a\nb"));
  EXPECT_EQ('\n', DosPutc(f, '\n'));
  // Each LF gets a CR, even one that already follows a CR: CR LF LF becomes CR CR LF CR LF. The
  // result counts the caller's 3 bytes, not the 5 that reach the file.
  EXPECT_EQ(3u, DosWrite(f, "\r\n\n", 3));
  EXPECT_EQ(0, DosClose(f));
  EXPECT_EQ("a\r\nb\r\n\r\r\n\r\n", tmp.Read("o.txt"));
}

TEST(DosFileBinary, ChangesNothing) {
  DosTmpDir tmp;
  // Holds what text mode would change: a CR LF, a lone LF, and a Ctrl-Z with data after it.
  std::string raw("a\r\n\x1A\nz", 6);
  DosFile* f = DosOpen((tmp / "b.bin").c_str(), DOS_OPEN_CREATE, false);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(raw.size(), DosWrite(f, raw.data(), raw.size()));
  EXPECT_EQ(0, DosClose(f));
  EXPECT_EQ(raw, tmp.Read("b.bin"));
  f = DosOpen((tmp / "b.bin").c_str(), DOS_OPEN_READ, false);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(raw, ReadAll(f));
  EXPECT_EQ(long(raw.size()), DosFileLength(f));
  DosClose(f);
}

// Random seeks (all three origins) and reads of random length must give the
// file's bytes, whatever the buffer size.
TEST(DosFileSeek, RandomSeeksAndReadsMatchTheFile) {
  DosTmpDir tmp;
  std::mt19937 rng(42);
  std::string data(50000, '\0');
  for (char& c : data) c = char(rng());
  tmp.Write("r.bin", data);
  // From much smaller than a typical read, through exactly the file's size, to larger than the
  // file.
  const size_t buffers[] = {16, 100, 2048, 50000, 1 << 20};
  for (size_t bufSize : buffers) {
    DosFile* f = DosOpen((tmp / "r.bin").c_str(), DOS_OPEN_READ, false);
    ASSERT_NE(nullptr, f);
    // The 2048 round makes no DosSetBuffer call and so covers the buffer a stream has from the
    // start.
    if (bufSize != 2048) DosSetBuffer(f, bufSize);
    long pos = 0;
    for (int step = 0; step < 2000; ++step) {
      // Reaches up to 9 bytes past the end, where the seek must succeed and the read must give
      // nothing.
      long target = long(rng() % (data.size() + 10));
      int whence = int(rng() % 3);
      // The same target expressed for each origin. With pos 300 and target 100 the offset is 100
      // from the start, -200 from the current position, or -49900 from the end.
      long offset = whence == 0 ? target : whence == 1 ? target - pos : target - long(data.size());
      ASSERT_EQ(0, DosSeek(f, offset, whence));
      pos = target;
      ASSERT_EQ(pos, DosTell(f));
      size_t want = rng() % (step % 50 == 0 ? 5000 : 300);
      std::string got(want, '\0');
      size_t n = DosRead(f, &got[0], want);
      // Near the end a read is cut short: at 49990 a request for 200 bytes gives 10. Positions
      // past the end are handled first because the unsigned subtraction would wrap around.
      size_t expect = pos >= long(data.size()) ? 0 : std::min(want, data.size() - size_t(pos));
      ASSERT_EQ(expect, n) << "buffer " << bufSize << " step " << step;
      ASSERT_EQ(0, memcmp(got.data(), data.data() + pos, n)) << "buffer " << bufSize << " step " << step;
      pos += long(n);
      ASSERT_EQ(pos, DosTell(f));
    }
    EXPECT_FALSE(DosFileError(f));
    EXPECT_EQ(long(data.size()), DosFileLength(f));
    DosClose(f);
  }
}

// With a buffer as large as the file, seeks back and forth are served from
// memory: a change made behind the stream's back is not seen.
TEST(DosFileSeek, SeeksInsideTheWindowKeepTheBuffer) {
  DosTmpDir tmp;
  std::string data(10000, 'a');
  tmp.Write("w.bin", data);
  DosFile* f = DosOpen((tmp / "w.bin").c_str(), DOS_OPEN_READ, false, DOS_SHARE_NONE);
  ASSERT_NE(nullptr, f);
  DosSetBuffer(f, size_t(DosFileLength(f)));
  char c;
  // This first read fills the buffer and must come before the file is changed. Any later refill
  // would fetch a 'b'.
  ASSERT_EQ(1u, DosRead(f, &c, 1));
  tmp.Write("w.bin", std::string(10000, 'b'));
  const long offsets[] = {9999, 0, 5000, 1, 9000, 20};
  for (long off : offsets) {
    ASSERT_EQ(0, DosSeek(f, off, 0));
    ASSERT_EQ(1u, DosRead(f, &c, 1));
    EXPECT_EQ('a', c) << off;
  }
  DosClose(f);
}

// Writes and reads interleaved with seeks in an update stream, against a
// model of the file.
TEST(DosFileSeek, UpdateStreamMatchesModel) {
  DosTmpDir tmp;
  std::mt19937 rng(3);
  std::string model(3000, 'x');
  tmp.Write("u.bin", model);
  DosFile* f = DosOpen((tmp / "u.bin").c_str(), DOS_OPEN_UPDATE, false);
  ASSERT_NE(nullptr, f);
  // Transfers go up to 199 bytes, so many of them cross the 64-byte buffer while others fit inside
  // it.
  DosSetBuffer(f, 64);
  for (int step = 0; step < 1000; ++step) {
    // The end itself is a possible position, so writes can extend the file but never leave a gap.
    size_t pos = rng() % (model.size() + 1);
    ASSERT_EQ(0, DosSeek(f, long(pos), 0));
    size_t n = rng() % 200;
    if (rng() % 2) {
      std::string w(n, '\0');
      for (char& c : w) c = char('A' + rng() % 26);
      ASSERT_EQ(n, DosWrite(f, w.data(), n));
      // With 3000 bytes, a write of 50 at 2990 makes the model 3040 long; replace then overwrites
      // exactly n bytes.
      if (pos + n > model.size()) model.resize(pos + n);
      model.replace(pos, n, w);
      // The length must include written bytes that are still in the buffer.
      ASSERT_EQ(long(model.size()), DosFileLength(f));
    } else {
      std::string got(n, '\0');
      // The read must also show earlier writes, whether or not they have reached the file yet.
      size_t r = DosRead(f, &got[0], n);
      size_t expect = std::min(n, model.size() - pos);
      ASSERT_EQ(expect, r);
      ASSERT_EQ(model.substr(pos, r), got.substr(0, r)) << step;
    }
  }
  EXPECT_EQ(0, DosClose(f));
  EXPECT_EQ(model, tmp.Read("u.bin"));
}

TEST(DosFileOpen, AppendAddsAtTheEnd) {
  DosTmpDir tmp;
  tmp.Write("a.txt", "one\r\n");
  DosFile* f = DosOpen((tmp / "a.txt").c_str(), DOS_OPEN_APPEND, true);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, DosPuts(f, "two\n"));
  EXPECT_EQ(0, DosClose(f));
  EXPECT_EQ("one\r\ntwo\r\n", tmp.Read("a.txt"));
}

TEST(DosFileOpen, CreateTruncatesAndMissingFileFails) {
  DosTmpDir tmp;
  tmp.Write("c.bin", "old content");
  DosFile* f = DosOpen((tmp / "c.bin").c_str(), DOS_OPEN_CREATE, false);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, DosClose(f));
  EXPECT_EQ("", tmp.Read("c.bin"));

  // Three causes, three codes: the file is missing (2), its directory is missing (3), or the path
  // is a directory (5).
  EXPECT_EQ(nullptr, DosOpen((tmp / "none.bin").c_str(), DOS_OPEN_READ, false));
  EXPECT_EQ(2, DosLastError());
  EXPECT_EQ(nullptr, DosOpen((tmp / "nodir/x.bin").c_str(), DOS_OPEN_CREATE, false));
  EXPECT_EQ(3, DosLastError());
  EXPECT_EQ(nullptr, DosOpen(tmp.path().c_str(), DOS_OPEN_READ, false));
  EXPECT_EQ(5, DosLastError());
}

TEST(DosFileOpen, MissingDriveIsInvalidDrive) {
  DosTmpDir tmp;
  // A mapping of Q: inherited from the environment would otherwise spoil the test.
  tmp.Env("VLDRIVE_Q", nullptr);
  EXPECT_EQ(nullptr, DosOpen("Q:\\X.C", DOS_OPEN_READ, false));
  EXPECT_EQ(15, DosLastError());
}

TEST(DosFileOpen, ReadOnlyFileRefusesWriteOpens) {
  DosTmpDir tmp;
  tmp.Write("ro.bin", "keep");
  // There is no exception for root here: the mode bits alone must cause the refusal, although the
  // kernel would let root write.
  chmod((tmp / "ro.bin").c_str(), 0444);
  const DosOpenMode modes[] = {DOS_OPEN_CREATE, DOS_OPEN_UPDATE, DOS_OPEN_APPEND};
  for (DosOpenMode m : modes) {
    EXPECT_EQ(nullptr, DosOpen((tmp / "ro.bin").c_str(), m, false)) << m;
    EXPECT_EQ(5, DosLastError()) << m;
  }
  // DOS_OPEN_CREATE must be refused before it truncates the file.
  EXPECT_EQ("keep", tmp.Read("ro.bin"));
  DosFile* f = DosOpen((tmp / "ro.bin").c_str(), DOS_OPEN_READ, false);
  ASSERT_NE(nullptr, f);
  DosClose(f);
}

// A write beyond the file size limit fails with EFBIG (SIGXFSZ is ignored):
// the stream's error indicator is set and DosClose reports the loss.
TEST(DosFileErrors, FileTooLargeSetsErrorIndicator) {
  DosTmpDir tmp;
  std::string path = tmp / "big.bin";
  // The limit applies to a whole process, and an ordinary user cannot raise a lowered hard limit
  // again, so the work is done in a child. It leaves by _exit, which runs no destructors and so
  // does not touch the parent's directory; the exit code tells which check failed.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit rl = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &rl);
    DosFile* f = DosOpen(path.c_str(), DOS_OPEN_CREATE, false);
    if (!f) _exit(10);
    std::string data(5000, 'z');
    DosWrite(f, data.data(), data.size());
    // The write may only have filled the buffer, so its result is not checked; the flush forces
    // all 5000 bytes against the limit of 1000.
    int flushed = DosFlush(f);
    // The indicator has to be read before DosClose, which ends the stream.
    bool err = DosFileError(f);
    int closed = DosClose(f);
    if (flushed != -1) _exit(11);
    if (!err) _exit(12);
    if (closed != -1) _exit(13);
    if (DosLastError() != 39) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(DosFileErrors, WrongDirectionSetsErrorIndicator) {
  DosTmpDir tmp;
  tmp.Write("x.bin", "abc");
  DosFile* f = DosOpen((tmp / "x.bin").c_str(), DOS_OPEN_READ, false);
  ASSERT_NE(nullptr, f);
  // The refused write returns 0 at once and leaves its mark in the stream; the file must stay as
  // it was.
  EXPECT_EQ(0u, DosWrite(f, "q", 1));
  EXPECT_TRUE(DosFileError(f));
  DosClose(f);
  EXPECT_EQ("abc", tmp.Read("x.bin"));
}

TEST(DosFileSync, SyncWritesThrough) {
  DosTmpDir tmp;
  DosFile* f = DosOpen((tmp / "s.bin").c_str(), DOS_OPEN_CREATE, false);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(5u, DosWrite(f, "hello", 5));
  EXPECT_EQ("", tmp.Read("s.bin"));  // still in the buffer
  EXPECT_EQ(5, DosFileLength(f));
  EXPECT_EQ(0, DosSync(f));
  // Read before DosClose, so that the bytes can only have arrived through DosSync.
  EXPECT_EQ("hello", tmp.Read("s.bin"));
  EXPECT_EQ(0, DosClose(f));
}

}  // namespace
