/*
 * Holds the single definition of the LogPos category, enabled from info level upwards by default.
 */
#include "pos/log.h"

Q_LOGGING_CATEGORY(LogPos, "r27.pos", QtInfoMsg)
