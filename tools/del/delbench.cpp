// delbench: writes a large version control file for timing vldel.
//
//   delbench OUTPUT [LINES [VERSIONS]]
//
// Version 1 holds LINES lines; each later version is the one before with
// three lines changed and one line added, each version with its own address
// table and a comment, so the file has LINES + 4 * (VERSIONS - 1) line
// records shared the way edits share them. Labels FIRST, MIDDLE and LAST
// name the first, middle and last revision. The file is written through the
// store's own writers, so it is exactly what the tools read. Not installed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/frame/string.h"
#include "lib/store/compress.h"
#include "lib/store/vcfwrite.h"

namespace {

struct Record {
  std::string Coded;
  uint32_t Uses = 0;
  uint32_t Offset = 0;
};

int Fail(const char* what, unsigned rc) {
  std::fprintf(stderr, "delbench: %s failed (%u)\n", what, rc);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: delbench OUTPUT [LINES [VERSIONS]]\n");
    return 2;
  }
  const uint32_t lines = argc > 2 ? (uint32_t)std::strtoul(argv[2], nullptr, 10) : 30000;
  const uint32_t versions = argc > 3 ? (uint32_t)std::strtoul(argv[3], nullptr, 10) : 120;
  if (lines < 10 || lines > 60000 || versions < 1 || versions > 500 ||
      (uint64_t)(lines + versions) * versions * 3 > 14000000u) {
    std::fprintf(stderr, "delbench: sizes out of range\n");
    return 2;
  }

  VcfHandle h;
  std::memset(&h, 0, sizeof h);
  KeywordValues kv;
  BuildKeywordValues(&kv, &h, nullptr, 0, 0);
  std::vector<Record> records;
  auto add = [&](const std::string& text) {
    uint8_t out[CODED_LINE_MAX];
    uint16_t n = CompressLine(&kv, out, reinterpret_cast<const uint8_t*>(text.data()),
                              (uint16_t)text.size());
    records.push_back(Record{std::string(reinterpret_cast<char*>(out), n), 0, 0});
    return (uint32_t)records.size() - 1;
  };

  // Contents: one list of record indexes per version.
  std::vector<std::vector<uint32_t>> contents(versions);
  for (uint32_t i = 0; i < lines; i++)
    contents[0].push_back(add("    total = total + value_" + std::to_string(i) + " * " +
                              std::to_string(i % 97) + ";  /* line " + std::to_string(i) +
                              " */\r\n"));
  for (uint32_t v = 1; v < versions; v++) {
    contents[v] = contents[v - 1];
    const uint32_t primes[3] = {7919, 104729, 1299709};
    for (uint32_t p : primes) {
      uint32_t at = (uint32_t)(((uint64_t)(v + 1) * p) % lines);
      contents[v][at] = add("    total = total + changed_" + std::to_string(at) + " /* in " +
                            std::to_string(v + 1) + " */\r\n");
    }
    contents[v].push_back(add("/* added in version " + std::to_string(v + 1) + " */\r\n"));
  }
  for (const auto& c : contents)
    for (uint32_t r : c) records[r].Uses++;

  // Layout.
  const std::string desc = "benchmark archive";
  std::vector<std::string> comments(versions);
  for (uint32_t v = 0; v < versions; v++) comments[v] = "change number " + std::to_string(v + 1);
  const uint16_t labelRevs[3] = {1, (uint16_t)(versions / 2 ? versions / 2 : 1), (uint16_t)versions};
  const char* const labelNames[3] = {"FIRST", "MIDDLE", "LAST"};
  uint32_t pos = FILE_HDR_SIZE + (uint32_t)desc.size() + 1 + 3 * LABEL_REC_SIZE;
  for (uint32_t v = 0; v < versions; v++) pos += VERSION_HDR_SIZE + (uint32_t)comments[v].size() + 1;
  std::vector<uint32_t> tableAt(versions);
  for (uint32_t v = 0; v < versions; v++) {
    tableAt[v] = pos;
    pos += ADDR_HDR_SIZE + 3 * (uint32_t)contents[v].size() + 1;
  }
  const uint32_t linesStart = pos;
  uint32_t lineCount = 0;
  for (Record& r : records) {
    if (r.Uses == 0) continue;  // a changed line that a later change replaced at once
    r.Offset = pos;
    pos += LINE_HDR_SIZE + (uint32_t)r.Coded.size() + 1;
    lineCount++;
  }
  if (pos >= LINE_ADDR_LIMIT) {
    std::fprintf(stderr, "delbench: file too large for 24-bit addresses\n");
    return 2;
  }

  // Writing, front to back.
  ErrorCode rc = VcfOpen(argv[1], VCF_CREATE, &h);
  if (rc) return Fail("create", rc);
  std::memcpy(h.Hdr.Signature, VCF_SIGNATURE, sizeof h.Hdr.Signature);
  h.Hdr.FormatVersion = 1;
  h.Hdr.VersionCount = (uint16_t)versions;
  h.Hdr.LabelCount = 3;
  h.Hdr.lLineCount = lineCount;
  h.Hdr.lLinesStart = linesStart;
  h.Hdr.lFileSize = pos;
  h.Hdr.DescLen = (uint16_t)desc.size();
  CopyBounded(h.Hdr.SourceName, "BIG.C", 96);
  rc = WriteFileHdr(&h);
  if (!rc) rc = WriteBlock(&h, desc.data(), (uint16_t)desc.size());
  for (int i = 0; !rc && i < 3; i++) {
    LabelRec l;
    std::memset(&l, 0, sizeof l);
    l.Revision = labelRevs[i];
    CopyBounded(l.Label, labelNames[i], 16);
    rc = WriteLabelRec(&h, &l);
  }
  for (uint32_t v = 0; !rc && v < versions; v++) {
    VersionHdr vh;
    std::memset(&vh, 0, sizeof vh);
    vh.lDate = 600000000 + v * 3600;
    vh.lAddrHdr = tableAt[v];
    vh.Revision = (uint16_t)(v + 1);
    vh.ParentRevision = (uint16_t)v;
    vh.CommentLen = (uint16_t)comments[v].size();
    rc = WriteVersionHdr(&h, &vh);
    if (!rc) rc = WriteBlock(&h, comments[v].data(), vh.CommentLen);
  }
  for (uint32_t v = 0; !rc && v < versions; v++) {
    AddrHdr a;
    std::memset(&a, 0, sizeof a);
    a.AddrCount = (uint16_t)contents[v].size();
    a.UseCount = 1;
    rc = WriteAddrHdr(&h, &a);
    uint8_t running = 0;
    for (size_t i = 0; !rc && i < contents[v].size(); i++)
      rc = WriteLineAddr(&h, records[contents[v][i]].Offset, &running, i + 1 == contents[v].size());
  }
  for (size_t i = 0; !rc && i < records.size(); i++) {
    if (records[i].Uses == 0) continue;
    LineHdr lh;
    lh.lUseCount = records[i].Uses;
    lh.Len = (uint16_t)records[i].Coded.size();
    lh.CheckSum = 0;
    rc = WriteLine(&h, &lh, reinterpret_cast<const uint8_t*>(records[i].Coded.data()));
  }
  ErrorCode closeRc = VcfClose(&h);
  if (rc) return Fail("write", rc);
  if (closeRc) return Fail("close", closeRc);
  return 0;
}
