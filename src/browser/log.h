#pragma once
// The logging category of the browser window, the page bridge and runtime provisioning:
// "r27.browser". Debug lines are off unless QT_LOGGING_RULES turns them on
// ("r27.browser.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(LogBrowser)
