/*
 * Holds the single LogUtil definition that users of the header's declaration link against.
 */
#include "util/log.h"

Q_LOGGING_CATEGORY(LogUtil, "r27.util", QtInfoMsg)
