#pragma once
// The program's command line: it reads no options but --help, --version and
// the two its own restart passes.

#include <QString>
#include <optional>

/// What a start is asked for besides running.
struct StartOptions {
    /// --open-browser: the browser window opens with the logo.
    bool open_browser = false;
    /// --engine-restart (not in the usage): the program started itself again
    /// because its web engine had failed.
    bool after_engine_restart = false;
};

/// Handles --help and --version (printed on standard output) and refuses
/// anything else but the start options (the usage on standard error); "--"
/// ends the options. Needs no display and touches no file. --version names
/// the build that runs for this user (the user's copy answers when it is the
/// later build) and whether it takes only updates signed with update_key
/// (empty: no key). The exit code when the process is to end now (0 after
/// help or version, 2 for a wrong command line); nothing for a start, whose
/// options go to options when given.
std::optional<int> HandleCommandLine(int argc, char** argv, const QString& update_key,
                                     StartOptions* options = nullptr);
