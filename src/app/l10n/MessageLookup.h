#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <span>
#include <string_view>
#include <variant>

/// One argument of a message: a text or a whole number.
using MessageArg = std::variant<QString, qint64>;

/// The arguments of a message, in the order its parameters are declared.
using MessageArgs = std::span<const MessageArg>;

/// A message with parameters: the finished text, or nothing when the
/// arguments do not fit the message's parameters.
using MessageFunction = std::optional<QString> (*)(MessageArgs args);

/// One row of a compiled-in catalog table: a simple text, or a function.
struct MessageRow
{
    std::u16string_view key;
    std::u16string_view text;
    MessageFunction function = nullptr;
};

/// True when `args` has exactly one argument per character of `signature`,
/// 't' for a text and 'i' for a whole number.
bool argumentsMatch(MessageArgs args, std::string_view signature);

/// The catalog of one language: message key to entry. Built once from a
/// static table and read-only afterwards, so any thread may read it.
class MessageLookup final
{
public:
    struct Entry
    {
        QString text;
        MessageFunction function = nullptr;

        /// The message for these arguments; nothing when they do not fit
        /// (a simple text takes no arguments).
        std::optional<QString> evaluate(MessageArgs args) const;
    };

    MessageLookup(QString localeName, std::span<const MessageRow> rows);
    Q_DISABLE_COPY_MOVE(MessageLookup)

    const QString &localeName() const { return m_localeName; }
    QString toString() const { return m_localeName; }

    /// The entry for `key`, or nullptr when the catalog lacks it.
    const Entry *find(const QString &key) const;
    qsizetype size() const { return m_messages.size(); }
    QList<QString> keys() const { return m_messages.keys(); }

private:
    QString m_localeName;
    QHash<QString, Entry> m_messages;
};
