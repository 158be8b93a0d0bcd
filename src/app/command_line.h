#pragma once
// The program's command line: it reads no options but --help and --version.

#include <QString>
#include <optional>

/// Handles --help and --version (printed on standard output) and refuses
/// anything else (the usage on standard error); "--" ends the options. Needs
/// no display and touches no file. --version names the build that runs for
/// this user (the user's copy answers when it is the later build) and whether
/// it takes only updates signed with update_key (empty: no key). The exit
/// code when the process is to end now (0 after help or version, 2 for a
/// wrong command line); nothing for a plain start.
std::optional<int> HandleCommandLine(int argc, char** argv, const QString& update_key);
