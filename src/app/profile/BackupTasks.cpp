/*
 * Packs the database, the settings and chosen profile and script files into a zip, and reads such
 * a zip back into records and file moves. The coroutines at the end collect paths and values into
 * job structs and hand them by value to plain functions through CoreTasks::runTask, so those
 * functions share no state with the caller. A backup needs its database snapshot finished before
 * the archive is written. A restore unpacks into the restore folder and returns the records with a
 * list of placements; the user's own files change only when placeEntries is run afterwards.
 * Failures travel back as error texts.
 */
#include "profile/BackupTasks.h"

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

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "common/CoreTasks.h"
#include "common/FileExt.h"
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
#include "platform/AppPath.h"
#include "platform/PrivateTemp.h"
#include "profile/LegacyData.h"

using namespace Qt::StringLiterals;

namespace
{
    // Copies in both directions hold at most this much of a file in memory, whatever the file's
    // size.
    constexpr qint64 archiveCopyChunk = 64 * 1024;

    // Everything writeBackupArchive needs, as values it owns. The snapshot must already exist at
    // `snapshotPath`, while the file at `settingsPath` is written by the job from `settingsText`;
    // both are removed when the job ends. `fileNames` holds bare file names without folders.
    struct BackupJob
    {
        QString archivePath;
        QString snapshotPath;
        QString settingsPath;
        QByteArray settingsText;
        QString profilesDir;
        QString scriptsDir;
        QStringList fileNames;
    };

    struct UnpackJob
    {
        QString archivePath;
        QString restoreDir;
        BackupTasks::ArchiveLimits limits;
    };

    // `hasConfig` and `configMap` differ on purpose: a config.json that holds JSON null sets the
    // first and leaves the second empty. restoreTask refuses an archive without the file but goes
    // on with a null one.
    struct Unpacked
    {
        std::optional<Json> configMap;
        bool hasConfig = false;
        bool hasDatabase = false;
        QStringList skipped;
    };

    QString fileErrorText(const QFileDevice &file)
    {
        return file.fileName() + u": "_s + file.errorString();
    }

    // Streams one file into a new entry of an archive open for writing. The entry object is local,
    // so it is closed again before the next one is opened; a zip takes one entry at a time.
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
            // An empty chunk alone is no failure, only one with an error set on the source. An
            // empty file skips the loop and still gets its entry, with no content.
            if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
                return tl::unexpected(fileErrorText(source));
            if (entry.write(chunk) != chunk.size())
                return tl::unexpected(u"cannot write "_s + entryName + u" to the archive"_s);
        }
        // Closing writes out what the compressor still holds, so a write error may show only now.
        // That is why the zip error is read after the close and not before it.
        entry.close();
        if (entry.getZipError() != 0)
            return tl::unexpected(u"cannot write "_s + entryName + u" to the archive"_s);
        return {};
    }

    /// Files below `dir` whose own name is wanted, as "<dir name>/<relative path>".
    tl::expected<void, QString> addWantedFiles(QuaZip &zip, const QString &dir, const QSet<QString> &wanted)
    {
        // A folder that does not exist adds nothing and is no error, so a backup works before any
        // profile or script was saved.
        if (!QFileInfo(dir).isDir())
            return {};
        const QDir root(dir);
        // The folder's own name becomes the first part of the entry name. placementsOf looks for
        // exactly "profiles" and "scripts" when restoring, so folders named otherwise would be
        // packed but not found again.
        const QString prefix = root.dirName();
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            // Only the bare name is compared, at any depth: with "12.yaml" wanted, both "12.yaml"
            // and "old/12.yaml" are packed, under different entry names.
            if (!wanted.contains(it.fileName()))
                continue;
            if (auto added = addFileToArchive(zip, prefix + u'/' + root.relativeFilePath(path), path); !added)
                return added;
        }
        return {};
    }

    // Writes the settings file, then the archive, and returns the archive's path. From then on the
    // archive belongs to the caller; on failure it is removed here.
    tl::expected<QString, QString> writeBackupArchive(BackupJob job)
    {
        // Runs on every way out, so the plain copies of the database and settings do not outlive
        // the job. Removing a file that was never written does no harm.
        const auto cleanUp = [&job] {
            QFile::remove(job.settingsPath);
            QFile::remove(job.snapshotPath);
        };
        {
            // The inner scope ends the writer before the archive reads the same path. QSaveFile
            // puts the file there only on commit, so a short write leaves no partial settings
            // behind.
            QSaveFile settings(job.settingsPath);
            if (!settings.open(QIODevice::WriteOnly) || settings.write(job.settingsText) != job.settingsText.size()
                || !settings.commit()) {
                cleanUp();
                return tl::unexpected(fileErrorText(settings));
            }
        }
        QuaZip zip(job.archivePath);
        // Set before the first entry is added, so that entry names outside ASCII are stored as
        // UTF-8.
        zip.setUtf8Enabled(true);
        if (!zip.open(QuaZip::mdCreate)) {
            cleanUp();
            return tl::unexpected(u"cannot create the archive "_s + job.archivePath);
        }
        const QSet<QString> wanted(job.fileNames.cbegin(), job.fileNames.cend());
        // `written` keeps the first failure: each later step runs only while it holds success, and
        // control still reaches the close and the clean-up below.
        tl::expected<void, QString> written = addFileToArchive(zip, u"database.sqlite"_s, job.snapshotPath);
        if (written)
            written = addFileToArchive(zip, u"config.json"_s, job.settingsPath);
        if (written)
            written = addWantedFiles(zip, job.profilesDir, wanted);
        if (written)
            written = addWantedFiles(zip, job.scriptsDir, wanted);
        // The zip's list of entries is written on close, so the archive is complete only after
        // this, and its error is checked afterwards. The temporary sources may go now because
        // their content has been copied.
        zip.close();
        cleanUp();
        if (written && zip.getZipError() != 0)
            written = tl::unexpected(u"cannot finish the archive "_s + job.archivePath);
        if (!written) {
            // An archive that failed part way is deleted, so no caller can take it for a backup.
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
        // Resolves "." and ".." by text alone, without looking at the disk: "profiles/./7.yaml"
        // becomes "profiles/7.yaml", and "profiles/../../x" becomes "../x", which the next test
        // refuses.
        const QString clean = QDir::cleanPath(name);
        // After cleaning, a relative path can hold ".." only at its front, so testing the start is
        // enough. "a/.." cleans to "." and is refused too, as it names the folder itself; a file
        // called "..a" passes.
        if (clean.isEmpty() || clean == u"."_s || clean == u".."_s || clean.startsWith(u"../"_s)
            || clean.startsWith(u'/'))
            return std::nullopt;
        return clean;
    }

    // Links are kept out because a later entry could be written through one to a place outside the
    // restore folder, which a check of names cannot see.
    bool isLinkEntry(const QuaZipFileInfo64 &info)
    {
        // Unix mode bits live in the high half of the external attributes.
        constexpr quint32 typeMask = 0170000;
        // For a link with mode 0120777 the mask leaves 0120000, a match; a plain file with 0100644
        // leaves 0100000. An entry without Unix mode bits gives 0 and counts as no link.
        constexpr quint32 linkType = 0120000;
        return ((info.externalAttr >> 16) & typeMask) == linkType;
    }

    /// How an entry failed: damage lies in the archive, anything else is a
    /// problem of this machine (a full disk) that fails the restore as is.
    struct EntryFailure
    {
        bool damaged = false;
        QString reason;
    };

    // Unpacks the zip's current entry, so the caller must have moved to it and checked `declared`
    // against the limits first. The target appears only if exactly `declared` bytes came out and
    // the checksum held.
    tl::expected<void, EntryFailure> extractEntry(QuaZip &zip, const QString &target, qint64 declared)
    {
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return tl::unexpected(EntryFailure { false, u"cannot create the folder of "_s + target });
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return tl::unexpected(EntryFailure { true, u"unreadable"_s });
        // Data goes to a temporary file that replaces the target on commit. Returning earlier
        // drops it, with or without cancelWriting.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            return tl::unexpected(EntryFailure { false, fileErrorText(out) });
        // A read error gives an empty chunk just like the end does, and the
        // checksum is checked only when the entry was read to its end: the
        // declared size is the end, and whatever stops short of it is damage.
        qint64 total = 0;
        while (total < declared) {
            // Never asks for more than the declared size: an entry of 150000 bytes is read as
            // 65536, 65536 and 18928. With a declared size of 0 the loop does not run, and the
            // test below still applies.
            const QByteArray chunk = entry.read(std::min(archiveCopyChunk, declared - total));
            if (chunk.isEmpty()) {
                out.cancelWriting();
                return tl::unexpected(EntryFailure { true,
                    u"damaged: ended after "_s + QString::number(total) + u" of "_s + QString::number(declared)
                        + u" bytes"_s });
            }
            total += chunk.size();
            if (out.write(chunk) != chunk.size())
                return tl::unexpected(EntryFailure { false, fileErrorText(out) });
        }
        // One more byte is asked for to prove that the entry really ends here. Without this an
        // entry could declare a small size to pass the limits and hold more.
        char extra = 0;
        if (entry.read(&extra, 1) != 0) {
            out.cancelWriting();
            return tl::unexpected(EntryFailure { true, u"damaged: larger than declared"_s });
        }
        entry.close();
        // The checksum result is known only after the close, and must be looked at before the
        // commit, or damaged content would reach the target.
        if (entry.getZipError() != UNZ_OK) {
            out.cancelWriting();
            return tl::unexpected(EntryFailure { true, u"damaged: checksum mismatch"_s });
        }
        if (!out.commit())
            return tl::unexpected(EntryFailure { false, fileErrorText(out) });
        // These files become the user's profiles, scripts and settings, which
        // hold proxy passwords.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return {};
    }

    /// What one entry may unpack to, by what it is.
    qint64 entryBound(const QString &relative, const BackupTasks::ArchiveLimits &limits)
    {
        // `relative` is the cleaned path, so an entry written as "./config.json" gets the settings
        // bound as well, while "sub/config.json" counts as an ordinary file.
        if (relative == u"database.sqlite"_s)
            return limits.maxDatabaseBytes;
        if (relative == u"config.json"_s)
            return limits.maxSettingsBytes;
        return limits.maxFileBytes;
    }

    /// A restore without its database or settings is no restore: an entry of
    /// those far beyond what a backup holds fails it, before it is written.
    std::optional<QString> essentialEntryRefusal(
        const QString &relative, qint64 declared, const BackupTasks::ArchiveLimits &limits)
    {
        if (relative != u"database.sqlite"_s && relative != u"config.json"_s)
            return std::nullopt;
        const qint64 bound = entryBound(relative, limits);
        // A negative size is refused like one that is too large; see the cast in unpackArchive.
        if (declared >= 0 && declared <= bound)
            return std::nullopt;
        return u"the backup file is not valid: "_s + relative + u" unpacks to "_s + QString::number(declared)
            + u" bytes, more than the "_s + QString::number(bound) + u" a backup holds"_s;
    }

    /// The names of damaged entries, a bounded number of them, for an error text.
    QString damagedEntriesText(const QStringList &damaged)
    {
        // With 13 damaged entries the text lists the first 10 and ends in "; and 3 more".
        constexpr qsizetype shown = 10;
        QString text = u"the backup file is damaged: "_s + damaged.mid(0, shown).join(u"; "_s);
        if (damaged.size() > shown)
            text += u"; and "_s + QString::number(damaged.size() - shown) + u" more"_s;
        return text;
    }

    // Empties the restore folder, unpacks into it entry by entry, then reads config.json. An entry
    // may end in three ways: it is skipped and reported with the result, it is noted as damaged
    // while the walk goes on and fails the whole restore at the end, or it stops everything at
    // once.
    tl::expected<Unpacked, QString> unpackArchive(UnpackJob job)
    {
        // Leftovers of an earlier restore must go first: the checks at the end look at the folder,
        // and an old database.sqlite would pass for part of this archive.
        if (auto removed = FileExt::safeDelete(job.restoreDir, true); !removed)
            return tl::unexpected(removed.error().message);
        if (!QDir().mkpath(job.restoreDir))
            return tl::unexpected(u"cannot create "_s + job.restoreDir);

        QuaZip zip(job.archivePath);
        if (!zip.open(QuaZip::mdUnzip))
            return tl::unexpected(u"cannot open the archive "_s + job.archivePath);
        Unpacked unpacked;
        QStringList damaged;
        qint64 entries = 0;
        qint64 totalBytes = 0;
        const QDir restoreDir(job.restoreDir);
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFileInfo64 info;
            if (!zip.getCurrentFileInfo(&info))
                return tl::unexpected(u"damaged archive "_s + job.archivePath);
            // The cleaned path decides where the entry goes and which limit it has; the messages
            // keep the name as the archive spells it.
            const std::optional<QString> relative = confinedEntryPath(info.name);
            if (!relative) {
                unpacked.skipped.append(info.name + u": outside the restore folder"_s);
                continue;
            }
            if (isLinkEntry(info)) {
                unpacked.skipped.append(info.name + u": link"_s);
                continue;
            }
            // Folder entries hold no data, and extractEntry creates the folders its files need.
            // They do not count against the entry limit, and neither do the links and outside
            // paths skipped above.
            if (info.name.endsWith(u'/'))
                continue;
            // The archive's size is unsigned 64-bit, so a value of 2^63 or more turns negative
            // here. Both checks that follow treat negative as too large.
            const qint64 declared = static_cast<qint64>(info.uncompressedSize);
            if (const std::optional<QString> refused = essentialEntryRefusal(*relative, declared, job.limits))
                return tl::unexpected(*refused);
            // The count goes up before the sizes are compared, so an entry refused for its size
            // still uses one up. The total is tested by subtraction, which cannot overflow: with a
            // limit of 1000 and 900 already taken, an entry of 150 exceeds the remaining 100 and
            // is skipped.
            if (++entries > job.limits.maxEntries || declared < 0 || declared > entryBound(*relative, job.limits)
                || declared > job.limits.maxTotalBytes - totalBytes) {
                unpacked.skipped.append(info.name + u": beyond the size limits"_s);
                continue;
            }
            totalBytes += declared;
            if (auto extracted = extractEntry(zip, restoreDir.filePath(*relative), declared); !extracted) {
                // A problem of the machine would hit the next entries too, so it ends the restore
                // now. Damage is collected, so that one error can name several entries.
                if (!extracted.error().damaged)
                    return tl::unexpected(info.name + u": "_s + extracted.error().reason);
                damaged.append(info.name + u" ("_s + extracted.error().reason + u")"_s);
            }
        }
        // A damaged central directory ends the walk early.
        const int walkError = zip.getZipError();
        // The walk's error is read before this, since closing sets the zip's error anew.
        zip.close();
        // Reaching the end of the list is how a full walk finishes, so that code is no damage.
        if (walkError != UNZ_OK && walkError != UNZ_END_OF_LIST_OF_FILE)
            damaged.append(u"the list of entries (error "_s + QString::number(walkError) + u")"_s);
        if (!damaged.isEmpty())
            return tl::unexpected(damagedEntriesText(damaged));

        QFile config(restoreDir.filePath(u"config.json"_s));
        // Looks at the disk and not at the entry names, so a database that was skipped counts as
        // absent.
        unpacked.hasDatabase = QFileInfo(restoreDir.filePath(u"database.sqlite"_s)).isFile();
        if (!config.exists())
            return unpacked;
        if (!config.open(QIODevice::ReadOnly))
            return tl::unexpected(fileErrorText(config));
        unpacked.hasConfig = true;
        const auto decoded = CoreTasks::decodeJson(QString::fromUtf8(config.readAll()));
        if (!decoded)
            return tl::unexpected(decoded.error());
        // JSON null leaves `configMap` empty without an error; any other value that is not an
        // object fails the restore.
        if (!decoded->is_null()) {
            if (!decoded->is_object())
                return tl::unexpected(u"config.json does not hold a map"_s);
            unpacked.configMap = *decoded;
        }
        return unpacked;
    }

    /// Renames keep every step whole: the restore folder lies in the data
    /// folder, so nothing is copied and nothing is half written.
    tl::expected<void, QString> placeAll(QList<RestoreJournal::Entry> entries)
    {
        // Hands over the whole list, including entries the loop has not reached, so the undo must
        // tell by itself which were moved. Targets it could not put back are added to the error
        // text.
        const auto fail = [&entries](const QString &error) -> tl::expected<void, QString> {
            const QStringList stuck = RestoreRecovery::undoEntries(entries);
            return tl::unexpected(stuck.isEmpty() ? error : error + u"; could not put back "_s + stuck.join(u", "_s));
        };
        for (const RestoreJournal::Entry &entry : std::as_const(entries)) {
            const QFileInfo target(entry.target);
            // isDir follows links, hence the second test: a link to a folder is moved aside as a
            // link, while a real folder is refused.
            if (target.isDir() && !target.isSymLink())
                return fail(u"cannot replace the folder "_s + entry.target);
            if (!QDir().mkpath(target.absolutePath()) || !QDir().mkpath(QFileInfo(entry.aside).absolutePath()))
                return fail(u"cannot create the folder of "_s + entry.target);
            // exists() follows links and is false for one whose target is gone; isSymLink catches
            // that case, so the old link is kept aside and can be put back. A target that is not
            // there yet has nothing to move.
            if ((target.exists() || target.isSymLink()) && !FileExt::renameOver(entry.target, entry.aside))
                return fail(u"cannot move aside "_s + entry.target);
            // Comes after the move aside, so the old file is never overwritten: until the restore
            // is settled it lies at `aside`.
            if (!FileExt::renameOver(entry.staged, entry.target))
                return fail(u"cannot put "_s + entry.target + u" in place"_s);
        }
        return {};
    }

    // Loads the five tables whole into memory, because the connection is closed before the records
    // are used. `configMap` is left for restoreTask to fill. The column list and the row reader
    // come from the same RecordColumns and must agree on the order.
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

    /// The profile and script files of `data` found under `stagedRoot`, each
    /// with its place in the data folder; records without a file have none.
    QList<BackupTasks::Placement> placementsOf(
        const MigrationData &data, const QString &stagedRoot, const AppPath &paths)
    {
        QList<BackupTasks::Placement> placements;
        const QDir stagedProfiles(QDir(stagedRoot).filePath(u"profiles"_s));
        const QDir stagedScripts(QDir(stagedRoot).filePath(u"scripts"_s));
        // Profile 42 is looked for as "profiles/42.yaml" under the staged root. If the file is
        // missing, the record stays in the data and just gets no placement.
        const auto add = [&placements](const QString &staged, const QString &target) {
            if (QFileInfo(staged).isFile())
                placements.append({ staged, target });
        };
        for (const Profile &profile : data.profiles)
            add(stagedProfiles.filePath(profile.id.toString() + u".yaml"_s), paths.getProfilePath(profile.id.value()));
        for (const Script &script : data.scripts)
            add(stagedScripts.filePath(script.id.toString() + u".js"_s), paths.getScriptPath(script.id.value()));
        return placements;
    }

    // Lists the files directly in `dir` whose name is not a known id; subfolders are not entered.
    // A missing folder gives an empty list.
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
            // Cuts at the last dot: "42.yaml" gives 42 and is kept if that id is known, while
            // "42.yaml.tmp" gives "42.yaml", which is no number, and is reported. A name such as
            // "notes.txt" is reported as well.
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

    // Files in the providers root are matched against profile ids, not ids of their own. Nothing
    // is deleted here; the caller gets the paths.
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

QCoro::Task<tl::expected<QString, QString>> BackupTasks::backupTask(
    Database &database, const AppPath &paths, Json settings, QStringList fileNames)
{
    // The archive holds the subscription addresses with their tokens: it
    // waits for the save dialog or the upload where only the user reads.
    const auto archivePath = PrivateTemp::freshPath(paths);
    const auto snapshotPath = PrivateTemp::freshPath(paths);
    const auto settingsPath = PrivateTemp::freshPath(paths);
    // The first path that could not be had ends the backup before the snapshot or the archive is
    // begun.
    for (const auto *path : { &archivePath, &snapshotPath, &settingsPath }) {
        if (!*path)
            co_return tl::unexpected(path->error());
    }
    BackupJob job;
    job.archivePath = *archivePath;
    job.snapshotPath = *snapshotPath;
    job.settingsPath = *settingsPath;
    job.settingsText = QByteArray::fromStdString(settings.dump());
    job.profilesDir = paths.profilesPath();
    job.scriptsDir = paths.scriptsDirPath();
    job.fileNames = std::move(fileNames);

    // Must be finished before the job starts, which packs the file at this path. If it fails,
    // snapshotDatabase has removed its own file and the settings are not written yet, so nothing
    // is left to clean up.
    auto snapshotting = snapshotDatabase(database, job.snapshotPath);
    const tl::expected<void, QString> snapshot = co_await std::move(snapshotting);
    if (!snapshot)
        co_return tl::unexpected(snapshot.error());
    auto writing = CoreTasks::runTask(&writeBackupArchive, std::move(job));
    auto archive = co_await std::move(writing);
    co_return archive;
}

// `path` is taken by value and copied into the query, so it stays valid while the coroutine waits.
// It must not name a file with content, as SQLite refuses to vacuum into one.
QCoro::Task<tl::expected<void, QString>> BackupTasks::snapshotDatabase(Database &database, QString path)
{
    // A consistent copy even while the app writes: SQLite writes the
    // snapshot on the database's own thread.
    auto snapshotting = database.read<bool>([path](SqlSession &session) {
        session.exec(u"VACUUM INTO ?"_s, { path });
        // The value carries no meaning; success or failure is told by the DbResult around it.
        return true;
    });
    const DbResult<bool> snapshot = co_await std::move(snapshotting);
    if (!snapshot) {
        // A copy that failed half way is removed, so no partial database stays on disk.
        QFile::remove(path);
        co_return tl::unexpected(snapshot.error().message);
    }
    co_return tl::expected<void, QString> {};
}

// Turns the backup file into records and placements without moving anything into the data folder.
// `paths`, `ids` and `clock` are used after the first wait and must outlive the task; the text
// from `l10n` is fetched before it.
QCoro::Task<tl::expected<BackupTasks::RestoreResult, QString>> BackupTasks::restoreTask(
    const AppPath &paths, const AppLocalizations &l10n, Snowflake &ids, const Clock &clock, ArchiveLimits limits)
{
    const QString invalidBackup = l10n.invalidBackupFile();
    const QString restoreDir = paths.restoreDirPath();
    auto unpacking = CoreTasks::runTask(&unpackArchive, UnpackJob { paths.backupFilePath(), restoreDir, limits });
    auto unpacked = co_await std::move(unpacking);
    if (!unpacked)
        co_return tl::unexpected(unpacked.error());
    if (!unpacked->hasConfig)
        co_return tl::unexpected(invalidBackup);

    RestoreResult result;
    result.skipped = unpacked->skipped;
    const std::optional<Json> &configMap = unpacked->configMap;
    // Stays 0 when the settings have no version or one that is not an integer, so "version": "3"
    // as a string counts as 0 too.
    std::int64_t version = 0;
    if (configMap) {
        const auto found = configMap->find("version");
        if (found != configMap->end() && found->is_number_integer())
            version = found->get<std::int64_t>();
    }
    // Version 0 with a settings map means the older layout, which LegacyData converts. Settings of
    // JSON null also leave the version at 0 but have nothing to convert, so they go on to the
    // database below.
    if (version == 0 && configMap) {
        // Converted files stay in the restore folder until the restore commits.
        const QString converted = QDir(restoreDir).filePath(u"converted"_s);
        if (auto cleared = FileExt::safeDelete(converted, true); !cleared)
            co_return tl::unexpected(cleared.error().message);
        auto converting = CoreTasks::runTask(
            &LegacyData::convertJob, LegacyData::Job { *configMap, restoreDir, converted, &ids, &clock });
        auto legacy = co_await std::move(converting);
        if (!legacy)
            co_return tl::unexpected(legacy.error());
        result.data = std::move(legacy->data);
        result.skipped += legacy->warnings;
        // Looks under the converted folder and not the restore folder, since that is where the
        // conversion put the files.
        result.placements = placementsOf(result.data, converted, paths);
        co_return result;
    }
    if (configMap)
        result.data.configMap = Shared<Json>(*configMap);
    // A backup with settings alone is accepted: the result then has no records and no placements.
    if (!unpacked->hasDatabase)
        co_return result;

    // The restored file gets a connection of its own; the app's database is
    // not touched.
    auto restored = std::make_unique<Database>(QDir(restoreDir).filePath(u"database.sqlite"_s));
    auto reading = restored->read<MigrationData>(&readRestoredDatabase);
    DbResult<MigrationData> rows = co_await std::move(reading);
    // Closed whether or not the read worked, and waited for before the object goes; the read's
    // error is looked at only afterwards.
    auto closing = restored->close();
    (void)co_await std::move(closing);
    restored.reset();
    if (!rows)
        co_return tl::unexpected(rows.error().message);

    // The next line replaces `result.data` as a whole, so the settings stored there must be
    // carried over first or they would be lost.
    rows->configMap = result.data.configMap;
    result.data = std::move(*rows);
    result.placements = placementsOf(result.data, restoreDir, paths);
    co_return result;
}

// Either every entry ends up in place, or those already moved are put back and the error says
// which could not be. The entries' staged files must still lie in the restore folder.
QCoro::Task<tl::expected<void, QString>> BackupTasks::placeEntries(QList<RestoreJournal::Entry> entries)
{
    auto placing = CoreTasks::runTask(&placeAll, std::move(entries));
    auto placed = co_await std::move(placing);
    co_return placed;
}

QCoro::Task<QStringList> BackupTasks::shakingProfileTask(
    const AppPath &paths, QList<qint64> profileIds, QList<qint64> scriptIds)
{
    // Filled by position, and the three folders are all strings: swapping two would still compile
    // and would match files against the wrong ids.
    OrphanJob job { paths.profilesPath(), paths.getProvidersRootPath(), paths.scriptsDirPath(), std::move(profileIds),
        std::move(scriptIds) };
    auto scanning = CoreTasks::runTask(&scanAllOrphans, std::move(job));
    auto found = co_await std::move(scanning);
    co_return found;
}
