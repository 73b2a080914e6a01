// The installer's critical-error dialog: where DOS would ask "Abort, Retry"
// on a device error (write-protected disk, drive not ready, a bad sector),
// the "HARD ERROR" box names the error and asks "[A]bort/[R]etry:". Retry
// repeats the operation; Abort fails it and sets abortRequested, which the
// main flow reads to end the installation and to show no further error box.
#pragma once
#include <cstdint>

// Set when the user answers A; never cleared.
extern int16_t abortRequested;

// Hooks device errors of lib/dos to onCriticalError and creates the hidden
// box and answer field. Call once, after the main window exists.
void installCriticalErrorHandler();
// Unhooks and frees the box and field.
void removeCriticalErrorHandler();

// The text for a DOS critical error code (low byte of errorCode), in buffer
// (at least 82 characters).
const char* criticalErrorText(unsigned errorCode, char* buffer);

// Asks the user: DOS_CRIT_RETRY or DOS_CRIT_FAIL. Esc in the answer field
// counts as no answer, which retries; when the keyboard has gone away the
// operation fails as on Abort.
int onCriticalError(unsigned deviceInfo, unsigned errorCode, void* deviceHeader);
