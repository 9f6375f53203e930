/*
 * Builds a key-to-message table from static rows and evaluates its entries. An entry is either a
 * fixed text or a function that places the arguments. Arguments that do not fit yield nothing, so
 * that the caller can use its own text.
 */
#include "l10n/MessageLookup.h"

namespace
{
    // The table's strings are static data, so the catalog refers to them
    // instead of copying 1,000 texts.
    QString fromStatic(std::u16string_view text)
    {
        // The result only points at the characters, so they must outlive every copy of the string.
        return QString::fromRawData(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
    }
}

bool argumentsMatch(MessageArgs args, std::string_view signature)
{
    if (args.size() != signature.size())
        return false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool isText = std::holds_alternative<QString>(args[i]);
        // Only 't' is told apart: "ti" takes a text, then a number.
        if (isText != (signature[i] == 't'))
            return false;
    }
    return true;
}

std::optional<QString> MessageLookup::Entry::evaluate(MessageArgs args) const
{
    if (function)
        return function(args);
    if (!args.empty())
        return std::nullopt;
    return text;
}

MessageLookup::MessageLookup(QString localeName, std::span<const MessageRow> rows)
    : m_localeName(std::move(localeName))
{
    m_messages.reserve(static_cast<qsizetype>(rows.size()));
    // If a key occurs twice, the later row replaces the earlier.
    for (const MessageRow &row : rows)
        m_messages.insert(fromStatic(row.key), Entry { fromStatic(row.text), row.function });
}

const MessageLookup::Entry *MessageLookup::find(const QString &key) const
{
    const auto it = m_messages.constFind(key);
    return it == m_messages.cend() ? nullptr : &it.value();
}
