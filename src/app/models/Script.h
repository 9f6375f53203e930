#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <optional>

#include "common/Clock.h"
#include "models/Ids.h"
#include "platform/AppPath.h"
#include "json/JsonFwd.h"

/// A user's override script. Its text is not a field: it lives in the file
/// scripts/<id>.js of the data directory.
struct Script
{
    /// Time-ordered id; names the script file.
    ScriptId id;
    QString label;
    /// When the script text was last saved.
    QDateTime lastUpdateTime;

    /// A new script under a fresh id (from the id generator), saved now.
    [[nodiscard]] static Script create(ScriptId id, const QString &label, Clock &clock = Clock::system());

    /// The script file's path.
    [[nodiscard]] QString path(const AppPath &appPath) const;

    /// The whole file as text; nothing when the file does not exist. A file
    /// that exists but cannot be read is an error.
    [[nodiscard]] QCoro::Task<tl::expected<std::optional<QString>, QString>> content(const AppPath &appPath) const;

    /// Writes `text` as the file's whole content (creating missing folders)
    /// and returns this record stamped with the current time. The database
    /// is not touched. `clock` must outlive the call.
    [[nodiscard]] QCoro::Task<tl::expected<Script, QString>> save(
        QString text, const AppPath &appPath, Clock &clock = Clock::system()) const;

    /// {"id", "label", "lastUpdateTime"}; scripts are never read back from JSON.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const Script &) const = default;
};

size_t qHash(const Script &script, size_t seed = 0);

namespace ScriptsExt
{
    /// The first script with that id; nothing when the id is absent or unknown.
    [[nodiscard]] std::optional<Script> get(const QList<Script> &scripts, std::optional<ScriptId> id);
}
