// The fixture builder's description format and the vlfixture program.
#include "lib/store/tests/store_support.h"

// FixtureParse returns an empty string on success and otherwise a message with the line number. A
// "text" line gets "\r\n" added, while "line" takes its ending from the escapes written in it;
// blanks before a directive are skipped.
TEST(StoreFixture, ParsesTheDescriptionFormat) {
  FixtureSpec s;
  ASSERT_EQ(FixtureParse("# sample\n"
                         "source BAR.PAS\n"
                         "format 3\n"
                         "flags 2\n"
                         "description one\\r\\n\n"
                         "label REL1 2\n"
                         "gap 5 0xEE\n"
                         "lines reversed\n"
                         "tables shuffled\n"
                         "seed 9\n"
                         "version 1\n"
                         "  text begin\n"
                         "  line end\\n\n"
                         "version 2\n"
                         "parent 1\n"
                         "branch b\n"
                         "date 100\n"
                         "stamp 7\n"
                         "comment why\n"
                         "lock ME\n"
                         "owntable\n"
                         "same 1\n",
                         &s),
            "");
  EXPECT_EQ(s.SourceName, "BAR.PAS");
  EXPECT_EQ(s.FormatVersion, 3);
  EXPECT_EQ(s.ExtraFlags, 2);
  EXPECT_EQ(s.Description, "one\r\n");
  ASSERT_EQ(s.Labels.size(), 1u);
  EXPECT_EQ(s.Labels[0].Label, "REL1");
  EXPECT_EQ(s.GapSize, 5u);
  EXPECT_EQ(s.GapByte, 0xEE);
  EXPECT_EQ(s.LineOrder, FixtureOrder::Reversed);
  EXPECT_EQ(s.TableOrder, FixtureOrder::Shuffled);
  ASSERT_EQ(s.Versions.size(), 2u);
  EXPECT_EQ(s.Versions[0].Lines, (std::vector<std::string>{"begin\r\n", "end\n"}));
  // "same 1" copies the lines of the earlier version into this one, which is what lets the two
  // share a table later.
  EXPECT_EQ(s.Versions[1].Lines, s.Versions[0].Lines);
  EXPECT_EQ(s.Versions[1].LockedBy, "ME");
  EXPECT_TRUE(s.Versions[1].OwnTable);
  // The same spec is parsed into again, and Versions[0] must be the new version, so a parse starts
  // afresh. The reserved lists fill the reserved fields in file order and may stop early: of the
  // ten version bytes, eight go to Reserved12, the ninth to Reserved25 and the tenth to the start
  // of Reserved45.
  ASSERT_EQ(FixtureParse("hdrreserved 01 02 03 04\nversion 1\nreserved 0a 0b 0c 0d 0e 0f 10 11 12 13\n"
                         "addrreserved ff 00 00 00 00 00 00 00 ee\n",
                         &s),
            "");
  EXPECT_EQ(s.Reserved9, 1);
  EXPECT_EQ(s.Reserved12[1], 3);
  EXPECT_EQ(s.Reserved32[0], 4);
  EXPECT_EQ(s.Versions[0].Reserved12[7], 0x11);
  EXPECT_EQ(s.Versions[0].Reserved25, 0x12);
  EXPECT_EQ(s.Versions[0].Reserved45[0], 0x13);
  EXPECT_EQ(s.Versions[0].AddrReserved0[0], 0xff);
  EXPECT_EQ(s.Versions[0].AddrReserved12, 0xee);
  // A version can only repeat one already described, so the order of the versions in the text
  // matters.
  EXPECT_EQ(FixtureParse("version 1\nsame 4\n", &s), "line 2: same names no earlier version");
  EXPECT_EQ(FixtureParse("text x\n", &s),
            "line 1: unknown directive, or a version directive before any version");
}

TEST(StoreFixture, LayoutSwitchesKeepTheFileSound) {
  TempDir dir;
  FixtureSpec s = SampleSpec();
  s.GapSize = 17;
  s.LineOrder = FixtureOrder::Reversed;
  s.TableOrder = FixtureOrder::Reversed;
  // The path is in DOS form for the store functions; dir.file further down names the same file for
  // the host's byte access.
  std::string path = dir.path() + "\\X.C_V";
  ASSERT_EQ(FixtureWrite(path, s), 0);
  EXPECT_EQ(FixtureVerify(path), std::vector<std::string>{});
  FixtureArchive a;
  ASSERT_EQ(FixtureLoad(path, &a), 0);
  EXPECT_EQ(a.Hdr.lGapSize, 17u);
  // The gap lies between the last address table and the first line record.
  EXPECT_EQ(a.TablesEnd + 17, a.Hdr.lLinesStart);
  ASSERT_EQ(a.Tables.size(), 2u);  // versions 1 and 2 share one
  EXPECT_EQ(a.Tables[0].Hdr.UseCount, 1);  // version 3's table comes first
  EXPECT_EQ(a.Tables[1].Hdr.UseCount, 2);
  // Sharing shows in the headers: both versions hold the address of the same table.
  EXPECT_EQ(a.Versions[0].Hdr.lAddrHdr, a.Versions[1].Hdr.lAddrHdr);
  // "int x;" is used twice by each of versions 1 and 2.
  EXPECT_EQ(a.Lines.back().Hdr.lUseCount, 4u);
  std::vector<std::string> lines;
  ASSERT_TRUE(FixtureStoredLines(a, 3, &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"/* $Revision: $ */\r\n", "int y;\r\n"}));

  // Reserved bytes reach the file where they belong.
  s.Reserved32[15] = 0x5A;
  s.Versions[2].Reserved45[16] = 0x6B;
  s.Versions[2].AddrReserved12 = 0x7C;
  ASSERT_EQ(FixtureWrite(path, s), 0);
  ASSERT_EQ(FixtureLoad(path, &a), 0);
  EXPECT_EQ(a.Hdr.Reserved32[15], 0x5A);
  EXPECT_EQ(a.Versions[2].Hdr.Reserved45[16], 0x6B);
  // Tables[0] belongs to version 3 because the tables are written in reverse.
  EXPECT_EQ(a.Tables[0].Hdr.Reserved12, 0x7C);

  // Every broken invariant is named.
  std::string f = ReadFileBytes(dir.file("X.C_V"));
  // Bytes after the end that the header records must give one finding, not a string of follow-up
  // errors.
  WriteFileBytes(dir.file("X.C_V"), f + "extra");
  EXPECT_EQ(FixtureVerify(path).size(), 1u);
}

#ifdef VLFIXTURE
// Built only where the build defines VLFIXTURE as the program to run. The output directory is not
// made here, so the program has to create it.
TEST(StoreFixture, VlfixtureBuildsAndVerifies) {
  TempDir dir;
  WriteFileBytes(dir.file("d.txt"),
                 "source FOO.C\nversion 1\ntext int main() {\ntext }\nversion 2\nsame 1\n");
  RunOptions opt;
  opt.cwd = dir.path();
  RunResult r = RunProgram(VLFIXTURE, {"d.txt", "VLVCS\\FOO.C_V"}, opt);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A sound file gives exit code 0 and no output, so anything printed counts as a finding.
  r = RunProgram(VLFIXTURE, {"-verify", "VLVCS\\FOO.C_V"}, opt);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  FixtureArchive a;
  ASSERT_EQ(FixtureLoad(dir.file("VLVCS/FOO.C_V"), &a), 0);
  EXPECT_EQ(a.Versions.size(), 2u);
  // Version 2 repeats the lines of version 1, so one table serves both.
  EXPECT_EQ(a.Tables.size(), 1u);
  WriteFileBytes(dir.file("bad.txt"), "bogus\n");
  // A bad description ends with exit code 1 and a message naming the program, the input file and
  // the line.
  r = RunProgram(VLFIXTURE, {"bad.txt", "X"}, opt);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vlfixture: bad.txt: line 1: unknown directive, or a version directive before any version\n");
}
#endif
