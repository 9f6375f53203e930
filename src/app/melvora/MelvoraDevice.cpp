/*
 * Builds the value of a device header that goes out only with requests to the service's own
 * subscription URLs. headersFor() checks the URL first, then value() gathers an install id, a
 * device model and an optional version and joins them with semicolons. The id comes from the
 * preferences or is made and stored on first use, and concurrent first callers share one load.
 * Model and version are asked of the device source under a time limit and sanitised, because the
 * formatter escapes nothing. Waits run under a guard tied to the header object.
 */
#include "melvora/MelvoraDevice.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include "common/Clock.h"
#include "common/WithTimeout.h"
#include "melvora/MelvoraOwnHosts.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Applies to the model and the version separately, so a first value() call can spend up to 3 s
    // on each, one after the other.
    constexpr auto deviceInfoBudget = 3s;

    // ASCII only, unlike QChar::isLetter(). The semicolon is left out on purpose of the format: it
    // separates the header's fields, so a model must not contain one.
    bool isModelChar(QChar c)
    {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u' '
            || u == u'_' || u == u'.' || u == u',' || u == u'(' || u == u')' || u == u'+' || u == u'-';
    }
}

QString newMelvoraInstallId()
{
    // QRandomGenerator::system() draws from the platform's secure source.
    QByteArray bytes(16, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    // Two hex digits per byte give 32 characters, the form isValidMelvoraInstallId() accepts when
    // the id is read back.
    return QString::fromLatin1(bytes.toHex());
}

bool isValidMelvoraInstallId(const std::optional<QString> &id)
{
    static const QRegularExpression pattern(u"^[0-9a-f]{32}$"_s);
    return id && pattern.match(*id).hasMatch();
}

QCoro::Task<QString> loadOrCreateMelvoraInstallId(MelvoraInstallIdRead read, MelvoraInstallIdWrite write)
{
    auto reading = read();
    const std::optional<QString> stored = co_await std::move(reading);
    if (isValidMelvoraInstallId(stored))
        co_return *stored;
    const QString fresh = newMelvoraInstallId();
    auto writing = write(fresh);
    const bool written = co_await std::move(writing);
    Q_UNUSED(written); // the next process then makes another one
    co_return fresh;
}

std::optional<QString> sanitizeMelvoraAppVersion(const std::optional<QString> &version)
{
    if (!version)
        return std::nullopt;
    QString text = version->trimmed();
    if (text.startsWith(u'v') || text.startsWith(u'V'))
        text.remove(0, 1);
    // The prefix must open with a digit, so "v.5" gives nothing: once the v is gone, a dot leads.
    static const QRegularExpression prefix(u"^[0-9][0-9.]{0,15}"_s);
    const QRegularExpressionMatch match = prefix.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString result = match.captured(0);
    while (result.endsWith(u'.'))
        result.chop(1);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

QString sanitizeMelvoraDeviceModel(const QString &model)
{
    QString kept;
    kept.reserve(model.size());
    for (const QChar c : model) {
        if (isModelChar(c))
            kept.append(c);
    }
    // Runs after the filter, because a dropped character can leave two spaces side by side: "Mac ®
    // Pro" becomes "Mac  Pro", then "Mac Pro".
    static const QRegularExpression spaces(u" {2,}"_s);
    kept.replace(spaces, u" "_s);
    kept = kept.trimmed();
    // The cut can fall right behind a space, hence the second trim. Only ASCII is left here, so 64
    // characters are also 64 bytes.
    if (kept.size() > 64)
        kept = kept.left(64).trimmed();
    return kept;
}

QString pickMelvoraDeviceModel(const QList<std::optional<QString>> &candidates)
{
    // List order is the order of preference; a candidate made up only of dropped characters counts
    // as empty and the next one is tried.
    for (const auto &candidate : candidates) {
        if (!candidate)
            continue;
        const QString sanitized = sanitizeMelvoraDeviceModel(*candidate);
        if (!sanitized.isEmpty())
            return sanitized;
    }
    return {};
}

QString formatMelvoraDeviceHeader(
    const std::optional<QString> &appVersion, const QString &installId, const QString &model)
{
    // Nothing is escaped here: callers must pass a hex id and sanitised texts, or a stray
    // semicolon would shift the fields.
    QString value = u"v1;"_s + installId + u";macos;"_s + model;
    if (appVersion)
        value += u';' + *appVersion;
    return value;
}

QString MelvoraSystemDeviceSource::osVersionString() const
{
    return QSysInfo::prettyProductName();
}

QCoro::Task<std::optional<IMelvoraDeviceSource::MacModel>> MelvoraSystemDeviceSource::macModel()
{
    // Only a Mac describes itself; elsewhere the OS version stands in.
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MelvoraSystemDeviceSource::appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    co_return version.isEmpty() ? std::nullopt : std::optional<QString>(version);
}

MelvoraDeviceHeader::MelvoraDeviceHeader(Preferences &preferences, IMelvoraDeviceSource &source, Clock &clock)
    : m_preferences(preferences)
    , m_source(source)
    , m_clock(clock)
{
}

QCoro::Task<QString> MelvoraDeviceHeader::installId()
{
    if (m_installId)
        co_return *m_installId;
    const Completer<QString> load = m_installIdLoad.join([this](Completer<QString> done) { loadInstallId(done); });
    QString id = co_await load;
    co_return id;
}

QCoro::Task<QString> MelvoraDeviceHeader::loadInstallId(Completer<QString> done)
{
    // The callbacks capture this pointer rather than the header itself, so the preferences must
    // outlive a load in progress.
    Preferences *preferences = &m_preferences;
    // A header that went while its callers waited takes them along: they
    // belong to the same session and are gone as well.
    auto loading = m_lifetime.guard(loadOrCreateMelvoraInstallId(
        [preferences]() -> QCoro::Task<std::optional<QString>> {
            co_return preferences->getString(QString::fromLatin1(installIdKey));
        },
        [preferences](QString id) -> QCoro::Task<bool> {
            auto writing = preferences->setString(QString::fromLatin1(installIdKey), id);
            const bool ok = co_await std::move(writing);
            co_return ok;
        }));
    const QString id = co_await std::move(loading);
    // The id is kept before the shared load is reset and the waiters are completed. A caller that
    // arrives from then on finds m_installId set and does not start a second load.
    m_installId = id;
    m_installIdLoad.reset();
    done.complete(id);
    co_return id;
}

QCoro::Task<std::optional<QString>> MelvoraDeviceHeader::value()
{
    auto idTask = m_lifetime.guard(installId());
    const QString id = co_await std::move(idTask);

    if (!m_model) {
        const QString osVersion = m_source.osVersionString();
        auto asking = m_lifetime.guard(withTimeout<std::optional<IMelvoraDeviceSource::MacModel>>(
            m_source.macModel(), {},
            []() -> QCoro::Task<std::optional<IMelvoraDeviceSource::MacModel>> { co_return std::nullopt; },
            deviceInfoBudget, m_clock));
        const auto mac = co_await std::move(asking);
        // An empty model is stored too, so the source is asked for it until one answer or timeout
        // and not again after that.
        m_model = mac ? pickMelvoraDeviceModel({ mac->modelName, mac->modelIdentifier, osVersion })
                      : pickMelvoraDeviceModel({ osVersion });
    }
    if (!m_appVersion) {
        auto asking = m_lifetime.guard(withTimeout<std::optional<QString>>(
            m_source.appVersion(), {}, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
            deviceInfoBudget, m_clock));
        const auto version = co_await std::move(asking);
        m_appVersion = sanitizeMelvoraAppVersion(version);
    }
    co_return formatMelvoraDeviceHeader(m_appVersion, id, *m_model);
}

QCoro::Task<HttpHeaders> MelvoraDeviceHeader::headersFor(QString url, QStringList trustedHosts)
{
    // Comes before value(), so a foreign URL neither creates an install id nor waits for the
    // device source.
    if (!isMelvoraOwnSubscriptionUrl(url, trustedHosts))
        co_return HttpHeaders {};
    auto building = value();
    const std::optional<QString> header = co_await std::move(building);
    if (!header)
        co_return HttpHeaders {};
    co_return HttpHeaders { { QByteArray(headerName), header->toUtf8() } };
}
