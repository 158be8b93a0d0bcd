/*
 * Defines the log category behind LogUpdate, enabled from info level upwards.
 */
#include "app/update/log.h"

Q_LOGGING_CATEGORY(LogUpdate, "r27.update", QtInfoMsg)
