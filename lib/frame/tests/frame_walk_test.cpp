// End-to-end tests of the framework: the test driver runs in a temporary
// directory with real VLVCS.CFG, list and source files, and its standard
// output, standard error and exit code are compared exactly.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "frame_support.h"

namespace {

// A version slot that no switch has filled. It stands above the case tables because they use it
// while they are being built, and objects in one file are initialised from top to bottom.
const std::string kEmpty = "flags=0 revision=0 label= branch=";

struct WalkCase {
  const char* name;
  // A path ending in '/' makes an empty directory, and its bytes are then ignored.
  std::map<std::string, std::string> files;  // relative path -> bytes
  std::vector<std::string> args;             // driver options, "--", tool arguments
  std::string out;
  std::string err;
  // 0 for a clean run or the usage text, 1 when errors were reported but the run went on to its
  // end, 2 when an error ended it at once, as an invalid switch does.
  int exitCode;
  // Last and with a default, so that a row names it only when it needs VLUSERNAME; null makes
  // RunDriver remove the variable, whatever the environment of the test holds.
  const char* user = nullptr;
};

// Keeps failure messages to the case name instead of a dump of the structure.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class FrameWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FrameWalk, Run) {
  const WalkCase& c = GetParam();
  // A fresh directory for each case, so no configuration or list file of one case can reach
  // another.
  TempDir dir;
  for (const auto& f : c.files) {
    // The slash is cut off before Mkdir; the empty-path test comes first because back() may not be
    // called on an empty string.
    if (!f.first.empty() && f.first.back() == '/') {
      dir.Mkdir(f.first.substr(0, f.first.size() - 1));
    } else {
      dir.Write(f.first, f.second);
    }
  }
  RunResult r = RunDriver(dir.path(), c.args, c.user);
  // Output is compared whole and not searched, so an extra line, a missing one or a change of
  // order fails the case.
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.exitCode, c.exitCode);
}

// The driver closes a completed walk with "end", so a run that stops early is recognised by the
// missing line.
std::string Files(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += "file " + n + "\n";
  return s + "end\n";
}

// Output of a run with no user name and no switch that changes the state. Like kEmpty it has to be
// defined before the tables that add to it.
const std::string kDefault = "user=\n" + StateLines();

// Configuration switches act before those of the command line, so /r3 from the file takes the
// first slot and /r5 the second, while for /d the later one wins. /i anywhere on the command line
// drops the file. Letters can be grouped until one takes a value: "/ctsr7" gives c, t and s, then
// revision 7, and "/vREL1t" is a label, not /t. The flags are 1 for a revision, 2 for a label and
// 4 for a branch. One version more than -n allows gives error 0110. /? ends the run before the
// invalid /X is reached.
const WalkCase kSwitchCases[] = {
    {"ConfigThenCommandLineLaterWins",
     {{"VLVCS.CFG", "/d\\NET\\VC\n"}},
     {"--", "/dC:\\VC", "FILE.C"},
     "user=\n" + StateLines("C:\\VC") + Files({"FILE.C"}), "", 0},
    {"ConfigOnly",
     {{"VLVCS.CFG", "/d\\NET\\VC\n"}},
     {"--", "FILE.C"},
     "user=\n" + StateLines("\\NET\\VC") + Files({"FILE.C"}), "", 0},
    {"ConfigSwitchesComeFirst",
     {{"VLVCS.CFG", "VLDIFF /c\n/r3\n"}},
     {"-l", "0", "--", "/s", "/r5"},
     "user=\nswitch c\nswitch s\n" +
         StateLines("VLVCS", "", 0, 0, "flags=1 revision=3 label= branch=",
                    "flags=1 revision=5 label= branch=") +
         Files({}),
     "", 0},
    {"SlashIIgnoresConfig",
     {{"VLVCS.CFG", "/t /dX\n/c\n"}},
     {"--", "F.C", "/i"},
     "user=\n" + StateLines() + Files({"F.C"}), "", 0},
    {"UpperSlashIIgnoresConfig",
     {{"VLVCS.CFG", "/t /dX\n/c\n"}},
     {"-l", "0", "--", "/I"},
     "user=\n" + StateLines() + Files({}), "", 0},
    {"SlashIInsideGroup",
     {{"VLVCS.CFG", "/t\n"}},
     {"-l", "0", "--", "/ci"},
     "user=\nswitch c\n" + StateLines() + Files({}), "", 0},
    {"SlashIInConfigHasNoEffect",
     {{"VLVCS.CFG", "/i /t\n"}},
     {"-l", "0", "--"},
     "user=\n" + StateLines("VLVCS", "", 0, 1) + Files({}), "", 0},
    {"SwitchAfterSlashI",
     {{"VLVCS.CFG", "/t\n"}},
     {"-l", "0", "--", "/i", "/s"},
     "user=\nswitch s\n" + StateLines() + Files({}), "", 0},
    {"GroupOfPlainSwitches", {}, {"-l", "0", "--", "/cs"},
     "user=\nswitch c\nswitch s\n" + StateLines() + Files({}), "", 0},
    {"GroupInUpperCase", {}, {"-l", "0", "--", "-CS"},
     "user=\nswitch c\nswitch s\n" + StateLines() + Files({}), "", 0},
    {"LoneDashAndSlashIgnored", {}, {"-l", "0", "--", "-", "/", "F.C"},
     kDefault + Files({"F.C"}), "", 0},
    {"ValueRestOfArgument", {}, {"-l", "0", "--", "/vREL1t", "/bMAIN"},
     "user=\n" + StateLines("VLVCS", "", 0, 0, "flags=2 revision=0 label=REL1t branch=",
                            "flags=4 revision=0 label= branch=MAIN") + Files({}),
     "", 0},
    {"GroupThenValue", {}, {"-l", "0", "--", "/ctsr7"},
     "user=\nswitch c\nswitch s\n" +
         StateLines("VLVCS", "", 0, 1, "flags=1 revision=7 label= branch=", kEmpty) + Files({}),
     "", 0},
    {"EmptyBranchFillsSlot", {}, {"-l", "0", "--", "/b"},
     "user=\n" + StateLines("VLVCS", "", 0, 0, "flags=4 revision=0 label= branch=", kEmpty) +
         Files({}),
     "", 0},
    {"LongValuesCut", {}, {"-l", "0", "--", "/vABCDEFGHIJKLMNOPQRS", "/d" + std::string(100, 'D')},
     "user=\n" + StateLines(std::string(96, 'D'), "", 0, 0,
                            "flags=2 revision=0 label=ABCDEFGHIJKLMNOP branch=", kEmpty) +
         Files({}),
     "", 0},
    {"RevisionReading", {}, {"-l", "0", "--", "/r-1", "/rabc"},
     "user=\n" + StateLines("VLVCS", "", 0, 0, "flags=1 revision=65535 label= branch=",
                            "flags=1 revision=0 label= branch=") + Files({}),
     "", 0},
    {"ThirdVersionIsTooMany", {}, {"--", "/r3", "/r5", "/vX"},
     "user=\n", "0110: Too many versions have been specified\n", 2},
    {"LabelEditorOneSlot", {},
     {"-T", "VLLABEL", "-S", "Label editing functions", "-s", "?a;b;c;d;fir;tv;x", "-l", "2",
      "-n", "1", "--", "/vREL1", "/bMAIN"},
     "user=\n", "0110: Too many versions have been specified\n", 2},
    {"NoSlotsRejectsVersion", {}, {"-n", "0", "--", "/r1"},
     "user=\n", "0110: Too many versions have been specified\n", 2},
    {"UnknownLetterAsTyped", {}, {"--", "/X"}, "user=\n", "0102: Switch 'X' invalid\n", 2},
    {"UnknownLetterInGroup", {}, {"--", "/cXs"}, "user=\nswitch c\n",
     "0102: Switch 'X' invalid\n", 2},
    {"UnknownLetterInConfig", {{"VLVCS.CFG", "/q\n"}}, {"--", "/c"}, "user=\n",
     "0102: Switch 'q' invalid\n", 2},
    {"CheckerTakesItsConfigLine", {{"VLVCS.CFG", "VLCHECK /q\n/t\n"}},
     {"-T", "VLCHECK", "-S", "Vorland integrity checker", "-s", "?d;itq", "-l", "0", "-n",
      "1", "--"},
     "user=\nswitch q\n" + StateLines("VLVCS", "", 0, 1) + Files({}), "", 0},
    {"CommonLetterMissingFromSpec", {}, {"-s", "?d;it", "--", "/vX"}, "user=\n",
     "0102: Switch 'v' invalid\n", 2},
    {"NextArgumentValue", {}, {"-s", "?o:t", "-l", "0", "--", "/o", "VAL", "F.C", "/t"},
     "user=\nswitch o=VAL\n" + StateLines("VLVCS", "", 0, 1) + Files({"F.C"}), "", 0},
    {"NextArgumentValueMissing", {}, {"-s", "?o:", "--", "/O"}, "user=\n",
     "0102: Switch 'O' invalid\n", 2},
    {"SwitchesActBeforeFiles", {}, {"--", "F.C", "/t", "G.C"},
     "user=\n" + StateLines("VLVCS", "", 0, 1) + Files({"F.C", "G.C"}), "", 0},
    {"UserNameFromEnvironmentCut", {}, {"-l", "0", "--"},
     "user=ABCDEFGHIJKLMNOP\n" + StateLines("VLVCS", "ABCDEFGHIJKLMNOP") + Files({}), "", 0,
     "ABCDEFGHIJKLMNOPQRS"},
    {"UserNameSwitch", {}, {"-l", "0", "-s", "n;", "--", "/nBOB"},
     "user=ANNA\n" + StateLines("VLVCS", "BOB", 1) + Files({}), "", 0, "ANNA"},
    {"UsageWithHelpLines", {},
     {"-H", "/c  compare", "-H", "", "-H", "last line", "--", "FILE.C", "/?", "/X"},
     "user=\n",
     "\nVorland: VLDIFF - Find version differences, Ver 1.1\n\n"
     "Usage: VLDIFF [switches] files...\nAvailable switches:\n\n/c  compare\n\nlast line\n",
     0},
    {"UsageWithoutHelpLines", {},
     {"-T", "VLCHECK", "-S", "Vorland integrity checker", "--", "/?"}, "user=\n",
     "\nVorland: VLCHECK - Vorland integrity checker, Ver 1.1\n\nUsage: VLCHECK files...\n", 0},
    {"UsageFromConfig", {{"VLVCS.CFG", "/?\n"}}, {"--"}, "user=\n",
     "\nVorland: VLDIFF - Find version differences, Ver 1.1\n\nUsage: VLDIFF files...\n", 0},
};
INSTANTIATE_TEST_SUITE_P(Switches, FrameWalk, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           // The name becomes part of the test name, so it may hold only letters,
                           // digits and underscores and must be unique in its table.
                           return std::string(info.param.name);
                         });

// D.C is a directory and .hid.c a hidden file; neither is expected among the matches of "*.C". The
// upper and lower case names show that matching ignores case while the delivered name keeps the
// case found on disk.
const std::map<std::string, std::string> kSources = {
    {"B.C", ""}, {"A.C", ""}, {"C.C", ""}, {"x.h", ""}, {".hid.c", ""}, {"D.C/", ""},
    {"SRC/Z.C", ""}, {"SRC/y.c", ""}};

const WalkCase kWildCases[] = {
    {"SortedMatches", kSources, {"-l", "0", "--", "*.C"}, kDefault + Files({"A.C", "B.C", "C.C"}),
     "", 0},
    {"PatternWithoutRegardToCase", kSources, {"-l", "0", "--", "*.c"},
     kDefault + Files({"A.C", "B.C", "C.C"}), "", 0},
    {"DirectoryPrefixKept", kSources, {"-l", "0", "--", "src\\*.*"},
     kDefault + Files({"src\\Z.C", "src\\y.c"}), "", 0},
    // A slash ends the directory part as a backslash does.
    {"SlashEndsDirectoryPart", kSources,
     {"-l", "0", "--", "src/*.*", "SRC/z.c", "./SRC\\Y.C", "SRC/NEW.C"},
     kDefault + Files({"src/Z.C", "src/y.c", "SRC/Z.C", "./SRC\\y.c", "SRC/NEW.C"}), "", 0},
    {"NameAsTheDirectoryHoldsIt", kSources, {"-l", "0", "--", "a.c", "X.H"},
     kDefault + Files({"A.C", "x.h"}), "", 0},
    {"NonMatchingNameUnchanged", kSources, {"-l", "0", "--", "NEW.C", "*.Q", "d.c"},
     kDefault + Files({"NEW.C", "*.Q", "d.c"}), "", 0},
    {"ArgumentsInOrder", kSources, {"-l", "0", "--", "x.h", "*.C", "/t", "A.C"},
     "user=\n" + StateLines("VLVCS", "", 0, 1) + Files({"x.h", "A.C", "B.C", "C.C", "A.C"}), "",
     0},
};
INSTANTIATE_TEST_SUITE_P(WildCards, FrameWalk, ::testing::ValuesIn(kWildCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           return std::string(info.param.name);
                         });

// A list delivers its own name first and then its entries, leaving out any entry that names the
// list itself, in any case and with or without a caret. Blanks, tabs, line ends and form feeds
// separate names, '#' ends a name and hides the rest of its line, and a name is cut to 96
// characters. VLVCS.LST is read only when no file is given. Mode 0 then delivers nothing, and mode
// 4 only the list's name, without needing the file. In "/o VAL" the value belongs to the switch
// and must not be walked as a file.
const WalkCase kListCases[] = {
    {"DefaultListMissing", {}, {"--"}, kDefault + Files({}),
     "0106: Cannot open list file VLVCS.LST\n", 1},
    {"DefaultListWithCommentAndCaret",
     {{"VLVCS.LST", "A.C B.C # comment C.X\n^C.H\n"}},
     {"--"}, kDefault + Files({"VLVCS.LST", "A.C", "B.C", "C.H ^"}), "", 0},
    {"ListNamesItself",
     {{"VLVCS.LST", "vlvcs.lst A.C\nVLVCS.LST ^VlVcS.lSt\n"}},
     {"--"}, kDefault + Files({"VLVCS.LST", "A.C"}), "", 0},
    {"LastNameWithoutLineEnd",
     {{"VLVCS.LST", "A.C\r\n\tB.C\fC.C\rD.C"}},
     {"--"}, kDefault + Files({"VLVCS.LST", "A.C", "B.C", "C.C", "D.C"}), "", 0},
    {"HashEndsName",
     {{"VLVCS.LST", "A.C#B.C\nC.C\n"}},
     {"--"}, kDefault + Files({"VLVCS.LST", "A.C", "C.C"}), "", 0},
    {"LongNameCut",
     {{"VLVCS.LST", std::string(120, 'N') + " A.C\n"}},
     {"--"}, kDefault + Files({"VLVCS.LST", std::string(96, 'N'), "A.C"}), "", 0},
    {"AtListAmongArguments",
     {{"L1", "P.C Q.C\n"}, {"B.C", ""}},
     {"-l", "0", "--", "X.C", "@L1", "b.c"},
     kDefault + Files({"X.C", "L1", "P.C", "Q.C", "B.C"}), "", 0},
    {"AtListInDirectory",
     {{"SUB/L.LST", "P.C\n"}},
     {"-l", "0", "--", "@SUB\\L.LST"},
     kDefault + Files({"SUB\\L.LST", "P.C"}), "", 0},
    {"UnreadableListStopsTheWalk",
     {{"F.C", ""}},
     {"--", "A.C", "@NOPE", "F.C"},
     kDefault + Files({"A.C"}), "0106: Cannot open list file NOPE\n", 1},
    {"ArgumentsSuppressDefaultList",
     {{"VLVCS.LST", "A.C\n"}},
     {"--", "F.C"}, kDefault + Files({"F.C"}), "", 0},
    {"ListModeZeroNoFiles", {{"VLVCS.LST", "A.C\n"}}, {"-l", "0", "--"}, kDefault + Files({}),
     "", 0},
    {"ListModeFourGivesListName", {}, {"-l", "4", "--"}, kDefault + Files({"VLVCS.LST"}), "", 0},
    {"SwitchArgumentsSkippedInFileWalk",
     {{"VLVCS.CFG", "/t\n"}},
     {"-s", "?o:t", "-l", "0", "--", "/o", "VAL", "F.C"},
     "user=\nswitch o=VAL\n" + StateLines("VLVCS", "", 0, 1) + Files({"F.C"}), "", 0},
};
INSTANTIATE_TEST_SUITE_P(Lists, FrameWalk, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           return std::string(info.param.name);
                         });

// -a sets a message value, -R reports an error and goes on, and -F ends the run with exit code 2.
// They act in the order given, so the -R 100 after -F 102 prints nothing, and a value set between
// two reports counts from the second. A % in a value must come out unchanged, which it would not
// if the text were used as a print format. After five breaks the run goes on until F.C is due,
// then stops with 0300, so neither the file line nor "end" appears.
const WalkCase kMessageCases[] = {
    {"ReportedErrorGivesExitOne", {}, {"-l", "0", "-a", "f=FOO.C", "-R", "100", "--"},
     kDefault + Files({}), "0100: Cannot open file FOO.C\n", 1},
    {"PercentInValuePrintedUnchanged", {},
     {"-l", "0", "-a", "f=50%s%d%%.C", "-F", "102:x", "-R", "100", "--"},
     kDefault + Files({}), "0102: Switch 'x' invalid\n", 2},
    {"PercentInFileName", {}, {"-l", "0", "-a", "f=50%s%d%%.C", "-R", "100", "--"},
     kDefault + Files({}), "0100: Cannot open file 50%s%d%%.C\n", 1},
    {"UnknownCode", {}, {"-l", "0", "-F", "999", "--"}, kDefault + Files({}),
     "0999: (Error text not found)\n", 2},
    {"SeveralReportsThenExit", {},
     {"-l", "0", "-a", "s=VLVCS\\F.C_V", "-R", "803", "-a", "r=12", "-R", "108", "-a",
      "v=REL1", "-a", "f=F.C", "-R", "101", "-R", "703", "--"},
     kDefault + Files({}),
     "0803: VLVCS\\F.C_V is corrupt\n0108: Cannot find revision 12\n"
     "0101: Version REL1 not found for F.C\n0703: Cannot write to output\n",
     1},
    {"RenameMessages", {},
     {"-l", "0", "-a", "s=V\\A.C_V", "-a", "t=V\\$VLVCS.TMP", "-a", "d=V\\$VLVCS.WK", "-R",
      "700", "-R", "701", "-a", "n=ANNA", "-a", "f=A.C", "-F", "813", "--"},
     kDefault + Files({}),
     "0700: Cannot rename V\\A.C_V to V\\$VLVCS.TMP\n0701: Cannot rename V\\$VLVCS.WK to "
     "V\\A.C_V\n0813: A.C is locked by ANNA\n",
     2},
    {"EmptyValue", {}, {"-l", "0", "-R", "803", "--"}, kDefault + Files({}),
     "0803:  is corrupt\n", 1},
    {"FiveBreaksLeaveTheRunGoingUntilNextFile", {}, {"-l", "0", "-B", "5", "--", "F.C"},
     "user=\nbreak 1 flag=3\nbreak 2 flag=3\nbreak 3 flag=3\nbreak 4 flag=3\n"
     "break 5 flag=3\n" + StateLines(),
     "0300: Aborted by user\n", 2},
};
INSTANTIATE_TEST_SUITE_P(Messages, FrameWalk, ::testing::ValuesIn(kMessageCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           // Each table is its own instantiation with its own prefix, so a name
                           // has to be unique only among its neighbours.
                           return std::string(info.param.name);
                         });

TEST(FrameBreak, SixthBreakEndsTheProcess) {
  TempDir dir;
  RunResult r = RunDriver(dir.path(), {"-B", "6", "--"});
  // The sixth break ends the driver by the signal itself, not by an exit code; RunDriver then
  // leaves exitCode at -1.
  EXPECT_EQ(r.signal, SIGINT);
  // The lines of the first five breaks must have reached the output although the process was
  // killed, and there is no line for the sixth.
  EXPECT_EQ(r.out,
            "user=\nbreak 1 flag=3\nbreak 2 flag=3\nbreak 3 flag=3\nbreak 4 flag=3\n"
            "break 5 flag=3\n");
}

// Names of length 20 take 21 pool bytes each: 195 fit below 4096 bytes.
TEST(FrameWildCards, PoolLimitKeepsNamesGatheredSoFar) {
  TempDir dir;
  // 300 files are well above the limit, so the cut certainly happens.
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%03dXXXXXXXXXXXX.ABC", i);
    dir.Write(name, "");
  }
  RunResult r = RunDriver(dir.path(), {"-l", "0", "--", "*.ABC"});
  std::vector<std::string> want;
  // 195 * 21 = 4095 bytes, and one more name would need 4116. A directory is read in no fixed
  // order, so expecting the lowest 195 numbers also means that the names are sorted before the
  // limit applies.
  for (int i = 0; i < 195; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%03dXXXXXXXXXXXX.ABC", i);
    want.push_back(name);
  }
  EXPECT_EQ(r.out, kDefault + Files(want));
  // Running into the limit is not an error: the surplus names are dropped without a message and
  // the exit code stays 0.
  EXPECT_EQ(r.exitCode, 0);
}

TEST(FrameWildCards, TableLimitOf512Names) {
  TempDir dir;
  // "000.C" takes 6 bytes with its NUL, so 512 names need 3072 and the table fills up before the
  // 4096 bytes of the pool do.
  for (int i = 0; i < 600; ++i) {
    char name[16];
    // The three digits make sorted order the same as number order, so the expected names can be
    // counted up below.
    std::snprintf(name, sizeof name, "%03d.C", i);
    dir.Write(name, "");
  }
  // LAST.C does not exist and so passes through as typed; it shows that a full table cuts one
  // pattern short but does not stop the arguments after it.
  RunResult r = RunDriver(dir.path(), {"-l", "0", "--", "*.C", "LAST.C"});
  std::vector<std::string> want;
  for (int i = 0; i < 512; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.C", i);
    want.push_back(name);
  }
  want.push_back("LAST.C");
  EXPECT_EQ(r.out, kDefault + Files(want));
}

}  // namespace
