#pragma once
// The program's first move before the program proper starts: which build runs
// for this user. A program started from the package's place (below /usr, or a
// folder it cannot write) runs from the user's own copy; the copy records the
// installed program it came from, so that whatever starts it, the later of
// the two builds runs and a removed package starts nothing.

#include <QString>
#include <optional>

/// What the start does, by the build stamps of the programs involved.
enum class StartChoice {
    kHere,             // run this program where it is (a portable install)
    kCopy,             // run the user's copy as it is
    kInstallThenCopy,  // install this program as the user's copy, then run that
    kTakeInstalled,    // install the installed program over this copy, then run it
    kInstalledGone,    // the installed program was removed: remove the launchers, end
};

struct StartFacts {
    /// This program was started from the package's place.
    bool from_package_place = false;
    /// This program's build stamp.
    QString own;
    /// From the package's place: the user's copy's stamp; from a copy: the
    /// installed program's stamp. Empty when that file is missing or no
    /// program of ours.
    QString other;
    /// This program is a user's copy that records an installed program...
    bool installed_copy = false;
    /// ... and that program is still there.
    bool installed_present = false;
};

/// The "which build runs" rule: the later of the installed program and the
/// user's copy by build stamp; a broken copy is replaced, a copy whose
/// installed program was removed no longer starts.
StartChoice ChooseStart(const StartFacts& facts);

/// Runs the build the rule chooses in place of this process (same arguments),
/// after installing it as the user's copy where needed; writes what it did
/// to the log. The exit code when the process is to end now (the installed
/// program was removed); nothing when this program runs on, here or because
/// the other build could not be installed or started.
std::optional<int> RunTheBuildForThisUser(char** argv);

/// The program the launchers and the machine-wide autostart entry name: the
/// installed program for a user's copy of it, else this program.
QString LauncherTarget();

/// For --version, which writes nothing: the program whose build runs for this
/// user when it is not this one (empty: this one), and the file the build
/// runs from.
struct VersionSource {
    QString ask;
    QString runs_from;
    /// Set when this copy's installed program was removed.
    QString removed;
};
VersionSource BuildForVersion();
