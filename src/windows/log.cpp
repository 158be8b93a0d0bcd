/*
 * Defines the logging category, with info as the lowest level enabled by default.
 */
#include "windows/log.h"

Q_LOGGING_CATEGORY(LogWindows, "r27.windows", QtInfoMsg)
