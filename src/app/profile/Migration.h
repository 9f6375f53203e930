#pragma once

// Brings stored settings of older client versions up to the current layout
// before anything reads them, converts the legacy layout into database
// records, and stamps the preferences with the current version.

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "models/Config.h"
#include "models/MigrationData.h"
#include "json/JsonFwd.h"

class Clock;
class Preferences;
class Snowflake;

class Migration final
{
public:
    static constexpr int currentVersion = 6;

    /// Applies the migrated data (writes its records, builds the settings
    /// record from its settings map) and returns the settings to start with.
    using Sync = std::function<QCoro::Task<tl::expected<Config, QString>>(MigrationData)>;

    /// `home` is the data folder whose profile files the legacy conversion
    /// renames; `ids` and `clock` give the converted records their ids and
    /// times.
    Migration(Preferences &preferences, QString home, Snowflake &ids, const Clock &clock);

    /// The settings to start with. `configMap` is the stored settings map
    /// (nothing when none is stored). Settings of the current version are
    /// only decoded; older ones run through the steps below their version,
    /// are applied through `sync`, and the version is stored. Fails with the
    /// damaged-data text when current settings cannot be read, and with the
    /// error of a step, of `sync` or of the store; the version then stays.
    QCoro::Task<tl::expected<Config, QString>> migrationIfNeeded(std::optional<Json> configMap, Sync sync);

    /// The version found in the store (0 for legacy data).
    [[nodiscard]] int foundVersion() const { return m_foundVersion; }

    /// Legacy entries the last migration left out, one line each.
    [[nodiscard]] const QStringList &warnings() const { return m_warnings; }

    /// "Local data is damaged. A reset is required to fix this issue."
    [[nodiscard]] static QString damagedDataMessage();

    // The version steps, each on the settings map.
    static void enableTunByDefault(Json &configMap);
    static void moveOldDefaultPort(Json &configMap);
    static void replaceOldDefaultTestUrl(Json &configMap);

private:
    Preferences &m_preferences;
    QString m_home;
    Snowflake &m_ids;
    const Clock &m_clock;
    int m_foundVersion = 0;
    QStringList m_warnings;
};
