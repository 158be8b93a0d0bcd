#pragma once
// The program's command line: it reads no options but --help and --version.

#include <optional>

/// Handles --help and --version (printed on standard output) and refuses
/// anything else (the usage on standard error). Needs no display and touches
/// no file. The exit code when the process is to end now (0 after help or
/// version, 2 for a wrong command line); nothing for a plain start.
std::optional<int> HandleCommandLine(int argc, char** argv);
