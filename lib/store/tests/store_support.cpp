// Helpers shared by the store tests.
#include "lib/store/tests/store_support.h"

#include "lib/frame/misc.h"

FixtureSpec SampleSpec() {
  FixtureSpec s;
  s.SourceName = "FOO.C";
  s.Description = "Sample file";
  s.Labels = {{1, "REL1"}, {2, "Beta"}};
  FixtureVersion v1;
  v1.Revision = 1;
  v1.lDate = 315626635;
  v1.lStamp = 0x11223344;
  v1.Comment = "first";
  v1.Lines = {"int x;\r\n", "int y;\r\n", "int x;\r\n"};
  // Copying v1 keeps its lines and date, so both versions have the same line list and can share
  // one table.
  FixtureVersion v2 = v1;
  v2.Revision = 2;
  v2.ParentRevision = 1;
  v2.Branch = "br";
  v2.Comment = "";
  v2.lStamp = 2;
  FixtureVersion v3;
  v3.Revision = 3;
  v3.ParentRevision = 1;
  v3.Lines = {"/* $Revision: 9 $ */\r\n", "int y;\r\n"};
  v3.lStamp = 3;
  s.Versions = {v1, v2, v3};
  return s;
}

// Sets byte 147 so that all 148 header bytes add up to 0 modulo 256; the string must be at least
// that long.
void ResealHeader(std::string* file) {
  (*file)[147] = 0;
  (*file)[147] = (char)BlockCheckSum(file->data(), 147, 0);
}

// Takes ints so that bytes above 0x7F can be listed without casts.
std::string Str(const std::vector<int>& bytes) {
  std::string s;
  for (int b : bytes) s += (char)b;
  return s;
}
