// Fault injection for the installer's tests. In builds with VL_TEST_HOOKS,
// testFault(name) is true when the environment variable VLSETUP_FAULTS
// holds name as one of its comma-separated words; in other builds it is
// always false. Faults:
//   copy-read       a read of a source file fails during a copy
//   copy-write-eio  the first write of the run meets a device I/O error
//   autoexec-read   reading AUTOEXEC.BAT fails during the rewrite
#pragma once

bool testFault(const char* name);
