#pragma once

#include <QString>

#include "models/Callback.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

/// One icon button of an app bar or a sheet.
struct IconButtonData
{
    /// Code point of the glyph in the Material Icons font.
    char32_t icon = 0;
    Callback<void()> onPressed;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("IconButtonData"))
            .field(u"icon", QString::number(icon, 16).prepend(QStringLiteral("0x")))
            .field(u"onPressed", onPressed)
            .str();
    }

    bool operator==(const IconButtonData &) const = default;
    friend size_t qHash(const IconButtonData &data, size_t seed = 0)
    {
        return recordHash(seed, static_cast<quint32>(data.icon), data.onPressed);
    }
};
