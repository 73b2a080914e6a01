// Wild-card expansion of one file argument against the directory.
//
// The matches (ordinary and read-only files only) are kept sorted byte by
// byte, equal names in the order found, in a table of at most 512 names whose
// texts share a 4096-byte pool; when either fills, the names gathered so far
// are kept and the rest of the directory is passed over without a message.
#pragma once
#include <cstdint>

enum { FNEXP_PREFIX_MAX = 84, FNEXP_NAMES_MAX = 512, FNEXP_POOL_SIZE = 4096 };

struct NameExpanderRec {
  char Prefix[FNEXP_PREFIX_MAX + 1];  // directory part, last '\', '/' or ':' included
  const char* Names[FNEXP_NAMES_MAX];
  char Pool[FNEXP_POOL_SIZE];
  uint16_t PoolUsed;
  uint16_t Count;
  char Result[97];                    // the last name handed out
};
extern NameExpanderRec NameExpander;

// Gathers the matches of arg. An argument whose directory part is longer
// than 84 characters gathers nothing (it is then delivered as typed).
void ExpandName(const char* arg);
// Prefix followed by the name of number index in sorted order (cut to 96
// characters), or nullptr when index is not below Count.
const char* NextExpandedName(uint16_t index);
