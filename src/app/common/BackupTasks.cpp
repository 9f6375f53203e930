/*
 * Packs a database snapshot, the settings and chosen profile and script files into a zip, reads
 * such a zip back as MigrationData, and lists files whose id is no longer known. The three task
 * coroutines collect paths and values in a job struct, hand it to a plain function through
 * CoreTasks::runTask and await the outcome. A backup needs the snapshot on disk before the archive
 * is written. A restore unpacks first, then either converts old-style settings or reads the
 * unpacked database and copies its files. The restored rows go back to the caller and are not
 * written to the app's database here.
 */
#include "common/BackupTasks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <memory>
#include <optional>
#include <utility>

#include "common/AppPath.h"
#include "common/CoreTasks.h"
#include "common/FileExt.h"
#include "common/LegacyData.h"
#include "database/Database.h"
#include "database/DatabaseError.h"
#include "database/ProfileRuleLinksTable.h"
#include "database/ProfilesDao.h"
#include "database/ProfilesTable.h"
#include "database/ProxyGroupsTable.h"
#include "database/RulesTable.h"
#include "database/Schema.h"
#include "database/ScriptsTable.h"
#include "l10n/AppLocalizations.h"

using namespace Qt::StringLiterals;

namespace
{
    // Files are copied piece by piece, so memory use does not grow with file size: 200000 bytes
    // take three full reads of 65536 and one of 3392.
    constexpr qint64 archiveCopyChunk = 64 * 1024;

    // Holds values only, so the job does not depend on the references given to backupTask. The
    // snapshot must already exist; the settings file is created by the job, and both are removed
    // at its end.
    struct BackupJob
    {
        QString archivePath;
        QString snapshotPath;
        QString settingsPath;
        QByteArray settingsText;
        QString profilesDir;
        QString scriptsDir;
        // Bare file names without a folder; a file anywhere below either directory matches by name
        // alone.
        QStringList fileNames;
    };

    struct UnpackJob
    {
        QString archivePath;
        QString restoreDir;
        BackupTasks::ArchiveLimits limits;
    };

    // A config.json that holds JSON null sets hasConfig but leaves configMap empty, so the two
    // must be checked separately.
    struct Unpacked
    {
        std::optional<Json> configMap;
        bool hasConfig = false;
        bool hasDatabase = false;
        // Entries left out, each with its reason. They do not fail the restore.
        QStringList skipped;
    };

    struct CopyJob
    {
        QList<std::pair<QString, QString>> files;
    };

    QString fileErrorText(const QFileDevice &file)
    {
        return file.fileName() + u": "_s + file.errorString();
    }

    // The zip must be open for writing, with no other entry open.
    tl::expected<void, QString> addFileToArchive(QuaZip &zip, const QString &entryName, const QString &sourcePath)
    {
        QFile source(sourcePath);
        if (!source.open(QIODevice::ReadOnly))
            return tl::unexpected(fileErrorText(source));
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(entryName, sourcePath)))
            return tl::unexpected(u"cannot add "_s + entryName + u" to the archive"_s);
        while (!source.atEnd()) {
            const QByteArray chunk = source.read(archiveCopyChunk);
            // An empty read is a failure only when the source reports an error; otherwise the loop
            // condition decides.
            if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
                return tl::unexpected(fileErrorText(source));
            if (entry.write(chunk) != chunk.size())
                return tl::unexpected(u"cannot write "_s + entryName + u" to the archive"_s);
        }
        // Closing finishes the entry, so the error code is read only afterwards; a failure at this
        // point would otherwise go unnoticed.
        entry.close();
        if (entry.getZipError() != 0)
            return tl::unexpected(u"cannot write "_s + entryName + u" to the archive"_s);
        return {};
    }

    /// Files below `dir` whose own name is wanted, as "<dir name>/<relative path>".
    tl::expected<void, QString> addWantedFiles(QuaZip &zip, const QString &dir, const QSet<QString> &wanted)
    {
        // A missing folder is not an error: there is simply nothing to add.
        if (!QFileInfo(dir).isDir())
            return {};
        const QDir root(dir);
        // For a folder ending in "profiles", the file "a/7.yaml" below it becomes the entry
        // "profiles/a/7.yaml". restoreTask later looks in "profiles" and "scripts", so the folder
        // names matter.
        const QString prefix = root.dirName();
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!wanted.contains(it.fileName()))
                continue;
            if (auto added = addFileToArchive(zip, prefix + u'/' + root.relativeFilePath(path), path); !added)
                return added;
        }
        return {};
    }

    // The first failure is kept in `written` and skips the later additions, but closing and
    // cleaning up still happen. The result is the archive's path, or an error with the unfinished
    // archive removed.
    tl::expected<QString, QString> writeBackupArchive(BackupJob job)
    {
        // Each way out after this point must run it, or the two temporary files stay behind.
        const auto cleanUp = [&job] {
            QFile::remove(job.settingsPath);
            QFile::remove(job.snapshotPath);
        };
        {
            // The inner scope ends the QSaveFile before the archive step opens the same path for
            // reading.
            QSaveFile settings(job.settingsPath);
            if (!settings.open(QIODevice::WriteOnly) || settings.write(job.settingsText) != job.settingsText.size()
                || !settings.commit()) {
                cleanUp();
                return tl::unexpected(fileErrorText(settings));
            }
        }
        QuaZip zip(job.archivePath);
        zip.setUtf8Enabled(true);
        if (!zip.open(QuaZip::mdCreate)) {
            cleanUp();
            return tl::unexpected(u"cannot create the archive "_s + job.archivePath);
        }
        const QSet<QString> wanted(job.fileNames.cbegin(), job.fileNames.cend());
        // unpackArchive looks for exactly these two entry names, "database.sqlite" and
        // "config.json"; change them in both places.
        tl::expected<void, QString> written = addFileToArchive(zip, u"database.sqlite"_s, job.snapshotPath);
        if (written)
            written = addFileToArchive(zip, u"config.json"_s, job.settingsPath);
        if (written)
            written = addWantedFiles(zip, job.profilesDir, wanted);
        if (written)
            written = addWantedFiles(zip, job.scriptsDir, wanted);
        // Closing writes the zip's directory, so its error can only be checked after this. The
        // temporary sources may go now because their content has been read.
        zip.close();
        cleanUp();
        // An earlier error is more precise and is not overwritten.
        if (written && zip.getZipError() != 0)
            written = tl::unexpected(u"cannot finish the archive "_s + job.archivePath);
        if (!written) {
            QFile::remove(job.archivePath);
            return tl::unexpected(written.error());
        }
        return job.archivePath;
    }

    /// The entry's path inside the restore folder, or nothing when it would
    /// land outside it.
    std::optional<QString> confinedEntryPath(const QString &name)
    {
        if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\') || name.contains(QChar(0)))
            return std::nullopt;
        // Cleaning resolves inner ".." parts before the test: "profiles/../../x" becomes "../x"
        // and is refused, "a/.." becomes "." and is refused, "profiles/./7.yaml" becomes
        // "profiles/7.yaml".
        const QString clean = QDir::cleanPath(name);
        if (clean.isEmpty() || clean == u"."_s || clean == u".."_s || clean.startsWith(u"../"_s)
            || clean.startsWith(u'/'))
            return std::nullopt;
        return clean;
    }

    // A mode of 0120777 masked with 0170000 gives 0120000, a link; a regular file's 0100644 gives
    // 0100000 and passes.
    bool isLinkEntry(const QuaZipFileInfo64 &info)
    {
        // Unix mode bits live in the high half of the external attributes.
        constexpr quint32 typeMask = 0170000;
        constexpr quint32 linkType = 0120000;
        return ((info.externalAttr >> 16) & typeMask) == linkType;
    }

    // Extracts the zip's current entry. The target appears only on commit(), so a failed
    // extraction leaves no partial file under that name. `allowed` is the size the entry declared.
    tl::expected<void, QString> extractEntry(QuaZip &zip, const QString &target, qint64 allowed)
    {
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return tl::unexpected(u"cannot create the folder of "_s + target);
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return tl::unexpected(u"cannot read "_s + target);
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            return tl::unexpected(fileErrorText(out));
        qint64 total = 0;
        while (true) {
            // An empty chunk ends the loop both at the end of the data and on a read error; the
            // check after close() tells them apart.
            const QByteArray chunk = entry.read(archiveCopyChunk);
            if (chunk.isEmpty())
                break;
            // Counted before the write, so no byte beyond the limit reaches the file.
            total += chunk.size();
            // The declared size was checked; the real content may still lie.
            if (total > allowed) {
                out.cancelWriting();
                return tl::unexpected(u"larger than declared"_s);
            }
            if (out.write(chunk) != chunk.size())
                return tl::unexpected(fileErrorText(out));
        }
        // The checksum is verified on closing a fully read entry, so the error code must be read
        // after this and before the commit.
        entry.close();
        if (entry.getZipError() != 0) {
            out.cancelWriting();
            return tl::unexpected(u"damaged entry"_s);
        }
        if (!out.commit())
            return tl::unexpected(fileErrorText(out));
        return {};
    }

    // A problem with a single entry goes to `skipped` and the loop goes on. An unreadable archive,
    // a failing restore folder or a bad config.json fails the whole unpacking.
    tl::expected<Unpacked, QString> unpackArchive(UnpackJob job)
    {
        // The old folder goes first, so that files from an earlier restore cannot be taken for
        // part of this archive.
        if (auto removed = FileExt::safeDelete(job.restoreDir, true); !removed)
            return tl::unexpected(removed.error().message);
        if (!QDir().mkpath(job.restoreDir))
            return tl::unexpected(u"cannot create "_s + job.restoreDir);

        QuaZip zip(job.archivePath);
        if (!zip.open(QuaZip::mdUnzip))
            return tl::unexpected(u"cannot open the archive "_s + job.archivePath);
        Unpacked unpacked;
        qint64 entries = 0;
        qint64 totalBytes = 0;
        const QDir restoreDir(job.restoreDir);
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFileInfo64 info;
            if (!zip.getCurrentFileInfo(&info))
                return tl::unexpected(u"damaged archive "_s + job.archivePath);
            const std::optional<QString> relative = confinedEntryPath(info.name);
            if (!relative) {
                unpacked.skipped.append(info.name + u": outside the restore folder"_s);
                continue;
            }
            if (isLinkEntry(info)) {
                unpacked.skipped.append(info.name + u": link"_s);
                continue;
            }
            // Folder entries carry no data; extractEntry creates the folders its files need.
            if (info.name.endsWith(u'/'))
                continue;
            // A size too large for qint64 turns negative here and is refused below.
            const qint64 declared = static_cast<qint64>(info.uncompressedSize);
            // Subtracting from the limit avoids an overflow that adding to the total could cause.
            // With a limit of 1000 and 900 used, an entry of 100 passes and one of 101 is skipped,
            // while a later smaller one may still fit. Entries refused for size also count towards
            // maxEntries.
            if (++entries > job.limits.maxEntries || declared < 0 || declared > job.limits.maxTotalBytes - totalBytes) {
                unpacked.skipped.append(info.name + u": beyond the size limits"_s);
                continue;
            }
            // Charged before extraction, so an entry that then fails still uses up its share.
            totalBytes += declared;
            if (auto extracted = extractEntry(zip, restoreDir.filePath(*relative), declared); !extracted)
                unpacked.skipped.append(info.name + u": "_s + extracted.error());
        }
        zip.close();

        // Both files are looked up on disk after the loop, so a skipped entry counts as missing.
        QFile config(restoreDir.filePath(u"config.json"_s));
        unpacked.hasDatabase = QFileInfo(restoreDir.filePath(u"database.sqlite"_s)).isFile();
        if (!config.exists())
            return unpacked;
        if (!config.open(QIODevice::ReadOnly))
            return tl::unexpected(fileErrorText(config));
        unpacked.hasConfig = true;
        const auto decoded = CoreTasks::decodeJson(QString::fromUtf8(config.readAll()));
        if (!decoded)
            return tl::unexpected(decoded.error());
        // JSON null is accepted as "no settings"; any other value that is not an object is an
        // error.
        if (!decoded->is_null()) {
            if (!decoded->is_object())
                return tl::unexpected(u"config.json does not hold a map"_s);
            unpacked.configMap = *decoded;
        }
        return unpacked;
    }

    // `ids` and `clock` are borrowed pointers, so both objects must outlive the running task.
    struct RestoredLegacyJob
    {
        Json legacy;
        QString source;
        QString target;
        Snowflake *ids;
        const Clock *clock;
    };

    // Warnings are collected through the out parameter and returned with the data; if the
    // conversion fails, only the error text is returned.
    tl::expected<LegacyData::Converted, QString> convertRestoredLegacy(RestoredLegacyJob job)
    {
        LegacyData::Converted converted;
        auto data = LegacyData::convert(
            std::move(job.legacy), job.source, job.target, *job.ids, *job.clock, converted.warnings);
        if (!data)
            return tl::unexpected(data.error());
        converted.data = std::move(*data);
        return converted;
    }

    // A row whose file is missing from the backup is passed over. The first failing copy ends the
    // job, and files copied before it stay in place.
    tl::expected<bool, QString> copyRestoredFiles(CopyJob job)
    {
        for (const auto &[source, target] : job.files) {
            if (!QFileInfo(source).isFile())
                continue;
            if (auto copied = FileExt::safeCopy(source, target); !copied)
                return tl::unexpected(copied.error().message);
        }
        return true;
    }

    // Runs on the restored database's session. The column list and the row reader both come from
    // RecordColumns, so they stay in step. configMap is not filled here; restoreTask adds it.
    MigrationData readRestoredDatabase(SqlSession &session)
    {
        MigrationData data;
        data.profiles = SharedList<Profile>(
            session.selectAll<Profile>(u"SELECT "_s + RecordColumns::selectColumns<Profile>() + u" FROM profiles"_s, {},
                &RecordColumns::fromRow<Profile>));
        data.scripts = SharedList<Script>(
            session.selectAll<Script>(u"SELECT "_s + RecordColumns::selectColumns<Script>() + u" FROM scripts"_s, {},
                &RecordColumns::fromRow<Script>));
        data.rules = SharedList<Rule>(session.selectAll<Rule>(
            u"SELECT "_s + RecordColumns::selectColumns<Rule>() + u" FROM rules"_s, {}, &RecordColumns::fromRow<Rule>));
        data.links = SharedList<ProfileRuleLink>(session.selectAll<ProfileRuleLink>(
            u"SELECT "_s + RecordColumns::selectColumns<ProfileRuleLink>() + u" FROM profile_rule_mapping"_s, {},
            &RecordColumns::fromRow<ProfileRuleLink>));
        data.proxyGroups = SharedList<ProxyGroup>(session.selectAll<ProxyGroup>(
            u"SELECT "_s + RecordColumns::selectColumns<ProxyGroup>() + u" FROM proxy_groups"_s, {},
            &RecordColumns::fromRow<ProxyGroup>));
        return data;
    }

    // Looks at the folder's direct files only. With ids {7}, "7.yaml" is kept, while "8.yaml",
    // "notes.txt" and "7.old.yaml" are reported, the last because its base name "7.old" is no
    // number. A missing folder gives an empty list.
    QStringList scanOrphans(const QString &dir, const QSet<qint64> &ids)
    {
        QStringList found;
        if (!QFileInfo(dir).isDir())
            return found;
        const QFileInfoList entries
            = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
        for (const QFileInfo &entry : entries) {
            if (entry.isDir())
                continue;
            bool isNumber = false;
            const qint64 id = entry.completeBaseName().toLongLong(&isNumber);
            if (!isNumber || !ids.contains(id))
                found.append(entry.filePath());
        }
        return found;
    }

    struct OrphanJob
    {
        QString profilesDir;
        QString providersRoot;
        QString scriptsDir;
        QList<qint64> profileIds;
        QList<qint64> scriptIds;
    };

    // The providers folder is checked against the profile ids too. Files are only listed, not
    // deleted.
    QStringList scanAllOrphans(OrphanJob job)
    {
        const QSet<qint64> profiles(job.profileIds.cbegin(), job.profileIds.cend());
        const QSet<qint64> scripts(job.scriptIds.cbegin(), job.scriptIds.cend());
        QStringList found = scanOrphans(job.profilesDir, profiles);
        found += scanOrphans(job.providersRoot, profiles);
        found += scanOrphans(job.scriptsDir, scripts);
        return found;
    }
}

// `paths` and `database` are used only before the first co_await; `settings` and `fileNames` are
// taken by value, so the coroutine owns them.
QCoro::Task<tl::expected<QString, QString>> BackupTasks::backupTask(
    Database &database, const AppPath &paths, Json settings, QStringList fileNames)
{
    BackupJob job;
    job.archivePath = paths.tempFilePath();
    job.snapshotPath = paths.tempFilePath();
    job.settingsPath = paths.tempFilePath();
    job.settingsText = QByteArray::fromStdString(settings.dump());
    job.profilesDir = paths.profilesPath();
    job.scriptsDir = paths.scriptsDirPath();
    job.fileNames = std::move(fileNames);

    // A consistent copy even while the app writes: SQLite writes the
    // snapshot on the database's own thread.
    const QString snapshotPath = job.snapshotPath;
    // The lambda runs on another thread and therefore captures its own copy of the path.
    auto snapshotting = database.read<bool>([snapshotPath](SqlSession &session) {
        // SQLite refuses to vacuum into a file that already has content, so the path must be a
        // fresh one.
        session.exec(u"VACUUM INTO ?"_s, { snapshotPath });
        return true;
    });
    const DbResult<bool> snapshot = co_await std::move(snapshotting);
    if (!snapshot) {
        // The archive and settings files do not exist yet, so a partial snapshot is all there is
        // to remove.
        QFile::remove(snapshotPath);
        co_return tl::unexpected(snapshot.error().message);
    }
    auto writing = CoreTasks::runTask(&writeBackupArchive, std::move(job));
    auto archive = co_await std::move(writing);
    co_return archive;
}

// `paths`, `ids` and `clock` are used after a suspension and must outlive the coroutine; `l10n` is
// read only at the start. The result is converted legacy data, settings alone, or settings with
// database rows.
QCoro::Task<tl::expected<BackupTasks::RestoreResult, QString>> BackupTasks::restoreTask(
    const AppPath &paths, const AppLocalizations &l10n, Snowflake &ids, const Clock &clock, ArchiveLimits limits)
{
    const QString invalidBackup = l10n.invalidBackupFile();
    const QString restoreDir = paths.restoreDirPath();
    const QString home = paths.homeDirPath();
    auto unpacking = CoreTasks::runTask(&unpackArchive, UnpackJob { paths.backupFilePath(), restoreDir, limits });
    auto unpacked = co_await std::move(unpacking);
    if (!unpacked)
        co_return tl::unexpected(unpacked.error());
    // An archive without config.json is not accepted as a backup, even if it holds a database.
    if (!unpacked->hasConfig)
        co_return tl::unexpected(invalidBackup);

    RestoreResult result;
    result.skipped = unpacked->skipped;
    const std::optional<Json> &configMap = unpacked->configMap;
    // A missing or non-integer version stays 0 and selects the legacy path: {"version": 2} skips
    // it, {"version": "2"} does not.
    std::int64_t version = 0;
    if (configMap) {
        const auto found = configMap->find("version");
        if (found != configMap->end() && found->is_number_integer())
            version = found->get<std::int64_t>();
    }
    // Null settings also leave the version at 0, but without a map there is nothing to convert, so
    // they go on to the database.
    if (version == 0 && configMap) {
        auto converting = CoreTasks::runTask(
            &convertRestoredLegacy, RestoredLegacyJob { *configMap, restoreDir, home, &ids, &clock });
        auto converted = co_await std::move(converting);
        if (!converted)
            co_return tl::unexpected(converted.error());
        result.data = std::move(converted->data);
        result.skipped += converted->warnings;
        co_return result;
    }
    if (configMap)
        result.data.configMap = Shared<Json>(*configMap);
    // A backup without a database still restores its settings.
    if (!unpacked->hasDatabase)
        co_return result;

    // The restored file gets a connection of its own; the app's database is
    // not touched.
    auto restored = std::make_unique<Database>(QDir(restoreDir).filePath(u"database.sqlite"_s));
    auto reading = restored->read<MigrationData>(&readRestoredDatabase);
    DbResult<MigrationData> rows = co_await std::move(reading);
    // The connection is closed before the result is checked, so a failed read closes it as well.
    auto closing = restored->close();
    (void)co_await std::move(closing);
    restored.reset();
    if (!rows)
        co_return tl::unexpected(rows.error().message);

    CopyJob copies;
    const QDir restoredProfiles(QDir(restoreDir).filePath(u"profiles"_s));
    const QDir restoredScripts(QDir(restoreDir).filePath(u"scripts"_s));
    // Files are named after row ids: profile 7 is copied from "profiles/7.yaml" in the restore
    // folder to "7.yaml" in the app's profiles folder.
    for (const Profile &profile : rows->profiles) {
        const QString name = profile.id.toString() + u".yaml"_s;
        copies.files.append({ restoredProfiles.filePath(name), QDir(paths.profilesPath()).filePath(name) });
    }
    for (const Script &script : rows->scripts) {
        const QString name = script.id.toString() + u".js"_s;
        copies.files.append({ restoredScripts.filePath(name), QDir(paths.scriptsDirPath()).filePath(name) });
    }
    auto copying = CoreTasks::runTask(&copyRestoredFiles, std::move(copies));
    auto copied = co_await std::move(copying);
    if (!copied)
        co_return tl::unexpected(copied.error());

    // The settings must move into `rows` first, because the next line replaces all of result.data
    // and would lose them.
    rows->configMap = result.data.configMap;
    result.data = std::move(*rows);
    co_return result;
}

// Returns the paths of files without a matching id; removing them is left to the caller.
QCoro::Task<QStringList> BackupTasks::shakingProfileTask(
    const AppPath &paths, QList<qint64> profileIds, QList<qint64> scriptIds)
{
    OrphanJob job { paths.profilesPath(), paths.getProvidersRootPath(), paths.scriptsDirPath(), std::move(profileIds),
        std::move(scriptIds) };
    auto scanning = CoreTasks::runTask(&scanAllOrphans, std::move(job));
    auto found = co_await std::move(scanning);
    co_return found;
}
