#pragma once
// The logging category of the update window, the download and the hand-over: "r27.update".
// Debug lines are off unless QT_LOGGING_RULES turns them on ("r27.update.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(LogUpdate)
