#pragma once
// The logging category of the program object, the start routine, the update manifest: "r27.app".
// Debug lines are off unless QT_LOGGING_RULES turns them on ("r27.app.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(LogApp)

/// The web engine's start-up banner (category "qt.webenginecontext") stays out
/// of the log unless the user's logging rules name that category
/// (QT_LOGGING_RULES, the file QT_LOGGING_CONF names, QtProject/qtlogging.ini).
void KeepEngineBannerOutOfLog();
