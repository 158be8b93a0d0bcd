#pragma once
// The process's environment variables.

#include <QString>

namespace platform {

/// Environment value by name; names are compared without regard to ASCII
/// case, as the program's callers expect. Empty when unset.
QString EnvironmentValue(const QString& name);

}  // namespace platform
