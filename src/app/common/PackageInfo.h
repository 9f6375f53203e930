#pragma once

#include <QString>

/// The client's identity text for HTTP user agents, for a package version
/// such as "1.2.3".
[[nodiscard]] QString packageUserAgent(const QString &version);

/// The same for this application's version.
[[nodiscard]] QString packageUserAgent();
