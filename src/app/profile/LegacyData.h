#pragma once

// Settings of the layout that kept scripts, rules and profiles inside the
// settings map, each under a text id: converted to the current settings map
// plus database records with fresh numeric ids, script texts written to the
// scripts folder and profile files copied to their new names.

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <tl/expected.hpp>

#include "models/MigrationData.h"
#include "json/Json.h"

class Clock;
class Snowflake;

namespace LegacyData
{
    /// Converts `legacy` on the calling thread. Profile files are read from
    /// `sourceRoot`/profiles and written to `targetRoot`/profiles, script
    /// texts to `targetRoot`/scripts. New ids come from `ids`, script times
    /// from `clock`. A value of the wrong kind, or a profile the decoder
    /// cannot read, gives the error text; files written before stay.
    /// Profiles whose old id cannot name a file are left out, with a line in
    /// `warnings`.
    [[nodiscard]] tl::expected<MigrationData, QString> convert(Json legacy, const QString &sourceRoot,
        const QString &targetRoot, Snowflake &ids, const Clock &clock, QStringList &warnings);

    struct Converted
    {
        MigrationData data;
        QStringList warnings;
    };

    /// A conversion for a background worker: plain values, and the id and
    /// time sources, which outlive it.
    struct Job
    {
        Json legacy;
        QString sourceRoot;
        QString targetRoot;
        Snowflake *ids = nullptr;
        const Clock *clock = nullptr;
    };

    /// convert() of a job, with its warnings.
    [[nodiscard]] tl::expected<Converted, QString> convertJob(Job job);

    /// convert() in a background worker, with the data folder `home` as
    /// source and target.
    QCoro::Task<tl::expected<Converted, QString>> oldToNowTask(
        Json legacy, QString home, Snowflake &ids, const Clock &clock);

    /// Whether an old text id can name a file: no separators, no "..".
    [[nodiscard]] bool isPlainFileName(const QString &id);
}
