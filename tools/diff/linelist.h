// One side of a comparison, as the line address of each of its lines, and
// the reading of a stored version's address table into one. Lines are equal
// exactly when their addresses are, so the lists are all a comparison needs
// until the lines it prints are decoded.
#pragma once
#include <cstdint>

#include "lib/frame/except.h"
#include "lib/frame/vcapp.h"
#include "lib/store/vcf.h"

// A line address per line; 0 marks a working-copy line that matches no
// stored line. The addresses come from TakeWork.
struct LineAddrList {
  uint32_t* addresses;
  uint16_t count;
};

// Reads into *list the address table of the version of h that spec selects:
// 0, or the error of the selection or of the read (804 for a short table,
// 803 with "Line addresses are corrupt" printed for a table whose checksum
// fails, 202 when memory runs out), and then nothing is held.
ErrorCode LoadVersionLines(VcfHandle* h, VersionSpec* spec, LineAddrList* list);

// Releases the addresses of *list and empties it.
void ReleaseLineList(LineAddrList* list);
