// Critical (device) errors.
//
// Where DOS would call the critical-error interrupt, lib/dos's file
// operations call the handler installed here for errors that are device
// errors: EROFS -> 00h "write-protected", ENOMEDIUM/ENXIO/ENODEV -> 02h
// "drive not ready", EIO -> 0Ah on writes and 0Bh on reads. The handler
// returns DOS_CRIT_RETRY to repeat the operation or DOS_CRIT_FAIL to fail it.
// Without a handler, the operation simply fails.
#pragma once

enum { DOS_CRIT_IGNORE = 0, DOS_CRIT_RETRY = 1, DOS_CRIT_TERMINATE = 2, DOS_CRIT_FAIL = 3 };

// deviceInfo: bit 7 clear for disk devices, bit 0 set for a write operation
// (as DOS's AH); errorCode: low byte is the DOS critical error code.
typedef int (*DosCritHandler)(unsigned deviceInfo, unsigned errorCode, void* deviceHeader);
void DosSetCriticalHandler(DosCritHandler handler);

// Used inside lib/dos: maps errno of a failed operation to a critical error
// and asks the handler. Returns true when the operation should be retried.
bool DosCritAsk(int err, bool writing);
