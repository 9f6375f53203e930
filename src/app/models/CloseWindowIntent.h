/*
 * An intent without fields: all instances are equal, so the hash is just the seed passed in.
 */
#pragma once

#include <QString>

/// What the window-closing keyboard shortcut triggers.
struct CloseWindowIntent
{
    [[nodiscard]] QString toString() const { return QStringLiteral("CloseWindowIntent()"); }
    bool operator==(const CloseWindowIntent &) const = default;
    friend size_t qHash(const CloseWindowIntent &, size_t seed = 0) { return seed; }
};
