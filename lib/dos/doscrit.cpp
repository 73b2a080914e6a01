// Critical (device) errors: turns the errno of a failed file operation into
// a DOS critical error code and asks the installed handler what to do.
#include "lib/dos/doscrit.h"

#include <errno.h>

#include "lib/dos/doscon.h"

static DosCritHandler critHandler;

void DosSetCriticalHandler(DosCritHandler handler) { critHandler = handler; }

bool DosCritAsk(int err, bool writing) {
  if (!critHandler) return false;
  unsigned code;
  switch (err) {
    case EROFS: code = 0x00; break;  // write-protected
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV: code = 0x02; break;  // drive not ready
    case EIO: code = writing ? 0x0A : 0x0B; break;  // write fault / read fault
    default: return false;
  }
  unsigned deviceInfo = writing ? 0x01u : 0x00u;  // bit 7 clear: a disk
  int action = critHandler(deviceInfo, code, nullptr);
  if (action == DOS_CRIT_TERMINATE) DosExit(2);
  return action == DOS_CRIT_RETRY;
}
