#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "common/AsyncLock.h"
#include "network/RemoteConfigTargets.h"
#include "json/Json.h"

class Preferences;

/// The dashboard banner the service publishes.
struct MelvoraBanner
{
    QString id; ///< 1 to 40 of A–Z, a–z, 0–9, "_" and "-"
    QString level; ///< "warn" or "info"
    QString text; ///< trimmed, not empty
    QString action; ///< "none", "open_cs", "update_app" or "update_sub"
    std::optional<qint64> until; ///< seconds since the epoch; none: no expiry

    /// Nothing unless the value is a well-formed banner object.
    [[nodiscard]] static std::optional<MelvoraBanner> parse(const Json &raw);
    [[nodiscard]] Json toJson() const;

    bool operator==(const MelvoraBanner &) const = default;
};

/// The accepted remote application configuration.
struct MelvoraAppConfig
{
    static constexpr qsizetype maxCsHosts = 5;
    static constexpr qsizetype maxTextLength = 300;
    static constexpr qsizetype maxBannerTextLength = 200;
    /// Larger pushes and stored texts are never read.
    static constexpr qsizetype maxSize = 65536;

    qint64 seq = 0;
    QStringList cs;
    std::optional<QString> downloadPage;
    std::optional<QString> inviteBase;
    std::optional<QString> telegram;
    std::optional<QString> officialSite;
    /// Language code to (message key to text), in the order pushed.
    Json texts = Json::object();
    std::optional<MelvoraBanner> banner;

    /// The stored form: every key present, nulls included.
    [[nodiscard]] Json toStoredJson() const;
    /// The stored form as compact JSON text.
    [[nodiscard]] QString storedText() const;

    bool operator==(const MelvoraAppConfig &) const = default;
};

/// `raw` merged into `current`, or nothing when the push is refused (not an
/// object, or a missing, fractional, negative or older "seq"). Pure.
[[nodiscard]] std::optional<MelvoraAppConfig> mergeMelvoraAppConfig(const MelvoraAppConfig &current, const Json &raw);
/// At most five "https://<host>/cs.html" addresses on the service's trusted
/// hosts, lower-cased and without duplicates.
[[nodiscard]] QStringList sanitizeCsHosts(const Json &raw);
/// The trimmed text when it is a link to a channel on the short-link host.
[[nodiscard]] std::optional<QString> sanitizeTelegramUrl(const Json &raw);
/// The known languages and keys with texts of 1 to 300 characters (trimmed)
/// holding no braces.
[[nodiscard]] Json sanitizeTexts(const Json &raw);
/// The language code texts are looked up under for a locale name.
[[nodiscard]] QString melvoraTextLocale(const QString &localeName);

/// Owns the current remote configuration: applies pushes from the version
/// document, stores and restores it, and answers the lookups of the pages.
class MelvoraRemoteConfig final : public QObject, public IRemoteAppConfig
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraRemoteConfig)

public:
    static constexpr auto preferenceKey = "mw_app_config_v1";

    struct Dependencies
    {
        Preferences &preferences;
        /// Where "hosts"."panel" goes, even when the rest is refused.
        IRemotePanelHosts &panelHosts;
        /// Told each accepted non-null "invite_base".
        std::function<void(const QString &)> setInviteBase {};
        /// The locale name texts are chosen by; the current language by default.
        std::function<QString()> localeName {};
    };

    explicit MelvoraRemoteConfig(Dependencies dependencies, QObject *parent = nullptr);
    ~MelvoraRemoteConfig() override;

    /// Applies one pushed "app_config" value. Applies run one after another;
    /// errors are swallowed.
    [[nodiscard]] QCoro::Task<> applyRemote(Json value) override;
    /// Restores the stored record; errors leave the default.
    [[nodiscard]] QCoro::Task<> load();

    [[nodiscard]] const MelvoraAppConfig &current() const { return m_current; }
    /// Raised by one each time the record is replaced.
    [[nodiscard]] qint64 revision() const { return m_revision; }

    /// The pushed support pages, then the built-in ones.
    [[nodiscard]] QStringList csHosts() const;
    /// The pushed text of `key` in the current language, else `fallback`.
    [[nodiscard]] QString text(const QString &key, const QString &fallback) const;
    [[nodiscard]] QString downloadPageUrl() const;
    [[nodiscard]] QString officialSiteUrl() const;
    [[nodiscard]] QString telegramUrl() const;

    [[nodiscard]] static const QStringList &builtInCsHosts();
    [[nodiscard]] static QString builtInDownloadPage();
    [[nodiscard]] static QString builtInOfficialSite();
    [[nodiscard]] static QString builtInTelegram();

Q_SIGNALS:
    void revisionChanged(qint64 revision);

private:
    QCoro::Task<> applyNow(Json value);
    void replace(MelvoraAppConfig record);

    Dependencies m_deps;
    MelvoraAppConfig m_current;
    qint64 m_revision = 0;
    AsyncLock m_applies;
};
