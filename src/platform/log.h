#pragma once
// The logging category of the system services: "r27.platform".
// Debug lines are off unless QT_LOGGING_RULES turns them on ("r27.platform.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(LogPlatform)
