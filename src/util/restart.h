#pragma once
// Starting a fresh copy of the program in place of the running one.

#include <QStringList>
#include <functional>

/// Writes "Restart.sh" into the program's folder (replacing one left over
/// from an earlier restart), runs it with the system's shell in the
/// background and ends the process at once with code 0: no window is closed
/// and nothing is saved.
/// The script waits a second, starts the program again by its full path,
/// detached, and then removes itself by its full path. When the script cannot
/// be written (or the shell cannot be started), nothing runs: the failure
/// goes to the log and the function returns, the program going on.
/// arguments go to the new program unchanged; before_end runs once the
/// script has started, just before the process ends.
void RestartSelf(const QStringList& arguments = {}, const std::function<void()>& before_end = {});
