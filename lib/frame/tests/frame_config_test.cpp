// Tests of the VLVCS.CFG reader: each row writes a real file and reads every
// switch that applies to one tool section.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frame_support.h"
#include "lib/frame/config.h"

namespace {

// Runs the reader on bytes for section, from inside a temporary directory.
std::vector<std::string> ReadAllSwitches(const std::string& bytes, const char* section) {
  // Declared before anything else so that the directory is removed last, after the old working
  // directory has been restored below.
  TempDir dir;
  dir.Write("VLVCS.CFG", bytes);
  char old[4096];
  EXPECT_NE(getcwd(old, sizeof old), nullptr);
  // CfgOpen gets only a section and no path, so the file is found through the working directory.
  // That belongs to the whole process and has to be put back before returning.
  EXPECT_EQ(chdir(dir.path().c_str()), 0);
  std::vector<std::string> got;
  EXPECT_EQ(CfgOpen(section), 1);
  while (const char* s = CfgReadSwitch()) got.push_back(s);
  EXPECT_EQ(CfgReadSwitch(), nullptr);  // the end stays the end
  CfgClose();
  EXPECT_EQ(chdir(old), 0);
  return got;
}

struct CfgCase {
  const char* name;
  std::string bytes;
  const char* section;
  std::vector<std::string> want;
};

// GoogleTest finds this overload by argument type and prints the case name on a failure instead of
// the raw bytes of the structure.
void PrintTo(const CfgCase& c, std::ostream* os) { *os << c.name; }

class FrameConfig : public ::testing::TestWithParam<CfgCase> {};

TEST_P(FrameConfig, Switches) {
  const CfgCase& c = GetParam();
  EXPECT_EQ(ReadAllSwitches(c.bytes, c.section), c.want);
}

// Letters of the words before a switch gather into one name of at most eight, which the line end
// clears. "VLDIFF VLDEL /t" therefore gives VLDIFFVL, which matches neither tool but does match
// the section "VLDIFFVLX" cut to eight. In "/d C:\VC /t" the text after the blank is such a word
// too, so /t is lost to VLDIFF while /s on the next line applies. A switch keeps 256 characters:
// the slash and 255 of the 300 letters.
const CfgCase kCases[] = {
    {"NoWordAppliesToAll", "/t\n", "VLDEL", {"/t"}},
    {"NamedLineForItsTool", "VLCHECK /q\n", "VLCHECK", {"/q"}},
    {"NamedLineNotForOthers", "VLCHECK /q\n", "VLDIFF", {}},
    {"ColonAfterNameTwoSwitches", "VLDIFF: /c /s\n", "VLDIFF", {"/c", "/s"}},
    {"ColonAfterNameOtherTool", "VLDIFF: /c /s\n", "VLDEL", {}},
    {"NameWithoutRegardToCase", "vldiff /c\n", "VLDIFF", {"/c"}},
    {"ColonInsideName", "VL:DIFF /c\n", "VLDIFF", {"/c"}},
    {"TwoNamesGatherEightLetters", "VLDIFF VLDEL /t\n", "VLDIFF", {}},
    {"TwoNamesSecondTool", "VLDIFF VLDEL /t\n", "VLDEL", {}},
    {"SectionCutToEight", "VLDIFF VLDEL /t\n", "VLDIFFVLX", {"/t"}},
    {"LongWordKeepsEight", "ABCDEFGHIJ /t\n", "ABCDEFGH", {"/t"}},
    {"WordEndsWithLine", "VLCHECK /q\n/t\n", "VLDIFF", {"/t"}},
    {"QuotedBlank", "/d\"C:\\\\MY DIR\"\n", "VLDIFF", {"/dC:\\MY DIR"}},
    {"BackslashInQuotesKeptBeforeOtherCharacters", "/d\"C:\\MY DIR\"\n", "VLDIFF", {"/dC:\\MY DIR"}},
    {"EscapedQuote", "/x\"a\\\"b\"c\n", "VLDIFF", {"/xa\"bc"}},
    {"BackslashOutsideQuotes", "/d\\NET\\VC\n", "VLDIFF", {"/d\\NET\\VC"}},
    {"QuoteRunsToLineEnd", "/d\"a b\n/t\n", "VLDIFF", {"/da b", "/t"}},
    {"BackslashAtLineEnd", "/d\"a\\\n/t\n", "VLDIFF", {"/da", "/t"}},
    {"ValueAfterBlankBecomesWord", "/d C:\\VC /t\n/s\n", "VLDIFF", {"/d", "/s"}},
    {"CommentLine", "# VLDIFF /c\n/t\n", "VLDIFF", {"/t"}},
    {"CommentAfterSwitch", "/c # /s\n/t\n", "VLDIFF", {"/c", "/t"}},
    {"HashInsideSwitch", "/c#x\n", "VLDIFF", {"/c#x"}},
    {"UnterminatedLastLine", "/t\nVLCHECK /q", "VLCHECK", {"/t", "/q"}},
    {"UnterminatedLastLineOtherTool", "/t\nVLCHECK /q", "VLDIFF", {"/t"}},
    {"CrLfLines", "VLDIFF /c\r\n/t\r\n", "VLDIFF", {"/c", "/t"}},
    {"CrLfLinesOtherTool", "VLDIFF /c\r\n/t\r\n", "VLDEL", {"/t"}},
    {"CtrlZEndsText", "/t\n\x1a/c\n", "VLDIFF", {"/t"}},
    {"FormFeedEndsSwitchAndWord", "VLDIFF /c\f/t", "VLDEL", {"/t"}},
    {"TabsSeparate", "VLDIFF\t/c\t-s", "VLDIFF", {"/c", "-s"}},
    {"ControlAndHighCharactersPassedOver", "\x01VL\xe9" "DIFF /c\n", "VLDIFF", {"/c"}},
    {"LongSwitchCut", "/" + std::string(300, 'a') + "\n/t\n", "VLDIFF",
     {"/" + std::string(255, 'a'), "/t"}},
    {"EmptyFile", "", "VLDIFF", {}},
    {"OnlyBlanks", "   \n\n", "VLDIFF", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FrameConfig, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CfgCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and the
                           // names must be unique within the suite.
                           return std::string(info.param.name);
                         });

TEST(FrameConfigOpen, MissingFileMeansNoConfiguration) {
  TempDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // Without a file CfgOpen gives 0, and reading and closing must still work: a caller need not
  // branch on the result.
  EXPECT_EQ(CfgOpen("VLDIFF"), 0);
  EXPECT_EQ(CfgReadSwitch(), nullptr);
  CfgClose();
  EXPECT_EQ(chdir(old), 0);
}

}  // namespace
