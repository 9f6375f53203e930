#pragma once

#include "CoreConfig.h"

#include <QByteArray>
#include <QString>

#include <tl/expected.hpp>

/// Reads and checks core configurations (YAML). Every error is one line of
/// text that names the offending entry.
class ConfigLoader
{
public:
    /// Loads a configuration file. Relative provider paths resolve against the
    /// home directory, and every provider path must stay inside it.
    [[nodiscard]] static tl::expected<CoreConfig, QString> loadFile(const QString &path, const QString &homeDir);

    [[nodiscard]] static tl::expected<CoreConfig, QString> parse(
        const QByteArray &text, const QString &homeDir, const QString &sourceName);

    /// The document of a profile as a map, rules under "rule" (the key the
    /// core has always reported them under).
    [[nodiscard]] static tl::expected<Json, QString> readDocument(const QString &path);

    /// Proxies of a provider file or inline payload, checked like the
    /// configuration's own.
    [[nodiscard]] static tl::expected<std::vector<ProxyDef>, QString> parseProxyList(const Json &list);

    /// The file a provider without an explicit path is cached in.
    [[nodiscard]] static QString defaultProviderPath(const QString &homeDir, ProviderKind kind, const QString &url);

    /// Whether the path, once made absolute against home, lies inside home.
    [[nodiscard]] static tl::expected<QString, QString> confineToHome(const QString &path, const QString &homeDir);
};
