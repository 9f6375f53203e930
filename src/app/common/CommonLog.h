#pragma once

// Developer debug output of the platform services (not the user-visible log,
// which goes through CommonPrint).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCommon)
