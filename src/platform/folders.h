#pragma once
// The user's and the machine's named shell folders ("Desktop", "Startup",
// "AppData", "Common Desktop", ...) on this system.

#include <QString>

namespace platform {

/// Folder of the current user named by a lower-case shell folder name
/// ("desktop", "startup", "appdata", "personal", ...). Empty when unknown.
QString UserShellFolder(const QString& lower_name);

/// Machine-wide folder named by a lower-case shell folder name that begins
/// with "common" ("common desktop", "common appdata", ...). Empty when unknown.
QString CommonShellFolder(const QString& lower_name);

}  // namespace platform
