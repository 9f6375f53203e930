#pragma once

#include "json/JsonFwd.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace StringNullExt
{
    /// The first of text and others that holds more than white space,
    /// trimmed; "" when none does. A null text counts as absent.
    QString takeFirstValid(const QString &text, const QList<QString> &others);
}

namespace StringExtension
{
    /// Texts at least this long are decoded off the calling thread.
    inline constexpr qsizetype backgroundJsonThreshold = 51200;
    [[nodiscard]] constexpr bool decodesInBackground(qsizetype length)
    {
        return length >= backgroundJsonThreshold;
    }

    /// MD5 of the UTF-8 bytes as 32 lowercase hexadecimal digits.
    QString toMd5(const QString &text);
    /// Decodes JSON text; long texts are decoded in a worker. A format error
    /// comes back as its message.
    QCoro::Task<tl::expected<Json, QString>> commonToJSON(QString text);
    /// True for an http, https or ftp address with a host.
    bool isUrl(const QString &text);
    bool isSvg(const QString &text);
    /// The Base64 bytes after the first "base64," up to the end of that line;
    /// none when that part is missing, empty or not valid Base64.
    std::optional<QByteArray> getBase64(const QString &text);
}
