#pragma once

#include <QDateTime>
#include <QString>

#include "models/Profile.h"

/// Where a profile's content comes from: a subscription URL or a local file.
enum class ProfileKind
{
    url,
    file,
};

namespace ProfilesLogic
{
    /// A profile with a URL is a URL profile; nothing else decides the kind.
    [[nodiscard]] ProfileKind kindOf(const Profile &profile);
    /// The file name proposed when exporting: the label without path
    /// separators, NUL or "..", so the name can only land in the folder the
    /// user picks; the fallback when nothing is left.
    [[nodiscard]] QString exportFileName(const QString &label, const QString &fallback);
}
