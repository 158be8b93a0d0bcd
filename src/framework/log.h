#pragma once
// The logging category of the form framework: "r27.framework".
// Debug lines are off unless QT_LOGGING_RULES turns them on ("r27.framework.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(LogFramework)
