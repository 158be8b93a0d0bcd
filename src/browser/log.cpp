/*
 * Defines the category once, so files including the header share it.
 */
#include "browser/log.h"

Q_LOGGING_CATEGORY(LogBrowser, "r27.browser", QtInfoMsg)
