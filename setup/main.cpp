// VLSETUP: the product's full-screen installer. Takes over the terminal,
// runs the installation dialog, and gives the terminal back.
#include <cstdio>

#include "lib/dos/dosvideo.h"
#include "setup/vlsetup.h"

[[maybe_unused]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

int main(int argc, char** argv) {
  int rows = 0, columns = 0;
  switch (DosVideoOpen(&rows, &columns)) {
    case DOS_VIDEO_OK:
      break;
    case DOS_VIDEO_NOT_TERMINAL:
      fprintf(stderr, "VLSETUP must be run on a terminal\n");
      return 1;
    case DOS_VIDEO_NO_TERMINFO:
      fprintf(stderr, "VLSETUP cannot drive this terminal (check TERM)\n");
      return 1;
    default:
      fprintf(stderr,
              "VLSETUP needs a screen of at least 80 columns by 25 rows; this one is %d by %d\n",
              columns, rows);
      return 1;
  }
  runSetup(argc, argv);
  DosVideoClose();
  return 0;
}
