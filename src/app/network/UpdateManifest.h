#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "network/HttpClient.h"
#include "network/RemoteConfigTargets.h"
#include "json/JsonFwd.h"

/// A download offered by the manifest that passed the vetting.
struct VettedDownload
{
    /// 64 lowercase hexadecimal digits.
    QString sha256;
    /// The trimmed https address.
    QString url;

    bool operator==(const VettedDownload &) const = default;
};

/// 64 lowercase hexadecimal digits from a text value (blanks around it and
/// upper case accepted); nothing for anything else.
[[nodiscard]] std::optional<QString> normalizeSha256(const Json &value);

/// The manifest's "download_url" and "sha256" values, when the digest is a
/// SHA-256 in hexadecimal (blanks around it and upper case are accepted) and
/// the address is an https address on one of `allowedHosts`, without port
/// (443 counts as none) or user information. Nothing otherwise.
[[nodiscard]] std::optional<VettedDownload> vetUpdateDownload(
    const Json &downloadUrl, const Json &sha256, const QStringList &allowedHosts);

/// Where the manifest is looked for and what it is compared with.
struct UpdateManifestConfig
{
    /// Tried after the panel hosts' own manifests, in this order.
    QList<QUrl> builtInAddresses = defaultBuiltInAddresses();
    /// The member of "platforms" that describes this client.
    QString platformKey = QStringLiteral("macos_x64");
    /// Hosts an update download may come from.
    QStringList allowedDownloadHosts = defaultDownloadHosts();
    /// The installed version; default: the application's version.
    std::function<QString()> installedVersion;
    /// Each fetch as the panel's JSON answers: connect within 8 s, each
    /// piece within 20 s, the whole document within a minute and 4 MiB.
    HttpTimeouts limits { std::chrono::seconds(8), std::chrono::seconds(20), std::chrono::seconds(60),
        4 * 1024 * 1024 };

    [[nodiscard]] static QList<QUrl> defaultBuiltInAddresses();
    [[nodiscard]] static QStringList defaultDownloadHosts();
    /// The service's download page, opened when no in-app update is offered.
    [[nodiscard]] static QUrl defaultDownloadPage();
};

/// Fetches the service's version document, applies the remote configuration
/// it carries and tells whether a newer client is offered.
class UpdateManifest final
{
public:
    /// Path of the manifest below a panel host.
    static constexpr QStringView manifestPath = u"/downloads/version.json";

    /// `client` is the default client of Request (browser user agent, process
    /// proxy rule, no time limits). Everything passed must outlive this
    /// object and its tasks.
    UpdateManifest(HttpClient &client, IRemotePanelHosts &panelHosts, IRemoteInviteBase &inviteBase,
        IRemoteAppConfig &appConfig, UpdateManifestConfig config = {});

    /// The addresses tried, in order: each panel host's manifest, then the
    /// built-in ones; duplicates removed (first occurrence kept).
    [[nodiscard]] QList<QUrl> addresses() const;

    /// Nothing when the document offers no newer version for this platform;
    /// {"tag_name": "v" + version, "body", "download_url", "sha256"} when it
    /// does (the download fields null unless vetted); {"__net_error__": true}
    /// when no address gave a document or the document could not be read.
    /// Never throws.
    [[nodiscard]] QCoro::Task<std::optional<Json>> checkForUpdate();

    /// The result that stands for "no document could be read".
    [[nodiscard]] static Json netError();
    [[nodiscard]] static bool isNetError(const std::optional<Json> &result);

private:
    QCoro::Task<std::optional<Json>> fetchDocument();

    HttpClient &m_client;
    IRemotePanelHosts &m_panelHosts;
    IRemoteInviteBase &m_inviteBase;
    IRemoteAppConfig &m_appConfig;
    UpdateManifestConfig m_config;
    /// A fetch that resumes after the manifest went stops there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
