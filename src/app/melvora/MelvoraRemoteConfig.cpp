/*
 * Turns a pushed configuration document into a checked record, keeps it in the preferences, and
 * answers lookups from it with built-in values as the fallback. A push enters through applyRemote,
 * which queues it for applyNow; that hands on the panel hosts, merges the rest into m_current,
 * swaps the record in through replace and then stores it. load sends the stored text through the
 * same merge, so restored values are checked again. It merges into a default record and does not
 * wait in the queue, so it belongs before the first push.
 */
#include "melvora/MelvoraRemoteConfig.h"

#include <QRegularExpression>
#include <QUrl>

#include <limits>

#include "l10n/Messages.h"
#include "melvora/MelvoraPanelHosts.h"
#include "network/UpdateManifest.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

namespace
{
    const QStringList &remoteTextLanguages()
    {
        static const QStringList languages { u"zh_CN"_s, u"zh_Hant"_s, u"en"_s, u"ja"_s, u"ru"_s };
        return languages;
    }

    const QStringList &remoteTextKeys()
    {
        static const QStringList keys { u"mvTrialSpecs"_s, u"mvAlreadyClaimedBuyStarter"_s, u"mvBuyStarterPack"_s,
            u"mvStarterPackSpecs"_s, u"mvAboutTagline"_s };
        return keys;
    }

    const QStringList &bannerActions()
    {
        static const QStringList actions { u"none"_s, u"open_cs"_s, u"update_app"_s, u"update_sub"_s };
        return actions;
    }

    Json remoteOptionalText(const std::optional<QString> &value)
    {
        return value ? Json(*value) : Json();
    }

    /// A signed 64-bit integer written without fraction or exponent.
    std::optional<qint64> remoteExactInteger(const Json &value)
    {
        // Unsigned comes first because the JSON library also reports unsigned numbers as integers.
        // 9223372036854775808 is one above the qint64 maximum and is refused here instead of
        // wrapping to a negative number. Values such as 5.0 or 1e3 are parsed as floating point
        // and fall through to nothing.
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return static_cast<qint64>(number);
        }
        if (value.is_number_integer())
            return value.get<qint64>();
        return std::nullopt;
    }

    // The pointer refers into `object`, so it is valid only while that value lives unchanged. A
    // member holding JSON null gives a non-null pointer, which lets the merge tell "present but
    // null" from "absent".
    const Json *remoteMember(const Json &object, const char *key)
    {
        if (!object.is_object())
            return nullptr;
        const auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    }

    /// The field rule: absent gives the default (none), present is sanitised
    /// and a null result keeps the current value.
    std::optional<QString> remoteMergedText(const Json *parent, const char *key, const std::optional<QString> &current,
        const std::function<std::optional<QString>(const Json &)> &sanitize)
    {
        const Json *value = parent ? remoteMember(*parent, key) : nullptr;
        if (!value)
            return std::nullopt;
        auto sanitized = sanitize(*value);
        if (!sanitized || sanitized->isEmpty())
            return current;
        return sanitized;
    }
}

// A bad id, text or expiry rejects the whole banner, while an unknown level or action falls back
// to "info" or "none" so the message can still be shown.
std::optional<MelvoraBanner> MelvoraBanner::parse(const Json &raw)
{
    if (!raw.is_object())
        return std::nullopt;
    static const QRegularExpression idPattern(u"^[A-Za-z0-9_-]{1,40}$"_s);
    const Json *id = remoteMember(raw, "id");
    if (!id || !id->is_string())
        return std::nullopt;
    const QString idText = id->get<QString>();
    if (!idPattern.match(idText).hasMatch())
        return std::nullopt;
    const Json *text = remoteMember(raw, "text");
    if (!text || !text->is_string())
        return std::nullopt;
    const QString untrimmed = text->get<QString>();
    const QString trimmed = untrimmed.trimmed();
    // The length limit applies to the text before trimming, in UTF-16 units, so surrounding spaces
    // count towards the 200. sanitizeTexts measures after trimming instead.
    if (trimmed.isEmpty() || untrimmed.size() > MelvoraAppConfig::maxBannerTextLength)
        return std::nullopt;
    MelvoraBanner banner;
    banner.id = idText;
    banner.text = trimmed;
    const Json *level = remoteMember(raw, "level");
    banner.level = level && level->is_string() && level->get<std::string>() == "warn" ? u"warn"_s : u"info"_s;
    const Json *action = remoteMember(raw, "action");
    banner.action = u"none"_s;
    if (action && action->is_string() && bannerActions().contains(action->get<QString>()))
        banner.action = action->get<QString>();
    const Json *until = remoteMember(raw, "until");
    // Null means no expiry, and toJson writes it that way, so a stored banner parses back. An
    // unusable value must drop the banner, because an empty `until` would make it permanent.
    if (until && !until->is_null()) {
        banner.until = remoteExactInteger(*until);
        if (!banner.until)
            return std::nullopt;
    }
    return banner;
}

Json MelvoraBanner::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["level"] = level;
    json["text"] = text;
    json["action"] = action;
    json["until"] = until ? Json(*until) : Json();
    return json;
}

// Uses the same key layout as a push, which is what lets load pass the result to
// mergeMelvoraAppConfig. Renaming a key here without changing the merge would lose that field at
// the next restore.
Json MelvoraAppConfig::toStoredJson() const
{
    Json json = Json::object();
    json["seq"] = seq;
    Json hosts = Json::object();
    hosts["cs"] = Json::array();
    for (const QString &url : cs)
        hosts["cs"].push_back(url);
    hosts["download_page"] = remoteOptionalText(downloadPage);
    hosts["invite_base"] = remoteOptionalText(inviteBase);
    json["hosts"] = std::move(hosts);
    Json links = Json::object();
    links["telegram"] = remoteOptionalText(telegram);
    links["official_site"] = remoteOptionalText(officialSite);
    json["links"] = std::move(links);
    json["texts"] = texts;
    json["banner"] = banner ? banner->toJson() : Json();
    return json;
}

QString MelvoraAppConfig::storedText() const
{
    // The replace handler substitutes invalid UTF-8 instead of throwing. applyNow also compares
    // two of these texts to detect a change, so the output must depend on nothing but the record.
    return QString::fromStdString(toStoredJson().dump(-1, ' ', false, Json::error_handler_t::replace));
}

QStringList sanitizeCsHosts(const Json &raw)
{
    QStringList result;
    if (!raw.is_array())
        return result;
    for (const Json &element : raw) {
        // The cap counts accepted addresses, so rejected entries and duplicates do not use up
        // places. A bad entry is skipped without discarding the rest of the list.
        if (result.size() >= MelvoraAppConfig::maxCsHosts)
            break;
        if (!element.is_string())
            continue;
        const QUrl url(element.get<QString>().trimmed(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().toLower() != "https"_L1 || url.host().isEmpty())
            continue;
        // The default port written out is the same address.
        if ((url.port() != -1 && url.port() != 443) || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
            || url.path(QUrl::FullyEncoded) != "/cs.html"_L1)
            continue;
        const QString host = url.host().toLower();
        if (!isMelvoraTrustedRemoteHost(host))
            continue;
        // The address is rebuilt from the host alone, so spellings that differ in letter case or
        // in a written port 443 become one string. The duplicate checks here and in csHosts
        // compare plain text and depend on this.
        const QString address = u"https://"_s + host + u"/cs.html"_s;
        if (!result.contains(address))
            result.append(address);
    }
    return result;
}

std::optional<QString> sanitizeTelegramUrl(const Json &raw)
{
    if (!raw.is_string())
        return std::nullopt;
    static const QRegularExpression pattern(u"^https://t\\.me/[A-Za-z0-9_]{5,32}/?$"_s);
    const QString trimmed = raw.get<QString>().trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    return trimmed;
}

Json sanitizeTexts(const Json &raw)
{
    Json result = Json::object();
    if (!raw.is_object())
        return result;
    for (const auto &[language, entries] : raw.items()) {
        if (!remoteTextLanguages().contains(QString::fromStdString(language)) || !entries.is_object())
            continue;
        Json kept = Json::object();
        for (const auto &[key, value] : entries.items()) {
            if (!remoteTextKeys().contains(QString::fromStdString(key)) || !value.is_string())
                continue;
            const QString text = value.get<QString>().trimmed();
            // Length is counted in UTF-16 units, so a character outside the basic plane, such as
            // most emoji, takes two of the 300.
            if (text.isEmpty() || text.size() > MelvoraAppConfig::maxTextLength || text.contains(u'{')
                || text.contains(u'}'))
                continue;
            kept[key] = text;
        }
        // A language with no usable text is left out, so an empty result means that nothing in the
        // push was usable. The merge relies on this to decide whether to keep the current texts.
        if (!kept.empty())
            result[language] = std::move(kept);
    }
    return result;
}

// Each field follows one of three paths: absent clears it, present and valid replaces it, present
// but unusable keeps the current value. The banner differs: an unusable or null one clears it.
// Neither argument is changed, so a refused push leaves no trace.
std::optional<MelvoraAppConfig> mergeMelvoraAppConfig(const MelvoraAppConfig &current, const Json &raw)
{
    if (!raw.is_object())
        return std::nullopt;
    // A reset is handled before "seq" is looked at, so it needs none. The default record has seq
    // 0, after which any non-negative number is accepted again.
    if (const Json *reset = remoteMember(raw, "reset"); reset && reset->is_boolean() && reset->get<bool>())
        return MelvoraAppConfig {};
    const Json *seqValue = remoteMember(raw, "seq");
    const std::optional<qint64> seq = seqValue ? remoteExactInteger(*seqValue) : std::nullopt;
    // An equal number is accepted: with current seq 7, a push with 7 or 8 is merged and one with 6
    // is refused.
    if (!seq || *seq < 0 || *seq < current.seq)
        return std::nullopt;

    const Json *hosts = remoteMember(raw, "hosts");
    // A "hosts" value of the wrong type counts as absent, so its fields are cleared rather than
    // kept. "links" is treated the same way.
    if (hosts && !hosts->is_object())
        hosts = nullptr;
    const Json *links = remoteMember(raw, "links");
    if (links && !links->is_object())
        links = nullptr;
    const auto baseUrl = [](const Json &value) { return sanitizeRemoteBaseUrl(value); };

    // Starts from defaults, not from `current`; this is what makes an absent field disappear from
    // the record.
    MelvoraAppConfig merged;
    merged.seq = *seq;
    if (const Json *cs = hosts ? remoteMember(*hosts, "cs") : nullptr) {
        const QStringList sanitized = sanitizeCsHosts(*cs);
        merged.cs = sanitized.isEmpty() ? current.cs : sanitized;
    }
    merged.downloadPage = remoteMergedText(hosts, "download_page", current.downloadPage, baseUrl);
    merged.inviteBase = remoteMergedText(hosts, "invite_base", current.inviteBase, baseUrl);
    merged.telegram = remoteMergedText(links, "telegram", current.telegram, sanitizeTelegramUrl);
    merged.officialSite = remoteMergedText(links, "official_site", current.officialSite, baseUrl);
    if (const Json *texts = remoteMember(raw, "texts")) {
        Json sanitized = sanitizeTexts(*texts);
        merged.texts = sanitized.empty() ? current.texts : std::move(sanitized);
    }
    if (const Json *banner = remoteMember(raw, "banner"))
        merged.banner = MelvoraBanner::parse(*banner);
    return merged;
}

// Maps a locale name to a language code used as a key in the texts: "zh-TW" becomes "zh_TW" and
// then "zh_Hant", plain "zh" gives "zh_CN", and "en_US" gives "en". The hyphen has to be replaced
// first, since the later checks look only for underscores.
QString melvoraTextLocale(const QString &localeName)
{
    QString name = localeName;
    name.replace(u'-', u'_');
    if (name == "zh"_L1 || name.startsWith("zh_"_L1)) {
        static const QRegularExpression traditionalRegion(u"_(TW|HK|MO)$"_s);
        if (name.contains("Hant"_L1) || traditionalRegion.match(name).hasMatch())
            return u"zh_Hant"_s;
        return u"zh_CN"_s;
    }
    const qsizetype underscore = name.indexOf(u'_');
    return underscore < 0 ? name : name.left(underscore);
}

MelvoraRemoteConfig::MelvoraRemoteConfig(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

MelvoraRemoteConfig::~MelvoraRemoteConfig() = default;

QCoro::Task<> MelvoraRemoteConfig::applyRemote(Json value)
{
    // One apply at a time: each merge then sees the record the one before
    // left, and writes land in the order the pushes came.
    auto applying = m_applies.run([this, value = std::move(value)] { return applyNow(value); });
    co_await std::move(applying);
}

QCoro::Task<> MelvoraRemoteConfig::applyNow(Json value)
{
    if (!value.is_object())
        co_return;
    std::string text;
    try {
        // Strict mode throws on invalid UTF-8, so such a push is dropped whole, before the panel
        // hosts are handed on. The dump also supplies the size in bytes for the limit below.
        text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception &) {
        co_return;
    }
    if (text.size() > static_cast<std::size_t>(MelvoraAppConfig::maxSize))
        co_return;
    // Panel hosts apply even when the rest of the push is refused.
    if (const Json *hosts = remoteMember(value, "hosts"); hosts && hosts->is_object() && hosts->contains("panel")) {
        auto applying = m_deps.panelHosts.applyRemote(hosts->at("panel"));
        co_await std::move(applying);
    }
    std::optional<MelvoraAppConfig> merged;
    try {
        // Must read m_current after the wait above, not before it, so that the merge starts from
        // the record in force now.
        merged = mergeMelvoraAppConfig(m_current, value);
    } catch (const std::exception &) {
        co_return;
    }
    if (!merged)
        co_return;
    const QString mergedText = merged->storedText();
    // A push that changes nothing causes neither a write nor a revision signal. A higher "seq"
    // alone is a change, because it is part of the stored text.
    if (mergedText == m_current.storedText())
        co_return;
    replace(std::move(*merged));
    auto writing = m_deps.preferences.setString(QString::fromLatin1(preferenceKey), mergedText);
    const bool written = co_await std::move(writing);
    Q_UNUSED(written); // the record stays current; the next push writes again
}

QCoro::Task<> MelvoraRemoteConfig::load()
{
    const std::optional<QString> stored = m_deps.preferences.getString(QString::fromLatin1(preferenceKey));
    if (!stored || stored->isEmpty() || stored->size() > MelvoraAppConfig::maxSize)
        co_return;
    const Json decoded = Json::parse(stored->toStdString(), nullptr, false);
    if (!decoded.is_object())
        co_return;
    std::optional<MelvoraAppConfig> record;
    try {
        record = mergeMelvoraAppConfig(MelvoraAppConfig {}, decoded);
    } catch (const std::exception &) {
        co_return;
    }
    // Text that parses as an object but is refused by the merge installs the default record and
    // still raises the revision. The earlier returns leave the record and the revision untouched.
    replace(record.value_or(MelvoraAppConfig {}));
}

void MelvoraRemoteConfig::replace(MelvoraAppConfig record)
{
    // The record and the revision are updated before the signal goes out, so slots that read back
    // from this object see the new values. A record without an invite base makes no call, and the
    // receiver keeps what it was last told.
    m_current = std::move(record);
    if (m_current.inviteBase && m_deps.setInviteBase)
        m_deps.setInviteBase(*m_current.inviteBase);
    ++m_revision;
    Q_EMIT revisionChanged(m_revision);
}

const QStringList &MelvoraRemoteConfig::builtInCsHosts()
{
    static const QStringList hosts { u"https://cs.melvora.com/cs.html"_s, u"https://cs.melvora.net/cs.html"_s,
        u"https://cs.melvora.io/cs.html"_s };
    return hosts;
}

QString MelvoraRemoteConfig::builtInDownloadPage()
{
    return UpdateManifestConfig::defaultDownloadPage().toString();
}

QString MelvoraRemoteConfig::builtInOfficialSite()
{
    return u"https://melvora.com/"_s;
}

QString MelvoraRemoteConfig::builtInTelegram()
{
    return u"https://t.me/melvora_official"_s;
}

// Pushed addresses come first and keep their order; a built-in one that was also pushed keeps its
// pushed position. With at most 5 pushed and 3 built in, the list has between 3 and 8 entries.
QStringList MelvoraRemoteConfig::csHosts() const
{
    QStringList result = m_current.cs;
    for (const QString &host : builtInCsHosts()) {
        if (!result.contains(host))
            result.append(host);
    }
    return result;
}

QString MelvoraRemoteConfig::text(const QString &key, const QString &fallback) const
{
    // The locale is asked for on each call, so a language change takes effect at the next lookup
    // without a new record. A missing language or key gives the fallback; no other language is
    // tried.
    const QString locale = m_deps.localeName ? m_deps.localeName() : Messages::currentLocaleName();
    const std::string language = melvoraTextLocale(locale).toStdString();
    const Json *entries = remoteMember(m_current.texts, language.c_str());
    const Json *value = entries ? remoteMember(*entries, key.toStdString().c_str()) : nullptr;
    return value && value->is_string() ? value->get<QString>() : fallback;
}

QString MelvoraRemoteConfig::downloadPageUrl() const
{
    return m_current.downloadPage.value_or(builtInDownloadPage());
}

QString MelvoraRemoteConfig::officialSiteUrl() const
{
    return m_current.officialSite.value_or(builtInOfficialSite());
}

QString MelvoraRemoteConfig::telegramUrl() const
{
    return m_current.telegram.value_or(builtInTelegram());
}
