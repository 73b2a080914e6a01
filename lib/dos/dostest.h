// Crash points for crash-safety tests.
//
// DosTestPoint(name) kills the process with SIGKILL when the build has
// VL_TEST_HOOKS and the environment variable VLTEST_CRASH_AT equals name, so a
// test can stop a program at an exact step and inspect what it left on disk.
// In every other case it does nothing.
#pragma once

void DosTestPoint(const char* name);
