#pragma once

#include <QString>

/// Masks credentials in `text` with "***": subscription tokens in "/s/" paths,
/// URL user information, authorization header values, values of keys named
/// like passwords, keys and tokens, and token-like query parameters. Keys,
/// schemes and prefixes stay readable. Pure; text without secrets comes back
/// unchanged.
[[nodiscard]] QString redactSecrets(const QString &text);
