// Making the directories in front of a path.
#pragma once

// Makes every directory in front of the path's last separator ('\' or '/')
// that does not exist yet, outermost first ("ONE\TWO/F" makes ONE, then
// ONE\TWO). A drive prefix ("C:" or "C:\") is taken as it stands. Returns
// true when all of them exist or were made; false when one of them is
// something other than a directory or cannot be made. A path without a
// separator succeeds at once.
// Paths of up to 96 characters are supported; longer ones fail.
bool CreateDirs(const char* path);
