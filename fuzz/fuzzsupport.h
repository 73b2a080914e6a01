// Shared pieces of the fuzz targets: a private scratch directory that each
// target runs in, writing the input to a file there, and quiet standard
// output (the readers print a line per damaged record, which at fuzzing
// speed would only drown the fuzzer's own report).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Makes a fresh scratch directory under $TMPDIR (or /tmp), changes into it
// and sends standard output to /dev/null. Called from LLVMFuzzerInitialize.
void FuzzSetup();

// Writes size bytes to name (relative to the scratch directory), replacing
// what was there; clears a read-only mode first. Aborts when it cannot.
void FuzzWriteFile(const char* name, const uint8_t* data, size_t size);

// Whole content of name, or false when it cannot be read.
bool FuzzReadFile(const char* name, std::string* out);

// Removes name if it exists (clearing a read-only mode first).
void FuzzRemove(const char* name);

// Aborts with a message on standard error: a property of the target failed.
[[noreturn]] void FuzzFail(const char* what);

// Takes bytes from the front of the fuzz input for a target's own choices.
struct FuzzBytes {
  const uint8_t* p;
  size_t n;
  uint8_t Take() {
    if (n == 0) return 0;
    n--;
    return *p++;
  }
};

// Makes a mutated version control file pass its checksums: walks the
// records as a reader would (as far as the file reaches), sets lFileSize to
// the file's length and recomputes every record's checksum byte in place.
// Without this, nearly every mutation fails at the first checksum and the
// fuzzer never reaches what lies behind it.
void FuzzFixChecksums(std::string* file);

// Writes the input to name and runs run; then, when making its checksums
// right (FuzzFixChecksums) changes it, writes that form and runs run once
// more.
void FuzzAsIsAndFixed(const char* name, const uint8_t* data, size_t size, void (*run)());
