#pragma once
// The logging category of the HTTP request helper: "r27.net".
// Debug lines are off unless QT_LOGGING_RULES turns them on ("r27.net.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(LogNet)
