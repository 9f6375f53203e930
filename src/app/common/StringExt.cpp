#include "common/StringExt.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace
{
    tl::expected<Json, QString> decodeJson(const QString &text)
    {
        try {
            return Json::parse(text.toStdString());
        } catch (const Json::exception &error) {
            return tl::unexpected(QString::fromUtf8(error.what()));
        }
    }
}

QString StringNullExt::takeFirstValid(const QString &text, const QList<QString> &others)
{
    if (const QString trimmed = text.trimmed(); !trimmed.isEmpty())
        return trimmed;
    for (const QString &other : others) {
        if (const QString trimmed = other.trimmed(); !trimmed.isEmpty())
            return trimmed;
    }
    return u""_s;
}

QString StringExtension::toMd5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QCoro::Task<tl::expected<Json, QString>> StringExtension::commonToJSON(QString text)
{
    if (text.size() < backgroundJsonThreshold)
        co_return decodeJson(text);
    // The text goes to the worker as an argument: with g++ 12 a lambda that
    // moves a coroutine parameter (`[t = std::move(text)]`) frees it twice.
    co_return co_await QtConcurrent::run(&decodeJson, text);
}

bool StringExtension::isUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    return (scheme == "http"_L1 || scheme == "https"_L1 || scheme == "ftp"_L1) && !url.host().isEmpty();
}

bool StringExtension::isSvg(const QString &text)
{
    return text.endsWith(".svg"_L1);
}

std::optional<QByteArray> StringExtension::getBase64(const QString &text)
{
    static const QLatin1StringView marker("base64,");
    const qsizetype start = text.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    QStringView rest = QStringView(text).mid(start + marker.size());
    if (const qsizetype end = rest.indexOf(u'\n'); end >= 0)
        rest = rest.left(end);
    if (rest.endsWith(u'\r'))
        rest.chop(1);
    if (rest.isEmpty())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(rest.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || rest.size() % 4 != 0)
        return std::nullopt;
    return *decoded;
}
