/*
 * Text helpers that share no state: picking a non-blank text, hashing, decoding JSON and
 * recognising URLs, SVG names and embedded Base64. Failure comes back as a value, be it an empty
 * string, false, nullopt or an error text. JSON decoding is the one coroutine here.
 */
#include "common/StringExt.h"

#include <QCryptographicHash>
#include <QUrl>

#include "common/CoreTasks.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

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
    // The size counts UTF-16 units: 51199 are decoded right here, 51200 go to the task.
    if (!decodesInBackground(text.size()))
        co_return CoreTasks::decodeJson(text);
    // A named task: g++ 12 mishandles temporaries inside co_await expressions.
    auto task = CoreTasks::decodeJSONTask(text);
    auto decoded = co_await std::move(task);
    co_return decoded;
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
    // The decoder tolerates missing padding, the length test does not: "YWI=" gives "ab", "YWI"
    // gives none.
    if (!decoded || rest.size() % 4 != 0)
        return std::nullopt;
    return *decoded;
}
