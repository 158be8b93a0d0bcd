/*
 * Defines the shared category object, with info as its default minimum level.
 */
#include "framework/log.h"

Q_LOGGING_CATEGORY(LogFramework, "r27.framework", QtInfoMsg)
