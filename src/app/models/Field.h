#pragma once

#include <QString>

#include <optional>

#include "models/Callback.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

/// One editable text field of an input dialog, with its value and its check.
struct Field
{
    QString label;
    QString value;
    /// Gives an error text for an entered text that is not acceptable; may be unset.
    Callback<std::optional<QString>(const QString &text)> validator;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("Field"))
            .field(u"label", label)
            .field(u"value", value)
            .field(u"validator", validator)
            .str();
    }

    bool operator==(const Field &) const = default;
    friend size_t qHash(const Field &field, size_t seed = 0)
    {
        return recordHash(seed, field.label, field.value, field.validator);
    }
};
