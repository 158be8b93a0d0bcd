#pragma once
// The logging category of the POS service client, the POS window scan and the operator log reader:
// "r27.pos". Debug lines are off unless QT_LOGGING_RULES turns them on ("r27.pos.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(LogPos)
