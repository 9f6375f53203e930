#pragma once

#include <QString>

#include <array>
#include <tuple>

#include "database/RecordColumns.h"
#include "models/FieldTable.h"
#include "json/Json.h"

/// An icon address and when it was last recorded (ms since the epoch): one
/// row of the icon_records table.
struct IconRecord
{
    QString url;
    qint64 lastAccessed = 0;

    /// The field names as keys; not stored anywhere.
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const IconRecord &) const = default;
};

size_t qHash(const IconRecord &row, size_t seed = 0);

/// The icon record's fields in JSON and text order, with their columns.
inline constexpr auto iconRecordFields = std::tuple(field(&IconRecord::url, "url").column("url"),
    field(&IconRecord::lastAccessed, "lastAccessed").column("last_accessed"));

template <> struct StoredRecord<IconRecord>
{
    static constexpr const auto &fields = iconRecordFields;
    static constexpr const char *tableName = "icon_records";
    static constexpr std::array primaryKey { "url" };
    static constexpr const char *companionName = "IconRecordsCompanion";
};

/// The write record of the icon_records table: each column absent or present.
using IconRecordsCompanion = RecordCompanion<IconRecord>;
