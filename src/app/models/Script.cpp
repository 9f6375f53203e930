/*
 * Holds the file side of a user script. Loading and saving derive the path from the record's id,
 * run the blocking file access on a QtConcurrent pool thread and co_await its future. Both give up
 * with an error before any file access when the home directory path is empty, and file failures
 * come back as error strings. The field table drives the JSON, text and hash functions.
 */
#include "models/Script.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include "common/FileExt.h"
#include "models/RecordLookup.h"
#include "models/ScriptFields.h"

using namespace Qt::StringLiterals;

namespace
{
    using ContentResult = tl::expected<std::optional<QString>, QString>;

    ContentResult readFile(const QString &path)
    {
        QFile file(path);
        // Checked before opening, so a missing file gives an empty optional while a file that
        // fails to open gives an error.
        if (!file.exists())
            return std::nullopt;
        if (!file.open(QIODevice::ReadOnly))
            return tl::unexpected(file.errorString());
        const QByteArray bytes = file.readAll();
        // readAll returns whatever it got, so only the error state tells a failed read from an
        // empty or short file.
        if (file.error() != QFileDevice::NoError)
            return tl::unexpected(file.errorString());
        return QString::fromUtf8(bytes);
    }

    tl::expected<void, QString> writeFile(const QString &path, const QString &text)
    {
        if (auto written = FileExt::safeWriteAsString(path, text); !written)
            return tl::unexpected(written.error().message);
        return {};
    }

    QString noDataDirectory()
    {
        return u"the data directory is unknown"_s;
    }
}

Script Script::create(ScriptId id, const QString &label, Clock &clock)
{
    return Script { id, label, clock.now() };
}

QString Script::path(const AppPath &appPath) const
{
    return appPath.getScriptPath(id.value());
}

QCoro::Task<tl::expected<std::optional<QString>, QString>> Script::content(const AppPath &appPath) const
{
    const QString filePath = path(appPath);
    if (appPath.homeDirPath().isEmpty())
        co_return tl::unexpected(noDataDirectory());
    // The task gets its own copy of the path and never touches this record.
    auto pendingTask = QtConcurrent::run(&readFile, filePath);
    auto awaited = co_await std::move(pendingTask);
    co_return awaited;
}

QCoro::Task<tl::expected<Script, QString>> Script::save(QString text, const AppPath &appPath, Clock &clock) const
{
    // Everything of this record is copied before the first suspension.
    Script saved = *this;
    const QString filePath = path(appPath);
    if (appPath.homeDirPath().isEmpty())
        co_return tl::unexpected(noDataDirectory());
    auto pendingTask = QtConcurrent::run(&writeFile, filePath, std::move(text));
    const auto written = co_await std::move(pendingTask);
    if (!written)
        co_return tl::unexpected(written.error());
    // Stamped only after the write succeeded.
    saved.lastUpdateTime = clock.now();
    co_return saved;
}

MELVORA_RECORD_TO_JSON(Script, scriptFields)

MELVORA_RECORD_TEXT_AND_HASH(Script, scriptFields)

std::optional<Script> ScriptsExt::get(const QList<Script> &scripts, std::optional<ScriptId> id)
{
    return recordWithId(scripts, id);
}
