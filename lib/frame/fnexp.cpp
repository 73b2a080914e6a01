// Wild-card expansion into a sorted table of names (see fnexp.h).
#include "lib/frame/fnexp.h"

#include <cstring>

#include "lib/dos/dosdir.h"
#include "lib/frame/string.h"

[[gnu::used]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

NameExpanderRec NameExpander;

// Inserts name after every name that is not greater; false when the table or
// the pool is full.
static bool InsertName(const char* name) {
  NameExpanderRec& e = NameExpander;
  size_t len = std::strlen(name);
  if (e.Count >= FNEXP_NAMES_MAX || len + e.PoolUsed >= FNEXP_POOL_SIZE) return false;
  uint16_t pos = 0;
  while (pos < e.Count && std::strcmp(e.Names[pos], name) <= 0) ++pos;
  for (uint16_t i = e.Count; i > pos; --i) e.Names[i] = e.Names[i - 1];
  char* text = e.Pool + e.PoolUsed;
  std::memcpy(text, name, len + 1);
  e.Names[pos] = text;
  e.PoolUsed = static_cast<uint16_t>(e.PoolUsed + len + 1);
  ++e.Count;
  return true;
}

void ExpandName(const char* arg) {
  NameExpanderRec& e = NameExpander;
  e.Count = 0;
  e.PoolUsed = 0;
  e.Prefix[0] = '\0';
  size_t last = 0;  // position (from 1) of the last separator or ':'
  for (size_t i = 0; arg[i] != '\0'; ++i) {
    if (IsPathSeparator(arg[i]) || arg[i] == ':') last = i + 1;
  }
  if (last > FNEXP_PREFIX_MAX) return;  // the directory part does not fit
  CopyBounded(e.Prefix, arg, last);
  DosFindData find;
  if (!DosFindFirst(arg, &find)) return;
  do {
    if (!InsertName(find.name)) break;
  } while (DosFindNext(&find));
}

const char* NextExpandedName(uint16_t index) {
  NameExpanderRec& e = NameExpander;
  if (index >= e.Count) return nullptr;
  size_t len = std::strlen(e.Prefix);
  CopyBounded(e.Result, e.Prefix, 96);
  CopyBounded(e.Result + len, e.Names[index], 96 - len);
  return e.Result;
}
