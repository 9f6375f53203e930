/*
 * Defines the category with debug messages off unless logging rules enable them.
 */
#include "common/CommonLog.h"

Q_LOGGING_CATEGORY(lcCommon, "melvora.common", QtInfoMsg)
