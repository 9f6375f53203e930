#pragma once

#include <QString>
#include <QStringList>

class SqlSession;

/// Table names and the statements that create schema version 2.
namespace Tables
{
    inline const QString profiles = QStringLiteral("profiles");
    inline const QString scripts = QStringLiteral("scripts");
    inline const QString rules = QStringLiteral("rules");
    inline const QString profileRuleLinks = QStringLiteral("profile_rule_mapping");
    inline const QString proxyGroups = QStringLiteral("proxy_groups");
    inline const QString iconRecords = QStringLiteral("icon_records");
}

namespace Schema
{
    inline constexpr int version = 2;

    [[nodiscard]] QString createProfiles();
    [[nodiscard]] QString createScripts();
    [[nodiscard]] QString createRules();
    [[nodiscard]] QString createProfileRuleLinks();
    [[nodiscard]] QString createProxyGroups();
    [[nodiscard]] QString createIconRecords();
    [[nodiscard]] QString createIdxRuleTarget();
    [[nodiscard]] QString createIdxProfileSceneOrder();
    [[nodiscard]] QString createIdxProfileNameOrder();
    [[nodiscard]] QString createLastAccessedUrl();

    /// The ten entities of a new file, in creation order.
    [[nodiscard]] QStringList allStatements();

    /// Creates every table and index of a new file.
    void create(SqlSession &session);

    /// Brings a file of version `from` to `to`; the caller holds the transaction.
    void upgrade(SqlSession &session, int from, int to);
}
