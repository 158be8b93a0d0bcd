#pragma once
// The program's command line and its first moves before the program proper
// starts: it reads no options but --help and --version, and a program started
// from a folder it cannot write runs from its per-user copy.

#include <optional>

/// Handles --help and --version (printed on standard output) and refuses
/// anything else (the usage on standard error). Needs no display and touches
/// no file. The exit code when the process is to end now (0 after help or
/// version, 2 for a wrong command line); nothing for a plain start.
std::optional<int> HandleCommandLine(int argc, char** argv);

/// When the program's folder cannot be written (a package's place), installs
/// the program into the user's program folder unless a copy of the same or a
/// later build is there, and runs that copy in place of this process with the
/// same arguments. Returns when the program is to run from where it is: its
/// folder is writable, or the copy could not be installed or started.
void RunFromUserCopyWhenNeeded(char** argv);
