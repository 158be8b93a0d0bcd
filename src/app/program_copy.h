#pragma once
// The program's first move before the program proper starts: a program
// started from a folder it cannot write runs from its per-user copy.

/// When the program's folder cannot be written (a package's place), installs
/// the program into the user's program folder unless a copy of the same or a
/// later build is there, and runs that copy in place of this process with the
/// same arguments. Returns when the program is to run from where it is: its
/// folder is writable, or the copy could not be installed or started.
void RunFromUserCopyWhenNeeded(char** argv);
