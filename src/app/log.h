#pragma once
// The logging category of the program object, the start routine, the update manifest: "r27.app".
// Debug lines are off unless QT_LOGGING_RULES turns them on ("r27.app.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(LogApp)
