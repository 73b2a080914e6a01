// End-to-end tests of vlcheck: archives built by the fixture builder in a
// temporary directory, damaged on purpose one record at a time, the real
// program run on them, and its exact standard output, numbered message and
// exit code compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/store/vcf.h"
#include "tests/fixture/fixture.h"
#include "tests/fixture/fixturepatch.h"
#include "tests/support/runprog.h"

namespace {

// The program joins directory and name with a backslash when it prints a path, while the tests
// create the same file on disk as VLVCS/FOO.C_V. Both spellings must stay in step with VcfFile.
const char kPath[] = "VLVCS\\FOO.C_V";
// These messages are fixed to the archive of FOO.C. Tests on other names have to spell out the
// whole message themselves.
const std::string kCorrupt = std::string("0803: ") + kPath + " is corrupt\n";
const std::string kReadError = std::string("0804: Read error on ") + kPath + "\n";
const std::string kForeign = std::string("0801: ") + kPath + " is not a Vorland file\n";
const std::string kSize = "0816: File size is inconsistent\n";

FixtureVersion Version(uint16_t rev, std::vector<std::string> lines, std::string comment = "") {
  return FixtureMakeVersion(rev, std::move(lines), std::move(comment));
}

// Two versions with their own tables, two labels, a description and
// comments: every kind of record is present.
FixtureSpec TwoVersions() {
  // The damage cases rely on this shape. The two versions differ in their middle line alone, and
  // with three lines per version a table's closing checksum lies 14 + 3 * 3 = 23 bytes after the
  // table's start.
  FixtureSpec s;
  s.Description = "Demo archive";
  s.Labels.push_back({1, "REL1"});
  s.Labels.push_back({2, "REL2"});
  s.Versions.push_back(Version(1, {"int a;\r\n", "int b;\r\n", "this is a longer line of text\r\n"},
                               "first"));
  s.Versions.push_back(
      Version(2, {"int a;\r\n", "int x;\r\n", "this is a longer line of text\r\n"}, "second"));
  return s;
}

// Changing the lowest bit moves a byte sum by exactly one, up or down, so a one-byte checksum over
// the area cannot still hold. The offset must lie inside the string.
void Flip(std::string* b, uint32_t off) { (*b)[off] = char((*b)[off] ^ 0x01); }

// Points entry i of table t at lAddr and repairs the table's checksum.
void SetAddress(std::string* b, const FixtureTable& t, uint32_t i, uint32_t lAddr) {
  // A table is a 14-byte header followed by 3-byte addresses, so entry 2 occupies bytes 20 to 22
  // of the table.
  FixturePut24(b, t.Offset + 14 + 3 * i, lAddr);
  // With a stale checksum the run would already stop in the address table stage, and the
  // consistency pass these cases aim at would never be reached.
  FixtureFixTable(b, t);
}

// Points the version entry v at the table offset a, checksum repaired.
void SetTable(std::string* b, const FixtureVersionRec& v, uint32_t a) {
  // The table offset is a 4-byte field at byte 8 of the version header. Unlike line addresses,
  // which take 3 bytes, it is written with the 32-bit helper.
  FixturePut32(b, v.Offset + 8, a);
  FixtureFixRecord(b, v.Offset, VERSION_HDR_SIZE);
}

// An offset inside the line record l (past its start) whose seven bytes do
// not form a sound line header, so that reading a record there fails.
uint32_t MidRecord(const std::string& b, const FixtureLine& l) {
  // The search starts at 1 because offset 0 is the sound header itself. A fixed offset would not
  // do: seven bytes that happen to add up to 0 modulo 256, such as 1, 0, 0, 0, 8, 0, 247, pass as
  // a header, and the run would then print something other than the expected "Line Header
  // corrupt".
  for (uint32_t k = 1; k < uint32_t(LINE_HDR_SIZE) + l.Hdr.Len; k++) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < LINE_HDR_SIZE; i++) sum += uint8_t(b[l.Offset + k + i]);
    if (sum != 0) return l.Offset + k;
  }
  // ADD_FAILURE records the failure without returning, which a function with a return value needs,
  // since the ASSERT macros can be used only in functions returning void.
  ADD_FAILURE() << "no unsound offset inside the record";
  return l.Offset + 1;
}

// The damage gets the raw bytes to change and the layout loaded before any change. The offsets in
// that layout stay right only as long as the damage does not move the records it still wants to
// address.
typedef std::function<void(std::string*, const FixtureArchive&)> Damage;

class CheckTest : public ::testing::Test {
 protected:
  // Writes the archive of source file name, loads its layout and applies
  // the damage to its bytes.
  void Archive(const FixtureSpec& spec, const Damage& damage = nullptr,
               const std::string& name = "FOO.C") {
    // The directory may already exist from an earlier call in the same test; create_directories
    // accepts that.
    std::filesystem::create_directories(dir_.file("VLVCS"));
    std::string path = VcfFile(name);
    // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on
    // and its own comparisons run as well.
    ASSERT_EQ(FixtureWrite(path, spec), 0);
    // An empty function, which the default nullptr gives, leaves the archive sound and skips the
    // load.
    if (!damage) return;
    FixtureArchive a;
    ASSERT_EQ(FixtureLoad(path, &a), 0);
    std::string bytes = ReadFileBytes(path);
    damage(&bytes, a);
    WriteFileBytes(path, bytes);
  }
  std::string VcfFile(const std::string& name) {
    size_t dot = name.find('.');
    // The archive's extension is the first two characters of the source's, padded with
    // underscores, and a V: "C" becomes "C__", is cut to "C_" and ends as "C_V", while "LST" gives
    // "LSV". The name passed in must contain a dot.
    std::string ext = name.substr(dot + 1) + "__";
    return dir_.file("VLVCS") + "/" + name.substr(0, dot) + "." + ext.substr(0, 2) + "V";
  }
  RunResult Run(std::vector<std::string> args) {
    RunOptions o;
    // The relative directory VLVCS in the program's paths resolves against this directory, so a
    // run sees the archives of its own test.
    o.cwd = dir_.path();
    // Dropping the variable keeps the result independent of the environment the tests are started
    // from.
    o.unsetEnv = {"VLUSERNAME"};
    return RunProgram(VLCHECK_PATH, args, o);
  }
  void Expect(const std::vector<std::string>& args, const std::string& out,
              const std::string& err, int exitCode, const std::string& what) {
    RunResult r = Run(args);
    // The two streams are captured and compared separately, so the order in which output and
    // messages interleave is not checked. EXPECT lets all three mismatches of one run show up
    // together.
    EXPECT_EQ(r.out, out) << what;
    EXPECT_EQ(r.err, err) << what;
    EXPECT_EQ(r.exitCode, exitCode) << what;
  }
  TempDir dir_;
};

// Sound archives in every layout the format allows pass, with one dot per
// structural stage and one per version of the consistency pass.
TEST_F(CheckTest, CheckSoundArchives) {
  struct Case {
    const char* name;
    std::function<FixtureSpec()> spec;
    const char* full;
    const char* quick;
  };
  // In the full output a dash separates the five structural dots from the consistency pass. An
  // archive without versions prints no dot after it, which leaves two spaces in front of OK: one
  // after the dash and one belonging to " OK".
  const Case cases[] = {
      {"two versions", TwoVersions, "checking FOO.C ..... - .. OK\n", "checking FOO.C ..... OK\n"},
      {"no versions",
       [] {
         FixtureSpec s;
         s.Description = "nothing stored yet";
         return s;
       },
       "checking FOO.C ..... -  OK\n", "checking FOO.C ..... OK\n"},
      {"consecutive versions share a table",
       [] {
         FixtureSpec s = TwoVersions();
         // Version takes its lines by value, so they are copied before push_back can move the
         // vector they come from. The expected output still has three dots after the dash, because
         // versions are counted there and not tables.
         s.Versions.push_back(Version(3, s.Versions[1].Lines));
         return s;
       },
       "checking FOO.C ..... - ... OK\n", "checking FOO.C ..... OK\n"},
      {"versions apart share a table",
       [] {
         FixtureSpec s = TwoVersions();
         // Version 2 stands between the two versions with equal lines, so sharing is not limited
         // to neighbours.
         s.Versions.push_back(Version(3, s.Versions[0].Lines));
         return s;
       },
       "checking FOO.C ..... - ... OK\n", "checking FOO.C ..... OK\n"},
      {"gap, reversed lines and tables",
       [] {
         FixtureSpec s = TwoVersions();
         // The same text twice in one version makes two entries of one table equal, and the bare
         // line end covers an empty line.
         s.Versions.push_back(Version(3, {"x\r\n", "x\r\n", "\r\n"}));
         s.GapSize = 37;
         // The filler is not zero, which shows that the check accepts a gap whatever its bytes
         // hold.
         s.GapByte = 0xE5;
         s.LineOrder = FixtureOrder::Reversed;
         s.TableOrder = FixtureOrder::Reversed;
         return s;
       },
       "checking FOO.C ..... - ... OK\n", "checking FOO.C ..... OK\n"},
      {"binary coding, shuffled, no description or labels",
       [] {
         FixtureSpec s;
         s.Binary = true;
         s.LineOrder = FixtureOrder::Shuffled;
         s.TableOrder = FixtureOrder::Shuffled;
         // The explicit length 4 is needed because the data begins with a zero byte; without it
         // the string would be empty.
         s.Versions.push_back(Version(1, {std::string("\0\1\2\xff", 4), "abc"}));
         s.Versions.push_back(Version(2, {"abc", std::string(255, 'z')}));
         // A version without lines has a table with no addresses and therefore no closing checksum
         // byte, the special case that TableSize in the deletion engine also makes.
         s.Versions.push_back(Version(3, {}));
         return s;
       },
       "checking FOO.C ..... - ... OK\n", "checking FOO.C ..... OK\n"},
      {"description and comment filling the buffer",
       [] {
         FixtureSpec s = TwoVersions();
         // 1026 bytes is the longest text accepted. The damage cases write 1027 into the same
         // length fields and expect a refusal, so the limit is tested from both sides.
         s.Description = std::string(1026, 'd');
         s.Versions[1].Comment = std::string(1026, 'c');
         return s;
       },
       "checking FOO.C ..... - .. OK\n", "checking FOO.C ..... OK\n"},
  };
  for (const Case& c : cases) {
    Archive(c.spec());
    Expect({"FOO.C"}, std::string(c.full) + "No errors detected\n", "", 0, c.name);
    Expect({"/q", "FOO.C"}, std::string(c.quick) + "No errors detected\n", "", 0, c.name);
  }
}

// Each kind of record damaged in turn: the stages before it print their
// dots, the reader names the record where it can, then the stage's problem
// line, the numbered message and the summary follow.
TEST_F(CheckTest, CheckDamagedRecords) {
  struct Case {
    const char* name;
    Damage damage;
    const char* out;    // after "checking FOO.C "
    std::string err;
    const char* quick;  // output with /q when it differs; "" passes there
  };
  const Case cases[] = {
      // Stage 1: header, description, file size.
      {"file header byte", [](std::string* b, const FixtureArchive&) { Flip(b, 60); },
       "Header is corrupt\n File/Header problem:\n", kCorrupt, nullptr},
      {"signature byte", [](std::string* b, const FixtureArchive&) { Flip(b, 5); },
       " File/Header problem:\n", kForeign, nullptr},
      {"description byte", [](std::string* b, const FixtureArchive&) { Flip(b, 150); },
       "Description is corrupt\n File/Header problem:\n", kCorrupt, nullptr},
      {"description checksum",
       [](std::string* b, const FixtureArchive& a) { Flip(b, 148 + a.Hdr.DescLen); },
       "Description is corrupt\n File/Header problem:\n", kCorrupt, nullptr},
      {"description length beyond the buffer",
       [](std::string* b, const FixtureArchive&) {
         // Offset 48 of the file header holds the description length. The value is one more than
         // the limit of 1026, and the text itself stays as it was.
         FixturePut16(b, 48, 1027);
         // Without a repaired checksum the reader would print "Header is corrupt" and the length
         // would never be judged.
         FixtureFixFileHdr(b);
       },
       " File/Header problem:\n", kCorrupt, nullptr},
      {"recorded size one byte more",
       [](std::string* b, const FixtureArchive& a) {
         // Only the recorded size changes, the file keeps its length, so the two disagree by a
         // single byte.
         FixturePut32(b, 28, a.Hdr.lFileSize + 1);
         FixtureFixFileHdr(b);
       },
       " File/Header problem:\n", kSize, nullptr},
      {"one byte appended", [](std::string* b, const FixtureArchive&) { b->push_back('\0'); },
       " File/Header problem:\n", kSize, nullptr},
      {"cut inside the line area", [](std::string* b, const FixtureArchive&) { b->resize(b->size() - 5); },
       " File/Header problem:\n", kSize, nullptr},
      {"cut inside the description", [](std::string* b, const FixtureArchive&) { b->resize(152); },
       " File/Header problem:\n", kReadError, nullptr},
      {"cut inside the header", [](std::string* b, const FixtureArchive&) { b->resize(100); },
       " File/Header problem:\n", kReadError, nullptr},
      // Stage 2: labels.
      {"label byte",
       [](std::string* b, const FixtureArchive& a) { Flip(b, 148 + a.Hdr.DescLen + 1 + 20 + 4); },
       ". Version labels problem:\n", kCorrupt, nullptr},
      // Stage 3: version headers and comments.
      {"version header byte",
       [](std::string* b, const FixtureArchive& a) { Flip(b, a.Versions[1].Offset + 30); },
       ".. Version header problem:\n", kCorrupt, nullptr},
      {"comment byte",
       [](std::string* b, const FixtureArchive& a) { Flip(b, a.Versions[0].Offset + 81); },
       "..Description is corrupt\n Version header problem:\n", kCorrupt, nullptr},
      {"comment length beyond the buffer",
       [](std::string* b, const FixtureArchive& a) {
         FixturePut16(b, a.Versions[0].Offset + 26, 1027);
         // This repair matters more than it seems. A version header with a bad checksum gives
         // exactly the same output and message as this case expects, so without it the case would
         // still pass but would no longer test the length limit.
         FixtureFixRecord(b, a.Versions[0].Offset, VERSION_HDR_SIZE);
       },
       ".. Version header problem:\n", kCorrupt, nullptr},
      // Stage 4: address tables.
      {"address header byte",
       [](std::string* b, const FixtureArchive& a) { Flip(b, a.Tables[0].Offset + 2); },
       "...Address header is corrupt\n Line addresses problem:\n", kCorrupt, nullptr},
      {"line address byte",
       [](std::string* b, const FixtureArchive& a) { Flip(b, a.Tables[1].Offset + 14 + 4); },
       "...Line addresses are corrupt\n Line addresses problem:\n", kCorrupt, nullptr},
      {"closing checksum of a table",
       [](std::string* b, const FixtureArchive& a) { Flip(b, a.Tables[0].Offset + 14 + 9); },
       "...Line addresses are corrupt\n Line addresses problem:\n", kCorrupt, nullptr},
      // Stage 5: line records.
      {"line header byte",
       [](std::string* b, const FixtureArchive& a) { Flip(b, a.Lines[1].Offset + 1); },
       "....Line Header corrupt\n Line data problem:\n", kCorrupt, nullptr},
      {"line data byte",
       [](std::string* b, const FixtureArchive& a) { Flip(b, a.Lines[2].Offset + 9); },
       "....Line is corrupt\n Line data problem:\n", kCorrupt, nullptr},
      {"line data checksum",
       [](std::string* b, const FixtureArchive& a) {
         // A line record is a 7-byte header, Len data bytes and one checksum byte. With a Len of 8
         // the checksum is byte 15 of the record.
         Flip(b, a.Lines[0].Offset + 7 + a.Lines[0].Hdr.Len);
       },
       "....Line is corrupt\n Line data problem:\n", kCorrupt, nullptr},
      {"line length beyond the buffer",
       [](std::string* b, const FixtureArchive& a) {
         // The length field is at byte 4 of the line header, and 511 is one more than the 510 a
         // coded line may have.
         FixturePut16(b, a.Lines[0].Offset + 4, 511);
         FixtureFixRecord(b, a.Lines[0].Offset, LINE_HDR_SIZE);
       },
       ".... Line data problem:\n", kCorrupt, nullptr},
      {"one line record more than stored",
       [](std::string* b, const FixtureArchive& a) {
         // The records present are all sound, but the count makes the reader try one more at the
         // end of the file. That is why a read error is expected here and not a corrupt file.
         FixturePut32(b, 16, a.Hdr.lLineCount + 1);
         FixtureFixFileHdr(b);
       },
       ".... Line data problem:\n", kReadError, nullptr},
      {"one line record less than stored",
       [](std::string* b, const FixtureArchive& a) {
         // The opposite case: every record read is sound, but the walk ends one record before the
         // end of the file, which is reported as corruption and not as a read error.
         FixturePut32(b, 16, a.Hdr.lLineCount - 1);
         FixtureFixFileHdr(b);
       },
       ".... Line data problem:\n", kCorrupt, nullptr},
      {"gap field disagreeing with the layout",
       [](std::string* b, const FixtureArchive& a) {
         // The first four stages do not notice a wrong gap size, as the four dots show. It comes
         // out when the line area is examined.
         FixturePut32(b, 20, a.Hdr.lGapSize + 5);
         FixtureFixFileHdr(b);
       },
       ".... Line data problem:\n", kCorrupt, nullptr},
      {"line area starting past the end",
       [](std::string* b, const FixtureArchive& a) {
         FixturePut32(b, 24, a.Hdr.lFileSize + 1);
         FixtureFixFileHdr(b);
       },
       ".... Line data problem:\n", kReadError, nullptr},
      // Stage 6: what only following the addresses finds.
      {"line address into the middle of a record",
       [](std::string* b, const FixtureArchive& a) {
         // MidRecord is evaluated before SetAddress writes, so it searches bytes that are still
         // undamaged. Version 1 uses the other table and passes, hence the one dot before the
         // failure.
         SetAddress(b, a.Tables[1], 1, MidRecord(*b, a.Lines[2]));
       },
       "..... - .Line Header corrupt\n Consistency problem with revision 2\n", kCorrupt, ""},
      {"line address onto a sound record hidden inside another",
       [](std::string* b, const FixtureArchive& a) {
         // Line data that itself reads as a line record: use count 1, Len 0.
         const FixtureLine& l = a.Lines[2];
         // The first seven bytes add up to 1 + 255 = 256, which is 0 in one byte, so they pass as
         // a header. The eighth is the checksum of no data. The cast is needed because 0xFF does
         // not fit a signed char inside braces.
         const char inner[] = {1, 0, 0, 0, 0, 0, char(0xFF), 0};
         // The replacement has the same length as what it replaces, so no offset moves. The record
         // must have at least eight data bytes, or the inner record would run past its data.
         b->replace(l.Offset + 7, sizeof inner, inner, sizeof inner);
         // The outer record has to stay sound, or the line stage would stop the run first. The
         // checksum is the negated byte sum: data adding up to 300 leaves 44 modulo 256 and needs
         // a checksum of 212.
         uint8_t sum = 0;
         for (uint32_t i = 0; i < l.Hdr.Len; i++) sum -= uint8_t((*b)[l.Offset + 7 + i]);
         (*b)[l.Offset + 7 + l.Hdr.Len] = char(sum);
         // The target reads as a perfect record, so the reader prints no complaint of its own. The
         // address can be refused only because no record of the line area starts there.
         SetAddress(b, a.Tables[0], 0, l.Offset + 7);
       },
       "..... -  Consistency problem with revision 1\n", kCorrupt, ""},
      {"line address past the end of the file",
       [](std::string* b, const FixtureArchive& a) {
         SetAddress(b, a.Tables[1], 2, a.Hdr.lFileSize + 10);
       },
       "..... - . Consistency problem with revision 2\n", kReadError, ""},
      {"line address into the address tables",
       [](std::string* b, const FixtureArchive& a) {
         // This address lies inside the file but in front of the line area, so it is expected to
         // be corrupt, while the address past the end in the case before gives a read error.
         SetAddress(b, a.Tables[1], 0, a.Tables[0].Offset);
       },
       "..... - . Consistency problem with revision 2\n", kCorrupt, ""},
      {"table offset past the end of the file",
       [](std::string* b, const FixtureArchive& a) {
         SetTable(b, a.Versions[1], a.Hdr.lFileSize + 100);
       },
       "..... - . Consistency problem with revision 2\n", kReadError, ""},
      {"table offset 0",
       [](std::string* b, const FixtureArchive& a) { SetTable(b, a.Versions[0], 0); },
       "..... - Address header is corrupt\n Consistency problem with revision 1\n", kCorrupt, ""},
      {"table offset into the middle of a table",
       [](std::string* b, const FixtureArchive& a) {
         SetTable(b, a.Versions[1], a.Tables[1].Offset + 3);
       },
       "..... - .Address header is corrupt\n Consistency problem with revision 2\n", kCorrupt,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The archive is written afresh for every case, so damage does not add up from one case to the
    // next.
    Archive(TwoVersions(), c.damage);
    Expect({"FOO.C"}, std::string("checking FOO.C ") + c.out + "1 error detected\n", c.err, 1,
           c.name);
    // The pointer is tested first because nullptr is a valid entry, meaning that /q prints the
    // same as the full check.
    if (c.quick && *c.quick == '\0') {
      // These faults leave every record sound by itself. The quick check skips the pass that
      // follows the addresses, so it reports OK and exits with 0 on the same file that the full
      // check refuses.
      Expect({"/q", "FOO.C"}, "checking FOO.C ..... OK\nNo errors detected\n", "", 0, c.name);
    } else {
      const char* quick = c.quick ? c.quick : c.out;
      Expect({"/q", "FOO.C"}, std::string("checking FOO.C ") + quick + "1 error detected\n",
             c.err, 1, c.name);
    }
  }
}

// Files that are not version control files at all.
TEST_F(CheckTest, CheckNotAnArchive) {
  struct Case {
    const char* name;
    bool exists;
    // The contents are a std::string because some of them hold zero bytes. The short one is built
    // with its length, 5 + 1 + 5 = 11, since a plain literal would end after the signature.
    std::string bytes;
    const char* out;
    std::string err;
  };
  const Case cases[] = {
      {"missing", false, "", "checking FOO.C \n",
       std::string("0800: Cannot open Vorland file ") + kPath + "\n"},
      {"empty", true, "", "checking FOO.C  File/Header problem:\n", kReadError},
      {"foreign", true,
       "#include <stdio.h>\r\nint main(void) { return 0; }\r\n"
       "/* long enough to fill a whole header of one hundred and forty-eight bytes"
       " and more, so that only the signature tells */\r\n",
       "checking FOO.C  File/Header problem:\n", kForeign},
      {"shorter than a header", true, std::string("VLVCS\0short", 11),
       "checking FOO.C  File/Header problem:\n", kReadError},
      {"signature with a non-zero sixth byte", true, "VLVCSX" + std::string(200, '\0'),
       "checking FOO.C  File/Header problem:\n", kForeign},
  };
  for (const Case& c : cases) {
    // A new directory for every case keeps an earlier file from being found, above all by the
    // missing case, which does not even have a VLVCS directory. Run and Expect work in the
    // fixture's directory and cannot be used here.
    TempDir fresh;
    RunOptions o;
    o.cwd = fresh.path();
    o.unsetEnv = {"VLUSERNAME"};
    if (c.exists) {
      std::filesystem::create_directories(fresh.file("VLVCS"));
      WriteFileBytes(fresh.file("VLVCS/FOO.C_V"), c.bytes);
    }
    RunResult r = RunProgram(VLCHECK_PATH, {"FOO.C"}, o);
    EXPECT_EQ(r.out, std::string(c.out) + "1 error detected\n") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.exitCode, 1) << c.name;
  }
}

// Several files in one run: one line per file, then the summary counting
// the damaged ones.
TEST_F(CheckTest, CheckSummaryOverSeveralFiles) {
  Archive(TwoVersions(), nullptr, "A.C");
  Archive(TwoVersions(), nullptr, "B.C");
  Archive(TwoVersions(), nullptr, "C.C");
  Expect({"A.C", "B.C", "C.C"},
         "checking A.C ..... - .. OK\nchecking B.C ..... - .. OK\n"
         "checking C.C ..... - .. OK\nNo errors detected\n",
         "", 0, "all sound");

  // The record's data starts at byte 7, so byte 8 is the second data byte. The header stays sound
  // and the fault is reported as a damaged line.
  Archive(TwoVersions(), [](std::string* b, const FixtureArchive& a) { Flip(b, a.Lines[1].Offset + 8); },
          "B.C");
  Expect({"A.C", "B.C", "C.C"},
         "checking A.C ..... - .. OK\nchecking B.C ....Line is corrupt\n Line data problem:\n"
         "checking C.C ..... - .. OK\n1 error detected\n",
         "0803: VLVCS\\B.C_V is corrupt\n", 1, "one damaged");

  // A file that cannot be opened counts as an error like a damaged one, which makes two and brings
  // in the plural. The run still goes on to C.C after both.
  Expect({"/q", "A.C", "B.C", "NEW.C", "C.C"},
         "checking A.C ..... OK\nchecking B.C ....Line is corrupt\n Line data problem:\n"
         "checking NEW.C \nchecking C.C ..... OK\n2 errors detected\n",
         "0803: VLVCS\\B.C_V is corrupt\n0800: Cannot open Vorland file VLVCS\\NEW.C_V\n", 1,
         "two damaged");
}

// With no file named, the names come from the list VLVCS.LST kept under
// version control; the list's own archive is checked first. Without a list
// nothing is examined and no summary is printed.
TEST_F(CheckTest, CheckDefaultList) {
  // Since no file was examined, standard output stays empty, but the exit code still tells of the
  // failure.
  Expect({}, "", "0800: Cannot open Vorland file VLVCS\\VLVCS.LSV\n", 1, "no list");

  FixtureSpec list;
  list.SourceName = "VLVCS.LST";
  // The expected output names plain NEW.C, so the text from the # on and the blanks before it are
  // not part of the name.
  list.Versions.push_back(Version(1, {"A.C\r\n", "NEW.C  # not stored yet\r\n"}));
  Archive(list, nullptr, "VLVCS.LST");
  Archive(TwoVersions(), nullptr, "A.C");
  Expect({"/q"},
         "checking VLVCS.LST ..... OK\nchecking A.C ..... OK\nchecking NEW.C \n"
         "1 error detected\n",
         "0800: Cannot open Vorland file VLVCS\\NEW.C_V\n", 1, "from the list");
}

// The common switches reach the checker's file names: /d names the
// directory, /t keeps the source's extension.
TEST_F(CheckTest, CheckDirectoryAndNames) {
  std::filesystem::create_directories(dir_.file("ARCH"));
  ASSERT_EQ(FixtureWrite(dir_.file("ARCH") + "/FOO.C", TwoVersions()), 0);
  Expect({"/q", "/dARCH", "/t", "FOO.C"}, "checking FOO.C ..... OK\nNo errors detected\n", "", 0,
         "/d and /t");
  // The switch letter works in upper case too. Without /t the program looks for FOO.C_V, and the
  // directory holds the archive under the name FOO.C.
  Expect({"/Q", "/dARCH", "FOO.C"}, "checking FOO.C \n1 error detected\n",
         "0800: Cannot open Vorland file ARCH\\FOO.C_V\n", 1, "/d without /t");
  // An invalid switch ends the run before any file is looked at, with exit code 2 where file
  // errors give 1.
  Expect({"/x", "FOO.C"}, "", "0102: Switch 'x' invalid\n", 2, "unknown switch");
}

// A slash ends the directory part of a file argument as a backslash does,
// with wild cards or without: each name keeps its directory, and so does its
// archive's path. A damaged archive of the same name in VLVCS itself must
// never be the one checked.
TEST_F(CheckTest, CheckNamesWithSlashes) {
  std::filesystem::create_directories(dir_.file("VLVCS/SRC"));
  std::filesystem::create_directories(dir_.file("SRC"));
  for (const char* name : {"A.C", "B.C"}) {
    WriteFileBytes(dir_.file("SRC/") + name, "int a;\r\n");
    ASSERT_EQ(FixtureWrite(dir_.file("VLVCS/SRC/") + name + "_V", TwoVersions()), 0);
  }
  Archive(TwoVersions(), [](std::string* b, const FixtureArchive& a) { Flip(b, a.Lines[1].Offset + 8); },
          "A.C");
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* err;
    int exitCode;
  };
  // In the expected output the directory part stays as it was typed, with its case and its mixture
  // of slashes, while a.c appears as A.C. The last case fails on purpose: with /t the program
  // looks for B.C, but the archive is stored as B.C_V.
  const Case cases[] = {
      {{"/q", "SRC/A.C"}, "checking SRC/A.C ..... OK\nNo errors detected\n", "", 0},
      {{"/q", "src/a.c"}, "checking src/A.C ..... OK\nNo errors detected\n", "", 0},
      {{"/q", "SRC/*.C"},
       "checking SRC/A.C ..... OK\nchecking SRC/B.C ..... OK\nNo errors detected\n", "", 0},
      {{"/q", "./SRC\\*.C"},
       "checking ./SRC\\A.C ..... OK\nchecking ./SRC\\B.C ..... OK\nNo errors detected\n", "",
       0},
      {{"SRC/A.C"}, "checking SRC/A.C ..... - .. OK\nNo errors detected\n", "", 0},
      {{"/q", "SRC/NEW.C"}, "checking SRC/NEW.C \n1 error detected\n",
       "0800: Cannot open Vorland file VLVCS\\SRC/NEW.C_V\n", 1},
      {{"/q", "/t", "/dVLVCS/SRC", "B.C"}, "checking B.C \n1 error detected\n",
       "0800: Cannot open Vorland file VLVCS/SRC\\B.C\n", 1},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    Expect(c.args, c.out, c.err, c.exitCode, what);
  }
}

// A drive's root has no parent: names that climb above drive C's root find
// nothing, although an archive lies right beside the drive's directory.
TEST_F(CheckTest, CheckNothingAboveTheDrivesRoot) {
  std::filesystem::create_directories(dir_.file("c/SUB"));
  std::filesystem::create_directories(dir_.file("c/VLVCS"));
  ASSERT_EQ(FixtureWrite(dir_.file("c/VLVCS/FOO.C_V"), TwoVersions()), 0);
  // Both archives are sound, so either wrong treatment of ".." shows up. Climbing out of the drive
  // would find this one, stopping at the root would find the one inside, and each would print OK
  // where the first three cases expect message 0800.
  Archive(TwoVersions());  // beside drive C: the temporary directory's VLVCS
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* err;
    int exitCode;
  };
  const Case cases[] = {
      {{"/q", "/d..\\VLVCS", "FOO.C"}, "checking FOO.C \n1 error detected\n",
       "0800: Cannot open Vorland file ..\\VLVCS\\FOO.C_V\n", 1},
      {{"/q", "C:\\..\\VLVCS\\FOO.C"}, "checking C:\\..\\VLVCS\\FOO.C \n1 error detected\n",
       "0800: Cannot open Vorland file C:\\..\\VLVCS\\FOO.C_V\n", 1},
      {{"/q", "/d\\SUB\\..\\..\\VLVCS", "FOO.C"}, "checking FOO.C \n1 error detected\n",
       "0800: Cannot open Vorland file \\SUB\\..\\..\\VLVCS\\FOO.C_V\n", 1},
      // Inside the drive ".." is fine.
      {{"/q", "/dSUB\\..\\VLVCS", "FOO.C"}, "checking FOO.C ..... OK\nNo errors detected\n", "",
       0},
      {{"/q", "C:\\SUB\\..\\VLVCS\\FOO.C"},
       "checking C:\\SUB\\..\\VLVCS\\FOO.C ..... OK\nNo errors detected\n", "", 0},
  };
  for (const Case& c : cases) {
    RunOptions o;
    // The run starts in the drive's root, so a single ".." in a relative directory is already one
    // step too far.
    o.cwd = dir_.file("c");
    // This variable maps drive C to the test's own directory, which makes that directory the root
    // that absolute names and names with a drive letter start from.
    o.env = {{"VLDRIVE_C", dir_.file("c")}};
    o.unsetEnv = {"VLUSERNAME"};
    RunResult r = RunProgram(VLCHECK_PATH, c.args, o);
    // The second argument is the one that tells the cases apart, so every case needs at least two.
    std::string what = c.args[1];
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.exitCode, c.exitCode) << what;
  }
}

}  // namespace
