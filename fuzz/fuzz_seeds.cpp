// Writes the seed corpora of the fuzz targets: archives built with the
// fixture builder (text and binary, labels, branches, comments, keywords,
// gaps, reordered lines and tables, empty versions, a file with no
// versions), coded and source lines, configuration files and lists.
//
//   fuzz_seeds OUTDIR    makes OUTDIR/<target>/ for every target
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/store/compress.h"
#include "lib/store/vcf.h"
#include "tests/fixture/fixture.h"

namespace {

// Set once in main before the first Put, which builds each path from it.
std::string Out;
// Runs on across all targets, so a seed's number is unique in the whole run and one directory's
// numbers have gaps.
int Count = 0;

// Writes one seed and ends the program with status 1 if that fails. The result of mkdir is ignored
// because the directory usually exists from an earlier seed; if it could not be made, fopen fails
// instead.
void Put(const std::string& target, const std::string& bytes) {
  std::string dir = Out + "/" + target;
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/seed" + std::to_string(++Count);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // fclose is part of the test because buffered bytes may reach the disk only there. Empty content
  // passes, as 0 bytes written equals its size.
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f)) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::string s;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// The parent is simply the number below, whether or not the archive holds it: revision 5 names 4
// even beside only 1 and 9. Revision 1 gets 0, no parent. Dates rise by 3600 per revision.
FixtureVersion Version(uint16_t rev, std::vector<std::string> lines) {
  FixtureVersion v;
  v.Revision = rev;
  v.ParentRevision = rev > 1 ? uint16_t(rev - 1) : 0;
  v.lDate = 315626635u + rev * 3600u;
  v.Lines = std::move(lines);
  return v;
}

std::vector<FixtureSpec> Archives() {
  std::vector<FixtureSpec> all;
  const std::vector<std::string> a = {"/* $Revision: $ $Name:$ */\r\n", "int main() {\r\n",
                                      "    return 0;\r\n", "}\r\n"};
  // Repeats all four lines of a, and its own closing brace twice, so versions have equal lines to
  // share.
  const std::vector<std::string> b = {"/* $Revision: $ $Name:$ */\r\n", "int main() {\r\n",
                                      "\tif (x == NULL) return;\r\n", "    return 0;\r\n",
                                      "}\r\n", "}\r\n"};
  {
    FixtureSpec s;
    s.Description = "Main program";
    s.Labels = {{1, "REL1"}, {2, "REL2"}};
    s.Versions = {Version(1, a), Version(2, b)};
    s.Versions[0].Comment = "first version";
    s.Versions[1].Branch = "fix";
    s.Versions[1].Comment = "second";
    all.push_back(s);
  }
  {
    FixtureSpec s;
    // Versions 1 and 2 are identical and version 4 has no lines.
    s.Versions = {Version(1, a), Version(2, a), Version(3, b), Version(4, {})};
    s.Versions[2].Branch = "side";
    s.Versions[3].LockedBy = "ALICE";
    s.Labels = {{3, "SIDE"}, {1, "base"}};
    s.GapSize = 37;
    s.GapByte = 0xAA;
    s.LineOrder = FixtureOrder::Reversed;
    s.TableOrder = FixtureOrder::Shuffled;
    s.ExtraFlags = VCF_FLAG_LOCKING;
    all.push_back(s);
  }
  {
    FixtureSpec s;
    s.SourceName = "DATA.BIN";
    s.Binary = true;
    // The explicit lengths keep the zero bytes; without them the string would end at the first
    // one.
    s.Versions = {Version(1, {std::string("\x00\x00\x95\xaf\xb5\xd5", 6), std::string(40, 'A'),
                              std::string("\x01\x02\x03", 3)}),
                  Version(2, {std::string(255, '\xc8'), std::string("\x00\x00\x95\xaf\xb5\xd5", 6)})};
    s.Labels = {{2, "BIN"}};
    all.push_back(s);
  }
  {
    FixtureSpec s;  // no versions at all
    s.Description = "empty";
    all.push_back(s);
  }
  {
    FixtureSpec s;
    s.ShareTables = false;
    s.Versions = {Version(1, {"$$Revision: 1 $\r\n", "$Name: x $$$\r\n", "$Date:$Name:$\r\n"}),
                  Version(5, {"$$Revision: 1 $\r\n", std::string(33, ' ') + "x\r\n"}),
                  Version(9, {"done double do ((((+++\r\n"})};
    s.Versions[1].OwnTable = true;
    s.LineOrder = FixtureOrder::Shuffled;
    s.Seed = 7;
    // The repeated NINE is deliberate: two equal label records for one revision.
    s.Labels = {{5, "FIVE"}, {9, "NINE"}, {9, "NINE"}};
    all.push_back(s);
  }
  return all;
}

// Read as C strings, so a line with a zero byte would be cut there.
const char* const kLines[] = {
    "    if (x == NULL) return;\r\n",
    "/* $Revision: 12 $ */\r\n",
    "$revision: 7 $",
    "$Revision: 12",
    "$Name:$Date:$",
    "$Name: x $$$",
    "$$Revision: 1 $",
    "$Version:$ $Branch: b $ $Name: n $ $Date: d $",
    "done double do ((((+++ aaaa aaa aa",
    "caf\xe9\r\n",
    "\t\t\t\t\t\t\t\t\tx",
    "",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
    return 2;
  }
  Out = argv[1];
  mkdir(Out.c_str(), 0755);

  // Lies beside the target directories, so it is never among a target's seeds; each archive
  // overwrites it.
  std::string tmp = Out + "/archive.tmp";
  for (const FixtureSpec& s : Archives()) {
    if (FixtureWrite(tmp, s) != 0) {
      std::fprintf(stderr, "fuzz_seeds: FixtureWrite failed\n");
      return 1;
    }
    std::string file = Slurp(tmp);
    Put("fuzz_vcf", file);
    Put("fuzz_export", file);
    Put("fuzz_web", file);
    // The appended byte is the target's choice: 0, 1 and 2 delete the newest, oldest and middle
    // version; 0x83 deletes oldest and newest after the checksums are made right.
    for (char c : std::string("\x00\x01\x02\x83", 4)) Put("fuzz_del", file + c);
    // For example, 0x09 is 9 % 3 = 0, an add, with bits 3-4 giving 1, the file's first label; 0x14
    // is 20 % 3 = 2, a change, with force and that label in lower case.
    for (char c : std::string("\x00\x01\x02\x09\x8e\x14\xa1\x05", 8)) Put("fuzz_label", file + c);
  }
  std::remove(tmp.c_str());

  KeywordValues kv;
  VcfHandle h{};
  BuildKeywordValues(&kv, &h, nullptr, 0, 0);
  for (const char* line : kLines) {
    std::string l(line);
    for (char flags : std::string("\x00\x02", 2)) Put("fuzz_compress", std::string(1, flags) + l);
    // CompressLine is not told this size, so no entry of kLines may code to more than
    // CODED_LINE_MAX bytes.
    uint8_t coded[CODED_LINE_MAX];
    uint16_t n = CompressLine(&kv, coded, reinterpret_cast<const uint8_t*>(l.data()),
                              uint16_t(l.size()));
    // 0x02 asks for text coding with values filled in, and 0x10 makes the small area 16 bytes, so
    // longer results are cut.
    Put("fuzz_expand", std::string("\x02\x10", 2) + std::string(reinterpret_cast<char*>(coded), n));
  }
  // The literal is split after \xd5 because the letters A are hex digits and would join the
  // escape.
  Put("fuzz_compress", std::string("\x01\x00\x00\x95\x95\xaf\xb5\xb5\xb5\xd5" "AAAAA\x00\x00\x00", 17));
  Put("fuzz_expand", std::string("\x01\x04\x95\xd5\xb5\x41\xaf\x42\x09\x00", 10));
  Put("fuzz_expand", std::string("\x00\xff\x82\x41\xff\x82\x42\xff\xfd\xfe\x80", 11));

  Put("fuzz_config", std::string("\x00", 1) + "/r2 -q # comment\r\nvldiff /b\"a b\" /x\"c\\\"d\"\r\n");
  // Section byte 2 picks VLCHECK. The 300 letters go past the 256 characters a switch may hold.
  Put("fuzz_config", std::string("\x02", 1) + "VLCHECK /q\fVLDEL /y\n\"unterminated /v\"x\n/" +
                         std::string(300, 'z') + "\n");
  Put("fuzz_config", std::string("\x05", 1) + "VLLABELLING -f\r\nverylongword -a\r\n");

  Put("fuzz_list", "FOO.C BAR.C\r\n# comment\r\n^BAZ.PAS\tfuzz.lst\fQUX.H\r\n");
  // 120 characters exceed the 96 a name may have, and the list names itself with and without a
  // caret, the last time without a line end.
  Put("fuzz_list", std::string(120, 'N') + " ^^X #x\r\n\r\n^\r\nFUZZ.LST ^FUZZ.LST");
  return 0;
}
