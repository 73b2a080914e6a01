// Scratch directory, file helpers and failure reporting for the fuzz targets.
#include "fuzz/fuzzsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fixture/fixturepatch.h"

// Gives a fuzz target its scratch directory, puts inputs on disk there and aborts the process when
// a check fails. A target calls FuzzSetup once, because the file names used later are relative to
// the directory it enters. FuzzAsIsAndFixed then writes and runs an input, repairs a copy in
// memory with FuzzFixChecksums, and runs again if the copy differs. The repair walks the file with
// one moving position that FixRecord and FixBlock advance.
void FuzzSetup() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vlfuzz.XXXXXX";
  char* dir = mkdtemp(&pattern[0]);
  if (!dir || chdir(dir) != 0) FuzzFail("cannot make the scratch directory");
  if (!std::freopen("/dev/null", "w", stdout)) FuzzFail("cannot silence standard output");
}

// The result of chmod is ignored because the file may not exist yet.
void FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  chmod(name, 0644);
  std::FILE* f = std::fopen(name, "wb");
  if (!f) FuzzFail("cannot write a scratch file");
  if (size && std::fwrite(data, 1, size, f) != size) FuzzFail("short write of a scratch file");
  // Buffered bytes may reach the disk only at the close, so a failure here counts as a failed
  // write.
  if (std::fclose(f) != 0) FuzzFail("cannot close a scratch file");
}

bool FuzzReadFile(const char* name, std::string* out) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  out->clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  std::fclose(f);
  return true;
}

void FuzzRemove(const char* name) {
  chmod(name, 0644);
  unlink(name);
}

void FuzzFail(const char* what) {
  std::fprintf(stderr, "fuzz property failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

namespace {

uint8_t Sum(const std::string& f, size_t at, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; i++) s = uint8_t(s + uint8_t(f[at + i]));
  return s;
}
// Little-endian and without a bounds check: the caller must know that both bytes lie inside f.
uint32_t U16(const std::string& f, size_t at) {
  return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8;
}
uint32_t U32(const std::string& f, size_t at) {
  return U16(f, at) | U16(f, at + 2) << 16;
}

// Fixed record of size bytes at *pos: last byte made the checksum.
bool FixRecord(std::string* f, size_t* pos, size_t size) {
  if (*pos + size > f->size()) return false;
  FixtureFixRecord(f, uint32_t(*pos), uint32_t(size));
  *pos += size;
  return true;
}

// Block of len bytes and its checksum byte at *pos (nothing when len is 0).
bool FixBlock(std::string* f, size_t* pos, size_t len, bool always) {
  // With always set, an empty block still has its checksum byte, so the position moves by one.
  if (len == 0 && !always) return true;
  if (*pos + len + 1 > f->size()) return false;
  FixtureFixRecord(f, uint32_t(*pos), uint32_t(len + 1));  // the block and its byte
  *pos += len + 1;
  return true;
}

}  // namespace

void FuzzFixChecksums(std::string* file) {
  std::string& f = *file;
  if (f.size() < 148) return;
  uint32_t length = uint32_t(f.size());
  // The length goes in before the header's checksum is made, since that covers these bytes.
  for (int i = 0; i < 4; i++) f[28 + i] = char(length >> (8 * i));
  size_t pos = 0;
  FixRecord(file, &pos, 148);
  uint32_t versions = U16(f, 10), labels = U16(f, 14);
  uint32_t lineCount = U32(f, 16), linesStart = U32(f, 24);
  if (!FixBlock(file, &pos, U16(f, 48), false)) return;
  for (uint32_t i = 0; i < labels; i++) {
    if (!FixRecord(file, &pos, 20)) return;
  }
  for (uint32_t i = 0; i < versions; i++) {
    size_t at = pos;
    if (!FixRecord(file, &pos, 80)) return;
    if (!FixBlock(file, &pos, U16(f, at + 26), false)) return;
  }
  uint32_t uses = 0;
  while (uses < versions) {
    size_t at = pos;
    if (!FixRecord(file, &pos, 14)) return;
    uint32_t count = U16(f, at + 8), use = U16(f, at + 10);
    // A group with no uses would never bring the count nearer to versions; the walk goes on to the
    // lines.
    if (use == 0) break;
    uses += use;
    if (count == 0) continue;
    // Three bytes per address plus the checksum: a count of 2 needs 7 bytes.
    if (pos + 3 * count + 1 > f.size()) return;
    // Running checksum: each address subtracts its three bytes.
    f[pos + 3 * count] = char(0 - Sum(f, pos, 3 * count));
    pos += 3 * count + 1;
  }
  // Lines are found through the header's offset, not by where the groups ended.
  pos = linesStart;
  for (uint32_t i = 0; i < lineCount && pos < f.size(); i++) {
    size_t at = pos;
    if (!FixRecord(file, &pos, 7)) return;
    if (!FixBlock(file, &pos, U16(f, at + 4), true)) return;
  }
}

void FuzzAsIsAndFixed(const char* name, const uint8_t* data, size_t size, void (*run)()) {
  FuzzWriteFile(name, data, size);
  run();
  std::string fixed(reinterpret_cast<const char*>(data), size);
  FuzzFixChecksums(&fixed);
  // Compared with data, not with the file on disk, which run may have changed.
  if (fixed != std::string(reinterpret_cast<const char*>(data), size)) {
    FuzzWriteFile(name, reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size());
    run();
  }
}
