// The feed of the difference engine: every pair of equal lines of two line
// address lists, in the order the engine takes them. After FindMatches,
// DiffSelect chooses the longest chain of them.
#pragma once

#include "lib/frame/except.h"
#include "lib/store/vcf.h"
#include "tools/diff/linelist.h"

// Whether a line address lies in one of the 256 chains: the same test as
// VcfChainIdx (...) < CHAIN_COUNT, without a division per line (range is
// VcfRangePerChain of the header).
inline bool InChains(uint32_t lAddr, uint32_t lLinesStart, uint32_t range) {
  return static_cast<uint64_t>(static_cast<uint32_t>(lAddr - lLinesStart)) <
         static_cast<uint64_t>(range) * CHAIN_COUNT;
}

// Feeds the engine every pair of equal lines, in increasing order of i and,
// for one i, of j. The positions of B sorted by address put the positions
// holding one address in one ascending run: the same pairs, in the same
// order, as a walk of the address chains gives; the run's start names the
// line for the engine. Similar texts mostly go on along the diagonal of the
// run the engine lengthened last, so a line of A is first compared with the
// line of B there: a stretch of lines that match there goes to the engine
// at once. Other lines find their run by a search that starts where the
// previous search ended, since similar files meet the addresses in nearly
// the same order. The engine must have been started (DiffInit): 0, or 600
// when an address lies outside the chains of h, or 202 when memory runs out.
ErrorCode FindMatches(VcfHandle* h, const LineAddrList* a, const LineAddrList* b);
