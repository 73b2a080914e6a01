// Placeholder until the server is built.
#include "lib/dos/dosweb.h"

DosWebServer* DosWebListen(const char*, uint16_t, uint16_t*, std::string* why) {
  *why = "not built yet";
  return nullptr;
}
void DosWebServe(DosWebServer*, const DosWebHandler&, const volatile uint16_t*) {}
void DosWebClose(DosWebServer*) {}
