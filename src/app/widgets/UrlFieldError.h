#pragma once

#include <QString>

#include <optional>

#include "common/StringExt.h"
#include "l10n/AppLocalizations.h"

/// What is wrong with `text` in a required address field labelled `label`:
/// empty, or not an address; nothing when it is one.
[[nodiscard]] inline std::optional<QString> urlFieldError(const QString &text, const QString &label)
{
    const AppLocalizations texts = AppLocalizations::current();
    if (text.isEmpty())
        return texts.emptyTip(label);
    if (!StringExtension::isUrl(text))
        return texts.urlTip(label);
    return std::nullopt;
}
