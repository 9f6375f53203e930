#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QObject>
#include <QString>

#include "common/CommonPrint.h"

/// A logger whose lines a test can look at, with their levels.
class LogCapture
{
public:
    LogCapture()
        : m_print([](const QString &) {})
    {
        m_print.setAttached(true);
        QObject::connect(&m_print, &CommonPrint::entryLogged, &m_print,
            [this](LogLevel level, const QString &payload, const QDateTime &) {
                // The logger prefixes every line with "[APP] ".
                m_entries.append({ level, payload.mid(6) });
            });
    }

    [[nodiscard]] CommonPrint &print() { return m_print; }
    [[nodiscard]] const QList<std::pair<LogLevel, QString>> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

    /// Lines that contain `text` (at `level` when given).
    [[nodiscard]] int count(const QString &text, std::optional<LogLevel> level = std::nullopt) const
    {
        int n = 0;
        for (const auto &[l, line] : m_entries)
            n += line.contains(text) && (!level || *level == l) ? 1 : 0;
        return n;
    }

    [[nodiscard]] QString all() const
    {
        QString text;
        for (const auto &[l, line] : m_entries)
            text += line + u'\n';
        return text;
    }

private:
    CommonPrint m_print;
    QList<std::pair<LogLevel, QString>> m_entries;
};
