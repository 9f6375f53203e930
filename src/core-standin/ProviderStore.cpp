/*
 * Holds the proxy and rule providers of the current configuration in two lists, with their parsed
 * content, and describes them as JSON. A reset refills both lists from the configuration; file
 * content then goes through reload, apply and load, while inline content enters at loadDocument.
 * Applying content changes only memory and storing it writes only the file, so new content that
 * should also survive a restart needs both calls. Problems are returned as texts, and a provider
 * that fails to load stays listed.
 */
#include "ProviderStore.h"

#include "ConfigLoader.h"
#include "HomePaths.h"
#include "RuleText.h"
#include "YamlJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace
{
    using StandinJson::at;
    using StandinJson::toQString;

    constexpr qint64 kMaxProviderBytes = 64 * 1024 * 1024;

    QString isoTime(const QDateTime &time)
    {
        // Providers never loaded report the zero time, as the core always has.
        if (!time.isValid())
            return QStringLiteral("0001-01-01T00:00:00Z");
        // Converted first so that the text ends in Z whatever zone the time came in: 10:30 at
        // UTC+2 becomes 08:30Z, with milliseconds.
        return time.toUTC().toString(Qt::ISODateWithMs);
    }

    tl::expected<std::vector<ProxyDef>, QString> proxiesFromDocument(const Json &document)
    {
        if (!document.is_object() || !at(document, "proxies").is_array())
            return tl::unexpected(QStringLiteral("file must have a `proxies` field"));
        return ConfigLoader::parseProxyList(at(document, "proxies"));
    }

    // One entry that is not a text rejects the whole document, so a rule set is never taken in
    // part. An empty array is valid and gives an empty payload.
    tl::expected<QStringList, QString> payloadFromDocument(const Json &document)
    {
        if (!document.is_object() || !at(document, "payload").is_array())
            return tl::unexpected(QStringLiteral("file must have a `payload` field"));
        QStringList payload;
        for (const Json &item : at(document, "payload")) {
            if (!item.is_string())
                return tl::unexpected(QStringLiteral("payload entries must be texts"));
            payload.append(toQString(item).trimmed());
        }
        return payload;
    }

    // Trimming also removes the carriage return of Windows line ends. Only whole-line comments are
    // dropped: "a", a blank line, "# note" and "b # c" give the two entries "a" and "b # c".
    QStringList payloadFromText(const QByteArray &content)
    {
        QStringList payload;
        for (const QByteArray &raw : content.split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
                payload.append(line);
        }
        return payload;
    }
}

// Reads "key=value" parts separated by semicolons: "upload=10; download=20; total=100" sets three
// fields and leaves expire at its default. Parts without "=" and unknown keys are skipped, a value
// that is not a number counts as 0, and a repeated key keeps its last value. Only a blank header
// gives no quota at all.
std::optional<ProviderQuota> ProviderQuota::fromHeader(const QByteArray &header)
{
    if (header.trimmed().isEmpty())
        return std::nullopt;
    ProviderQuota quota;
    for (const QByteArray &part : header.split(';')) {
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = part.left(eq).trimmed().toLower();
        const qint64 value = part.mid(eq + 1).trimmed().toLongLong();
        if (key == "upload")
            quota.upload = value;
        else if (key == "download")
            quota.download = value;
        else if (key == "total")
            quota.total = value;
        else if (key == "expire")
            quota.expire = value;
    }
    return quota;
}

// Drops everything loaded before, so pointers obtained from find() must not be kept across this
// call.
QStringList ProviderStore::reset(const CoreConfig &config, const QString &homeDir)
{
    m_homeDir = homeDir;
    m_proxyProviders.clear();
    m_ruleProviders.clear();
    QStringList problems;
    auto add = [&](const ProviderDef &def, std::vector<ProviderState> &into) {
        ProviderState state;
        state.def = def;
        // Added to the list before loading, because reload() looks the provider up there by name.
        into.push_back(state);
        ProviderState &added = into.back();
        if (def.vehicle == ProviderVehicle::Inline) {
            // Inline content is wrapped in the same shape as a provider file, so that both pass
            // the same checks in loadDocument().
            Json wrapper = Json::object();
            wrapper[def.kind == ProviderKind::Proxy ? "proxies" : "payload"] = def.inlinePayload;
            // loadDocument() leaves the update time alone, so it is set here, and only on success.
            if (auto loaded = loadDocument(added, wrapper); loaded)
                added.updatedAt = QDateTime::currentDateTimeUtc();
            else
                problems.append(QStringLiteral("provider %1: %2").arg(def.name, loaded.error()));
            return;
        }
        if (!QFileInfo::exists(def.path)) {
            // Only a file provider needs its file at this point. An HTTP provider without one is
            // no problem and stays listed without content.
            if (def.vehicle == ProviderVehicle::File)
                problems.append(QStringLiteral("provider %1: file %2 does not exist").arg(def.name, def.path));
            return;
        }
        if (auto loaded = reload(def.name); !loaded)
            problems.append(QStringLiteral("provider %1: %2").arg(def.name, loaded.error()));
    };
    for (const ProviderDef &def : config.proxyProviders)
        add(def, m_proxyProviders);
    for (const ProviderDef &def : config.ruleProviders)
        add(def, m_ruleProviders);
    return problems;
}

// The format matters for rule providers only; proxy providers are always parsed as YAML, as are
// rule providers of any other format. An "mrs" set loads successfully with an empty payload and a
// count of 0.
tl::expected<void, QString> ProviderStore::load(ProviderState &state, const QByteArray &content)
{
    if (state.def.kind == ProviderKind::Rule && state.def.format == QStringLiteral("mrs"))
        return loadPayload(state, QStringList()); // binary rule sets are carried, not read
    if (state.def.kind == ProviderKind::Rule && state.def.format == QStringLiteral("text"))
        return loadPayload(state, payloadFromText(content));
    auto document = YamlJson::parse(content);
    if (!document)
        return tl::unexpected(document.error());
    return loadDocument(state, *document);
}

tl::expected<void, QString> ProviderStore::loadDocument(ProviderState &state, const Json &document)
{
    if (state.def.kind == ProviderKind::Proxy) {
        auto proxies = proxiesFromDocument(document);
        if (!proxies)
            return tl::unexpected(proxies.error());
        state.proxies = std::move(*proxies);
        state.count = static_cast<int>(state.proxies.size());
        return {};
    }
    auto payload = payloadFromDocument(document);
    if (!payload)
        return tl::unexpected(payload.error());
    return loadPayload(state, std::move(*payload));
}

// Lines that do not parse are left out of the conditions or subnets but stay in the payload and
// its count: three lines with one unreadable give a count of 3 and two conditions. Any other
// behavior keeps just the texts.
tl::expected<void, QString> ProviderStore::loadPayload(ProviderState &state, QStringList payload)
{
    // Parsed here, once, rather than for every connection the rules see.
    state.conditions.clear();
    state.subnets.clear();
    if (state.def.behavior == QStringLiteral("classical")) {
        for (const QString &line : payload) {
            if (auto condition = RuleText::parseCondition(line))
                state.conditions.push_back(std::move(*condition));
        }
    } else if (state.def.behavior == QStringLiteral("ipcidr")) {
        for (const QString &line : payload) {
            const Subnet subnet = QHostAddress::parseSubnet(line);
            if (!subnet.first.isNull())
                state.subnets.push_back(subnet);
        }
    }
    // Moved only now, since the loops above still read the lines.
    state.payload = std::move(payload);
    state.count = static_cast<int>(state.payload.size());
    return {};
}

tl::expected<void, QString> ProviderStore::apply(
    const QString &name, const QByteArray &content, const QDateTime &when, std::optional<ProviderQuota> quota)
{
    ProviderState *state = findMutable(name);
    if (!state)
        return tl::unexpected(QStringLiteral("provider %1 not found").arg(name));
    // Loading works on a copy, so content that fails to parse leaves the provider with its
    // previous data and update time.
    ProviderState candidate = *state;
    if (auto loaded = load(candidate, content); !loaded)
        return loaded;
    candidate.updatedAt = when;
    // Without a new quota the earlier one is kept.
    if (quota)
        candidate.quota = quota;
    *state = std::move(candidate);
    return {};
}

// Leaves the provider in memory untouched; apply() does that part. The home directory it confines
// the path to is the one given to the last reset().
tl::expected<void, QString> ProviderStore::store(const QString &name, const QByteArray &content) const
{
    const ProviderState *state = find(name);
    if (!state)
        return tl::unexpected(QStringLiteral("provider %1 not found").arg(name));
    if (state->def.path.isEmpty())
        return tl::unexpected(QStringLiteral("provider %1 has no file").arg(name));
    // A link planted since the configuration was loaded must not lead out.
    auto target = HomePaths::confine(state->def.path, m_homeDir);
    if (!target)
        return tl::unexpected(QStringLiteral("provider %1: %2").arg(name, target.error()));
    // QSaveFile does not create missing directories.
    QDir().mkpath(QFileInfo(*target).absolutePath());
    // Writes to a temporary file that replaces the target on commit, so a failure midway keeps the
    // old content. A failed write also makes the commit fail, which is why only the commit is
    // checked.
    QSaveFile file(*target);
    if (!file.open(QIODevice::WriteOnly))
        return tl::unexpected(QStringLiteral("cannot write %1: %2").arg(state->def.path, file.errorString()));
    file.write(content);
    if (!file.commit())
        return tl::unexpected(QStringLiteral("cannot write %1: %2").arg(state->def.path, file.errorString()));
    return {};
}

// Inline providers have nothing to read again and succeed unchanged.
tl::expected<void, QString> ProviderStore::reload(const QString &name)
{
    const ProviderState *state = find(name);
    if (!state)
        return tl::unexpected(QStringLiteral("provider %1 not found").arg(name));
    if (state->def.vehicle == ProviderVehicle::Inline)
        return {};
    QFile file(state->def.path);
    if (!file.open(QIODevice::ReadOnly))
        return tl::unexpected(QStringLiteral("cannot read %1: %2").arg(state->def.path, file.errorString()));
    // Checked before reading, so that an oversized file is never pulled into memory; exactly 64
    // MiB is still accepted.
    if (file.size() > kMaxProviderBytes)
        return tl::unexpected(QStringLiteral("%1 is too large").arg(state->def.path));
    // The file's own time becomes the update time, so reading an old file again does not make it
    // look fresh.
    const QDateTime modified = QFileInfo(file).lastModified().toUTC();
    return apply(name, file.readAll(), modified);
}

// Proxy providers are searched first and the first match wins. The pointer leads into the list and
// is valid only until that list changes.
const ProviderState *ProviderStore::find(const QString &name) const
{
    for (const auto *list : { &m_proxyProviders, &m_ruleProviders }) {
        for (const ProviderState &state : *list) {
            if (state.def.name == name)
                return &state;
        }
    }
    return nullptr;
}

// Casting const away is sound here because the lists belong to this object, which is not const in
// this method.
ProviderState *ProviderStore::findMutable(const QString &name)
{
    return const_cast<ProviderState *>(std::as_const(*this).find(name));
}

QStringList ProviderStore::unloadedHttpProviders() const
{
    QStringList names;
    for (const auto *list : { &m_proxyProviders, &m_ruleProviders }) {
        for (const ProviderState &state : *list) {
            if (state.def.vehicle == ProviderVehicle::Http && !state.isLoaded())
                names.append(state.def.name);
        }
    }
    return names;
}

Json ProviderStore::toJson(const ProviderState &provider)
{
    Json out = Json::object();
    out["name"] = provider.def.name.toStdString();
    out["type"] = provider.def.kind == ProviderKind::Proxy ? "Proxy" : "Rule";
    // A provider without a path reports null, not an empty text.
    out["path"] = provider.def.path.isEmpty() ? Json() : Json(provider.def.path.toStdString());
    out["count"] = provider.count;
    if (provider.quota) {
        out["subscription-info"]
            = Json { { "Upload", provider.quota->upload }, { "Download", provider.quota->download },
                  { "Total", provider.quota->total }, { "Expire", provider.quota->expire } };
    } else {
        out["subscription-info"] = nullptr;
    }
    // There is no default case, so a new vehicle needs its own case or the key is missing from the
    // output.
    switch (provider.def.vehicle) {
    case ProviderVehicle::Http:
        out["vehicle-type"] = "HTTP";
        break;
    case ProviderVehicle::File:
        out["vehicle-type"] = "File";
        break;
    case ProviderVehicle::Inline:
        out["vehicle-type"] = "Inline";
        break;
    }
    out["update-at"] = isoTime(provider.updatedAt).toStdString();
    return out;
}

// Proxy providers come before rule providers, each in configuration order, including those not
// loaded yet.
Json ProviderStore::listJson() const
{
    Json out = Json::array();
    for (const auto *list : { &m_proxyProviders, &m_ruleProviders }) {
        for (const ProviderState &state : *list)
            out.push_back(toJson(state));
    }
    return out;
}
