#pragma once

#include "CoreConfig.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <optional>
#include <vector>

/// Traffic quota a provider's server reported ("subscription-userinfo").
struct ProviderQuota
{
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;

    bool operator==(const ProviderQuota &) const = default;

    /// Parses "upload=1; download=2; total=3; expire=4"; nothing when empty.
    [[nodiscard]] static std::optional<ProviderQuota> fromHeader(const QByteArray &header);
};

/// One provider with what was loaded into it.
struct ProviderState
{
    ProviderDef def;
    std::vector<ProxyDef> proxies; // proxy providers
    QStringList payload; // rule providers: domains, CIDRs or classical rule lines
    /// The payload parsed once at load: the lines of a classical rule set
    /// that parse (others never match), the subnets of an ipcidr one.
    std::vector<RuleDef> conditions;
    std::vector<Subnet> subnets;
    int count = 0;
    QDateTime updatedAt; // invalid until loaded
    std::optional<ProviderQuota> quota;

    [[nodiscard]] bool isLoaded() const { return updatedAt.isValid(); }
};

/// The proxy and rule providers of the running configuration.
class ProviderStore
{
public:
    /// Replaces every provider by those of the configuration and loads what
    /// is at hand (cached files, inline payloads). Returns one line per
    /// provider that could not be loaded. Files are written inside home only.
    QStringList reset(const CoreConfig &config, const QString &homeDir);

    /// Parses content for the provider and, on success, makes it current.
    [[nodiscard]] tl::expected<void, QString> apply(const QString &name, const QByteArray &content,
        const QDateTime &when, std::optional<ProviderQuota> quota = std::nullopt);

    /// Writes content to the provider's file (side file, then rename), once
    /// its path, links followed, still lies inside home.
    [[nodiscard]] tl::expected<void, QString> store(const QString &name, const QByteArray &content) const;

    /// Reads the provider's file again.
    [[nodiscard]] tl::expected<void, QString> reload(const QString &name);

    [[nodiscard]] const ProviderState *find(const QString &name) const;

    /// HTTP providers that have nothing loaded yet.
    [[nodiscard]] QStringList unloadedHttpProviders() const;

    [[nodiscard]] const std::vector<ProviderState> &proxyProviders() const { return m_proxyProviders; }
    [[nodiscard]] const std::vector<ProviderState> &ruleProviders() const { return m_ruleProviders; }

    /// The provider as the core reports it (name, type, path, count, ...).
    [[nodiscard]] static Json toJson(const ProviderState &provider);
    /// Every provider, proxy providers first.
    [[nodiscard]] Json listJson() const;

private:
    ProviderState *findMutable(const QString &name);
    tl::expected<void, QString> load(ProviderState &state, const QByteArray &content);
    tl::expected<void, QString> loadDocument(ProviderState &state, const Json &document);
    tl::expected<void, QString> loadPayload(ProviderState &state, QStringList payload);

    QString m_homeDir;
    std::vector<ProviderState> m_proxyProviders;
    std::vector<ProviderState> m_ruleProviders;
};
