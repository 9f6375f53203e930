#pragma once

#include <QString>

#include "models/RecordHash.h"
#include "models/RecordText.h"

/// One item whose update failed, with the error text, for the summary dialog.
struct UpdatingMessage
{
    QString label;
    QString message;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("UpdatingMessage")).field(u"label", label).field(u"message", message).str();
    }

    bool operator==(const UpdatingMessage &) const = default;
    friend size_t qHash(const UpdatingMessage &item, size_t seed = 0)
    {
        return recordHash(seed, item.label, item.message);
    }
};
