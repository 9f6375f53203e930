#pragma once

#include <QString>

#include <optional>

#include "models/Callback.h"

/// One editable text field of an input dialog, with its value and its check.
struct Field
{
    QString label;
    QString value;
    /// Gives an error text for an entered text that is not acceptable; may be unset.
    Callback<std::optional<QString>(const QString &text)> validator;

    [[nodiscard]] QString toString() const;

    bool operator==(const Field &) const = default;
};

size_t qHash(const Field &record, size_t seed = 0);
