#pragma once
// The logging category of the main window, the tray and the payment window: "r27.windows".
// Debug lines are off unless QT_LOGGING_RULES turns them on ("r27.windows.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(LogWindows)
