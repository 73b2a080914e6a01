// Times the text coder over every line of text files, as vldiff codes a
// working copy: each line up to and including its LF, at most 255 bytes a
// piece, coded in the order of the file from one buffer.
//
//   coderbench [-r ROUNDS] [-n] FILE...     (-n: TextEncode only)
// For each file: lines, the time of a pass at its best (chunks of lines
// timed over ROUNDS passes, default 30) in nanoseconds per line, of
// TextEncode and of TextEncodePortable and their ratio, and a checksum of
// all coded bytes and lengths (the same checksum from two builds says they
// coded the file alike).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/store/compress.h"

namespace {

struct Piece {
  uint32_t Offset;
  uint16_t Len;
};

bool ReadFile(const char* path, std::vector<uint8_t>* data) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
    data->insert(data->end(), block, block + got);
  }
  std::fclose(f);
  return true;
}

// Pieces as the line buffer cuts them.
std::vector<Piece> Cut(const std::vector<uint8_t>& data) {
  std::vector<Piece> pieces;
  size_t at = 0;
  while (at < data.size()) {
    size_t len = data.size() - at < 255 ? data.size() - at : 255;
    const void* lf = std::memchr(&data[at], '\n', len);
    if (lf) len = (size_t)(static_cast<const uint8_t*>(lf) - &data[at]) + 1;
    pieces.push_back({(uint32_t)at, (uint16_t)len});
    at += len;
  }
  return pieces;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 30;
  int first = 1;
  bool portable = true;
  for (;;) {
    if (first + 1 < argc && std::strcmp(argv[first], "-r") == 0) {
      rounds = std::atoi(argv[first + 1]);
      first += 2;
    } else if (first < argc && std::strcmp(argv[first], "-n") == 0) {
      portable = false;
      first++;
    } else {
      break;
    }
  }
  if (first >= argc || rounds < 1) {
    std::fprintf(stderr, "usage: coderbench [-r ROUNDS] [-n] FILE...\n");
    return 2;
  }
  KeywordValues kv;
  std::memset(&kv, 0, sizeof kv);
  for (int a = first; a < argc; a++) {
    std::vector<uint8_t> data;
    if (!ReadFile(argv[a], &data)) {
      std::fprintf(stderr, "coderbench: cannot read %s\n", argv[a]);
      return 1;
    }
    std::vector<Piece> pieces = Cut(data);
    uint8_t out[CODED_LINE_MAX];
    uint64_t sum = 0;
    // The passes are timed in chunks of lines, each chunk coded by
    // TextEncode and by TextEncodePortable in turn, and the best time of
    // each chunk over all passes is taken, which leaves out most of what
    // other work on the machine costs a pass.
    const size_t kChunk = 4096;
    const size_t chunks = (pieces.size() + kChunk - 1) / kChunk;
    std::vector<double> best(chunks, 1e300), bestPortable(chunks, 1e300);
    for (int r = 0; r < rounds; r++) {
      uint64_t s = 1469598103934665603ull;
      for (size_t c = 0; c < chunks; c++) {
        size_t from = c * kChunk;
        size_t to = from + kChunk < pieces.size() ? from + kChunk : pieces.size();
        for (int way = 0; way < (portable ? 2 : 1); way++) {
          auto t0 = std::chrono::steady_clock::now();
          for (size_t k = from; k < to; k++) {
            const Piece& p = pieces[k];
            uint16_t n = way == 0 ? TextEncode(&kv, out, &data[p.Offset], p.Len)
                                  : TextEncodePortable(&kv, out, &data[p.Offset], p.Len);
            // Folding in the first and last coded bytes keeps the calls
            // honest without timing a full hash.
            s = (s ^ n ^ (uint64_t)out[0] << 16 ^ (uint64_t)out[n > 0 ? n - 1 : 0] << 24) *
                1099511628211ull;
          }
          auto t1 = std::chrono::steady_clock::now();
          double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
          std::vector<double>& b = way == 0 ? best : bestPortable;
          if (ns < b[c]) b[c] = ns;
        }
      }
      sum = s;
    }
    double total = 0, totalPortable = 0;
    for (size_t c = 0; c < chunks; c++) {
      total += best[c];
      totalPortable += bestPortable[c];
    }
    // The checksum of every coded byte, outside the timing.
    uint64_t full = 1469598103934665603ull;
    for (const Piece& p : pieces) {
      uint16_t n = TextEncode(&kv, out, &data[p.Offset], p.Len);
      full = (full ^ n) * 1099511628211ull;
      for (uint16_t k = 0; k < n; k++) full = (full ^ out[k]) * 1099511628211ull;
    }
    std::printf("%-24s %6zu lines %7.2f ns/line", argv[a], pieces.size(),
                total / (double)pieces.size());
    if (portable) {
      std::printf(" (portable %7.2f, %.2fx)", totalPortable / (double)pieces.size(),
                  totalPortable / total);
    }
    std::printf("  sum %016llx %016llx\n", (unsigned long long)full, (unsigned long long)sum);
  }
  return 0;
}
