// The keyboard as DOS console input without echo delivers it: one key code
// at a time. Printable keys, Enter (0Dh), Tab, Backspace (08h) and Esc (1Bh)
// give one code; arrows, Home, End, Page Up/Down, Insert and Delete give the
// two codes E0h and the key's scan code, function keys 00h and the scan
// code, so a caller that reads the first code of an extended key reads its
// second code with the next call.
//
// While the screen of dosvideo.h is open, keys come from the terminal: a
// lone Esc is told apart from the start of an escape sequence by a short
// wait, and a sequence the terminal description does not know arrives as the
// extended key 00h 00h rather than as Esc and stray characters. Otherwise
// keys come from an in-memory queue, for tests.
#pragma once

// Waits for and returns the next key code (0 to 255); -1 when no more input
// will come (the terminal went away, or the in-memory queue is empty).
int DosKeysRead();
// True once DosKeysRead has answered -1.
bool DosKeysEnded();

// The in-memory keyboard.
void DosKeysPush(int code);
void DosKeysPushText(const char* text);  // each byte as one key code
void DosKeysMemReset();                  // empty queue, not ended
int DosKeysMemPending();                 // codes still queued
// Called when a read finds the in-memory queue empty, before it answers -1:
// a test can look at the screen in the middle of a dialog and push the keys
// that go on with it. nullptr removes it.
void DosKeysMemSetRefill(void (*refill)(void* context), void* context);
