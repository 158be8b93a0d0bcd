/*
 * Defines the log category behind LogApp, enabled from info level upwards.
 */
#include "app/log.h"

Q_LOGGING_CATEGORY(LogApp, "r27.app", QtInfoMsg)
