/*
 * Holds the single definition of the platform log category, with info as its default threshold.
 */
#include "platform/log.h"

Q_LOGGING_CATEGORY(LogPlatform, "r27.platform", QtInfoMsg)
