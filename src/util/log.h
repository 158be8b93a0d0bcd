#pragma once
// The logging category of the text, file and path helpers, the machine code and the restart:
// "r27.util". Debug lines are off unless QT_LOGGING_RULES turns them on ("r27.util.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(LogUtil)
