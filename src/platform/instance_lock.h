#pragma once
// The marker that lets one instance of the program run per user session.

#include <QString>

namespace platform {

/// Takes the machine-wide (per user session) instance lock named by tag and
/// keeps it for the life of the process. Atomic: of several processes asking
/// at the same moment exactly one gets true. False when another holds it.
/// The lock file is "<tag>.lock" in $XDG_RUNTIME_DIR, else in /run/user/<uid>
/// (so a start whose environment lacks the variable finds the session's
/// lock), else "<tag>-<uid>.lock" in the temporary folder, used only when it
/// is a regular file of this user that no one else may open. When the lock
/// file cannot be created or used, returns true (the program runs without a
/// marker rather than not at all).
bool AcquireInstanceLock(const QString& tag);

}  // namespace platform
