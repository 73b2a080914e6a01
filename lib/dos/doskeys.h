// The keyboard as DOS console input without echo delivers it: one key code
// at a time. Printable keys, Enter (0Dh), Tab, Backspace (08h) and Esc (1Bh)
// give one code; arrows, Home, End, Page Up/Down, Insert and Delete give the
// two codes E0h and the key's scan code, function keys 00h and the scan
// code, so a caller that reads the first code of an extended key reads its
// second code with the next call.
//
// While the screen of dosvideo.h is open, keys come from the terminal, and
// the bytes that arrive together are one key: a lone Esc is told apart from
// the start of an escape sequence by a short wait; Esc followed at once by a
// key is that key pressed with Alt, as terminals send it (the extended key
// 00h and the key's Alt scan code, 00h where the PC has none); a sequence
// the terminal description does not know is the extended key 00h 00h rather
// than Esc and stray characters; the bytes of one UTF-8 character are its
// code page 437 code, or 00h 00h when the code page lacks it. Otherwise keys
// come from an in-memory queue, for tests.
#pragma once

// Waits for and returns the next key code (0 to 255); -1 when no more input
// will come (the terminal went away, or the in-memory queue is empty).
int DosKeysRead();
// True once DosKeysRead has answered -1.
bool DosKeysEnded();

// The in-memory keyboard.
void DosKeysPush(int code);
void DosKeysPushText(const char* text);  // each byte as one key code
// Bytes that arrive together from a terminal, queued as the key codes the
// terminal's reader makes of them (escape sequences that curses would know
// are not recognised here: they are the extended key 00h 00h).
void DosKeysPushArrival(const char* bytes);
void DosKeysMemReset();                  // empty queue, not ended
int DosKeysMemPending();                 // codes still queued
// Called when a read finds the in-memory queue empty, before it answers -1:
// a test can look at the screen in the middle of a dialog and push the keys
// that go on with it. nullptr removes it.
void DosKeysMemSetRefill(void (*refill)(void* context), void* context);
