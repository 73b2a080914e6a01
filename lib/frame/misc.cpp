// Block checksum (see misc.h).
#include "lib/frame/misc.h"

[[gnu::used]] static const char kIdent[] = "$Name:$ $Version:$ $Revision:$";

uint8_t BlockCheckSum(const void* data, size_t n, uint8_t s) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint8_t sum = s;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum - p[i]);
  return sum;
}
