#pragma once

#include <QString>

/// One item whose update failed, with the error text, for the summary dialog.
struct UpdatingMessage
{
    QString label;
    QString message;

    [[nodiscard]] QString toString() const;

    bool operator==(const UpdatingMessage &) const = default;
};

size_t qHash(const UpdatingMessage &record, size_t seed = 0);
