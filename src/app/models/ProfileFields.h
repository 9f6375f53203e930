/*
 * Describes once how a profile is laid out in JSON, in text and in the profiles table, so that
 * these forms share one field list. The update interval needs its own codec because its unit
 * differs between them. Id and interval are the required fields. Since the table's order is also
 * the output order, moving an entry changes the JSON and the text, and renaming a key or column
 * cuts off stored data.
 */
#pragma once

#include <QString>

#include <chrono>
#include <string_view>
#include <tuple>

#include "models/FieldTable.h"
#include "models/JsonFields.h"
#include "models/Profile.h"
#include "json/JsonFwd.h"

/// Microseconds in JSON, whole milliseconds in the database,
/// hours:minutes:seconds.microseconds as text ("24:00:00.000000").
struct ProfileDurationCodec
{
    using ColumnForm = qint64;

    static Json encode(std::chrono::microseconds duration) { return static_cast<qint64>(duration.count()); }
    static std::chrono::microseconds decode(const Json &value, std::string_view key)
    {
        // The number is taken as microseconds, so the 24-hour default is stored as 86400000000.
        return std::chrono::microseconds(JsonValue::integer(value, key));
    }
    // Hashes the full microsecond count, matching the precision at which two profiles are
    // compared.
    static qint64 hashForm(std::chrono::microseconds duration) { return static_cast<qint64>(duration.count()); }
    static qint64 toColumnForm(std::chrono::microseconds duration)
    {
        // The cast truncates towards zero: 1999 microseconds are stored as 1 millisecond and read
        // back as 1000, so such a profile no longer equals the one that was saved.
        return static_cast<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    }
    // Widening to microseconds is exact, so the implicit conversion loses nothing.
    static std::chrono::microseconds fromColumnForm(qint64 millis) { return std::chrono::milliseconds(millis); }
    static QString text(std::chrono::microseconds duration);
};

/// The profile's fields in JSON and text order, with their columns in the
/// profiles table.
inline constexpr auto profileFields = std::tuple(field(&Profile::id, "id", FieldPresence::required).column("id"),
    field(&Profile::label, "label").column("label"),
    field(&Profile::currentGroupName, "currentGroupName").column("current_group_name"),
    field(&Profile::url, "url").column("url"),
    field(&Profile::lastUpdateDate, "lastUpdateDate").column("last_update_date"),
    field<ProfileDurationCodec>(&Profile::autoUpdateDuration, "autoUpdateDuration", FieldPresence::required)
        .column("auto_update_duration_millis"),
    field(&Profile::subscriptionInfo, "subscriptionInfo").column("subscription_info"),
    field(&Profile::autoUpdate, "autoUpdate").column("auto_update"),
    field(&Profile::selectedMap, "selectedMap").column("selected_map"),
    field(&Profile::unfoldSet, "unfoldSet").column("unfold_set"),
    field(&Profile::overwriteType, "overwriteType").column("overwrite_type"),
    field(&Profile::scriptId, "scriptId").column("script_id"), field(&Profile::order, "order").column("order"));
