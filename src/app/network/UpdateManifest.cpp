/*
 * Looks for a newer client version in a JSON document and passes on the remote settings it
 * carries. checkForUpdate awaits fetchDocument, which walks addresses() until one of them gives a
 * JSON object. It then hands the invite base, the panel hosts and the app config to their targets,
 * in that order, before it compares versions. The coroutines keep a weak pointer to m_alive and
 * test it after a wait, before they touch members again.
 */
#include "network/UpdateManifest.h"

#include "common/CommonPrint.h"
#include "common/CoreTasks.h"
#include "common/SecretRedaction.h"
#include "common/Utils.h"
#include "json/Json.h"

#include <QCoreApplication>
#include <QSet>

using namespace Qt::StringLiterals;

namespace
{
    // Upper case fails here, so normalizeSha256 lowers the text before it asks.
    bool isSha256Hex(const QString &digest)
    {
        return digest.size() == 64 && std::all_of(digest.cbegin(), digest.cend(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        });
    }

    // The pointer refers into `object` and is valid only while that object lives. Null stands both
    // for a missing key and for a value that is not an object.
    const Json *member(const Json &object, const char *key)
    {
        if (!object.is_object())
            return nullptr;
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    // Returns a copy, so unlike member() the result does not depend on the lifetime of `object`.
    // An absent member and an explicit null look the same to the caller.
    Json memberOrNull(const Json &object, const char *key)
    {
        const Json *value = member(object, key);
        return value ? *value : Json();
    }

    // A missing value or one of another type reads as empty text, which checkForUpdate treats as
    // no version.
    QString textOf(const Json *value)
    {
        return value && value->is_string() ? value->get<QString>() : QString();
    }
}

std::optional<QString> normalizeSha256(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString digest = value.get<QString>().trimmed().toLower();
    if (!isSha256Hex(digest))
        return std::nullopt;
    return digest;
}

std::optional<VettedDownload> vetUpdateDownload(
    const Json &downloadUrl, const Json &sha256, const QStringList &allowedHosts)
{
    const std::optional<QString> normalized = normalizeSha256(sha256);
    if (!downloadUrl.is_string() || !normalized)
        return std::nullopt;
    const QString digest = *normalized;
    const QString address = downloadUrl.get<QString>().trimmed();
    // Strict mode makes QUrl reject malformed text; the default mode would try to repair it first.
    const QUrl url(address, QUrl::StrictMode);
    // port() is -1 when the address names no port. An explicit 443 passes, 8443 does not.
    if (!url.isValid() || url.scheme() != "https"_L1 || url.host().isEmpty() || (url.port() != -1 && url.port() != 443)
        || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString host = url.host().toLower();
    // Whole host names are compared, so a subdomain of an allowed host needs its own entry.
    if (!std::any_of(allowedHosts.cbegin(), allowedHosts.cend(),
            [&host](const QString &allowed) { return allowed.compare(host, Qt::CaseInsensitive) == 0; }))
        return std::nullopt;
    return VettedDownload { digest, address };
}

QList<QUrl> UpdateManifestConfig::defaultBuiltInAddresses()
{
    return {
        QUrl(u"https://melvora.com/downloads/version.json"_s),
        QUrl(u"https://www.melvora.com/downloads/version.json"_s),
        QUrl(u"https://api.melvora.com/downloads/version.json"_s),
        QUrl(u"https://panel.melvora.com/downloads/version.json"_s),
    };
}

QStringList UpdateManifestConfig::defaultDownloadHosts()
{
    return { u"dl.melvora.com"_s, u"download.melvora.com"_s };
}

QUrl UpdateManifestConfig::defaultDownloadPage()
{
    return QUrl(u"https://dl.melvora.com/"_s);
}

UpdateManifest::UpdateManifest(HttpClient &client, IRemotePanelHosts &panelHosts, IRemoteInviteBase &inviteBase,
    IRemoteAppConfig &appConfig, UpdateManifestConfig config)
    : m_client(client)
    , m_panelHosts(panelHosts)
    , m_inviteBase(inviteBase)
    , m_appConfig(appConfig)
    , m_config(std::move(config))
{
    // Calling an empty std::function throws, so checkForUpdate relies on this default being set.
    if (!m_config.installedVersion)
        m_config.installedVersion = [] { return QCoreApplication::applicationVersion(); };
}

Json UpdateManifest::netError()
{
    Json result = Json::object();
    result["__net_error__"] = true;
    return result;
}

bool UpdateManifest::isNetError(const std::optional<Json> &result)
{
    // No value means that no newer version is offered, which is not an error.
    if (!result || !result->is_object())
        return false;
    const auto it = result->find("__net_error__");
    return it != result->end() && it->is_boolean() && it->get<bool>();
}

QList<QUrl> UpdateManifest::addresses() const
{
    QList<QUrl> result;
    QSet<QString> seen;
    auto add = [&result, &seen](const QUrl &url) {
        // The fully encoded text is the key, so two spellings that encode alike count as one
        // address.
        const QString key = url.toString(QUrl::FullyEncoded);
        if (!url.isValid() || seen.contains(key))
            return;
        seen.insert(key);
        result.append(url);
    };
    const QStringList hosts = m_panelHosts.currentHosts();
    // The entry has to carry the scheme itself, since only the path is added here.
    for (const QString &host : hosts)
        add(QUrl(host + manifestPath));
    for (const QUrl &url : std::as_const(m_config.builtInAddresses))
        add(url);
    return result;
}

QCoro::Task<std::optional<Json>> UpdateManifest::fetchDocument()
{
    const std::weak_ptr<bool> alive = m_alive;
    // The list is taken once, so panel hosts that change during a wait do not affect this round.
    const QList<QUrl> urls = addresses();
    for (const QUrl &url : urls) {
        auto request = m_client.get(url, {}, {}, m_config.limits);
        HttpResult response = co_await std::move(request);
        // m_client and m_config are gone with the manifest, so the loop must not go on to another
        // address.
        if (alive.expired())
            co_return std::nullopt;
        if (!response) {
            appLog(redactSecrets(u"checkForUpdate "_s + url.toString() + u" failed"_s), LogLevel::warning);
            continue;
        }
        if (response->statusCode != 200)
            continue;
        // Outside content: decoded with the nesting bound of every reply.
        const tl::expected<Json, QString> decoded = CoreTasks::decodeJsonUtf8(
            std::string_view(response->body.constData(), static_cast<size_t>(response->body.size())));
        if (!decoded) {
            appLog(redactSecrets(u"checkForUpdate "_s + url.toString() + u" failed"_s), LogLevel::warning);
            continue;
        }
        // Valid JSON that is not an object, such as an array, counts as a miss and the next
        // address is tried.
        if (decoded->is_object())
            co_return *decoded;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> UpdateManifest::checkForUpdate()
{
    const std::weak_ptr<bool> alive = m_alive;
    auto fetch = fetchDocument();
    const std::optional<Json> fetched = co_await std::move(fetch);
    // A manifest destroyed during the fetch gives the same result as a fetch that found nothing.
    if (!fetched || alive.expired())
        co_return netError();
    const Json document = *fetched;

    // Applied on every successful fetch, whatever the version test says.
    m_inviteBase.applyRemote(memberOrNull(document, "invite_base"));
    // Finished before the app config is applied. An absent member still reaches its target, as
    // null.
    auto hosts = m_panelHosts.applyRemote(memberOrNull(document, "panel_hosts"));
    co_await std::move(hosts);
    if (alive.expired())
        co_return netError();
    auto appConfig = m_appConfig.applyRemote(memberOrNull(document, "app_config"));
    co_await std::move(appConfig);
    if (alive.expired())
        co_return netError();

    const Json platforms = memberOrNull(document, "platforms");
    const std::string platformKey = m_config.platformKey.toStdString();
    // Points into `platforms`, which therefore has to stay a local for the rest of the method.
    const Json *platform = member(platforms, platformKey.c_str());
    if (!platform || !platform->is_object())
        co_return std::nullopt;
    const QString latest = textOf(member(*platform, "latest_version"));
    if (latest.isEmpty())
        co_return std::nullopt;
    // A positive result means the manifest is ahead. An equal or older version gives no offer, and
    // a pair that cannot be compared gives the net error.
    const auto newer = Utils::compareVersions(latest, m_config.installedVersion());
    if (!newer) {
        appLog(u"checkForUpdate failed"_s, LogLevel::warning);
        co_return netError();
    }
    if (*newer <= 0)
        co_return std::nullopt;

    // A failed vetting does not suppress the offer: address and digest become null together, while
    // version and changelog still go out.
    const auto vetted = vetUpdateDownload(
        memberOrNull(*platform, "download_url"), memberOrNull(*platform, "sha256"), m_config.allowedDownloadHosts);
    Json offer = Json::object();
    // A latest_version of 1.4.0 becomes the tag v1.4.0.
    offer["tag_name"] = QString(u"v"_s + latest);
    offer["body"] = memberOrNull(*platform, "changelog");
    offer["download_url"] = vetted ? Json(vetted->url) : Json();
    offer["sha256"] = vetted ? Json(vetted->sha256) : Json();
    co_return offer;
}
