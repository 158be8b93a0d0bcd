/*
 * Defines the logging category its header only declares.
 */
#include "net/log.h"

// QtInfoMsg is the lowest level enabled by default.
Q_LOGGING_CATEGORY(LogNet, "r27.net", QtInfoMsg)
