// VLSETUP's main flow: start-up, the dialog over four input fields, the
// checks of each answer, the copy of the ten program files, the AUTOEXEC.BAT
// step, and the "ERROR" and "CONFIRMATION" message boxes.
#pragma once
#include "setup/fileops.h"
#include "setup/screen.h"

// The full-screen window (rows 0 to 23); also repaints what a box covered.
extern FramedWindow* mainWindow;

// The files copied, in order; the first also marks a valid source.
extern const InstallFile installFiles[10];

// Runs the installer on the screen that is open (or the in-memory one). The
// outcome is shown on the screen only.
void runSetup(int argc, char** argv);

bool validateSource(const char* path);
bool validateDestination(const char* path);
bool copyAllFiles();
bool copyOneFile(const InstallFile& file);
bool finishInstallation();
void showError(const char* text);
bool confirm(const char* question, const char* initialAnswer);
