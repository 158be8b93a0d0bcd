/*
 * Holds the single LogScript definition that users of the header's declaration link against.
 */
#include "script/log.h"

Q_LOGGING_CATEGORY(LogScript, "r27.script", QtInfoMsg)
