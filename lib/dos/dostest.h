// Crash points and fault injection for crash-safety tests.
//
// Both work only in builds with VL_TEST_HOOKS; elsewhere they do nothing.
//
// DosTestPoint(name) kills the process with SIGKILL when the environment
// variable VLTEST_CRASH_AT equals name, so a test can stop a program at an
// exact step and inspect what it left on disk.
//
// VLTEST_FAIL_WRITE=N makes the Nth operation of lib/dos that changes the
// disk fail as if the disk were full (DOS error 39): each block written, a
// sync, making a directory, a delete, a rename or replace, a
// link, setting the attribute, mode or time stamp. "N+" fails the Nth and
// every later one. VLTEST_FAIL_READ=N (or "N+") does the same to reads of
// file data, which fail as a read fault. Counting starts at 1 with the
// program. VLTEST_FAIL_DIR=NAME makes every listing of a directory whose
// last component is NAME fail as access denied (DOS error 5), the way
// chmod 000 does for anyone but root.
#pragma once

void DosTestPoint(const char* name);

// Used inside lib/dos: true when the operation about to run is to fail.
bool DosTestFailWrite();
bool DosTestFailRead();
bool DosTestFailDir(const char* hostPath);
