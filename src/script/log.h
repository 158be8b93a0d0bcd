#pragma once
// The logging category of the script engine host and the JSON document: "r27.script".
// Debug lines are off unless QT_LOGGING_RULES turns them on ("r27.script.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(LogScript)
