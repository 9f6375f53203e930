/*
 * Stores the progress record of a restore as JSON and uses it at start to settle a restore that
 * was interrupted. The journal's committed flag decides the direction: forward by writing the
 * settings, or back by returning files and database to their earlier state. The restore folder
 * holds the journal and is deleted last, so a step that fails can be tried again at the next
 * start. The undo steps judge by which files exist, which lets them run repeatedly.
 */
#include "profile/RestoreJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/CommonPrint.h"
#include "common/FileExt.h"
#include "platform/AppPath.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

namespace
{
    // A missing key or a value of another type reads as an empty text, not as an error.
    QString journalText(const Json &json, const char *key)
    {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                         : QString();
    }

    // Anything but a boolean true reads as false, so a journal without a usable "committed" is
    // rolled back, not finished.
    bool journalFlag(const Json &json, const char *key)
    {
        const auto found = json.find(key);
        return found != json.end() && found->is_boolean() && found->get<bool>();
    }

    bool existsOrLinks(const QString &path)
    {
        // exists() follows links and is false for a link whose target is gone, so the link itself
        // is tested too.
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    }
}

QString RestoreJournal::path(const AppPath &paths)
{
    return QDir(paths.restoreDirPath()).filePath(u"journal.json"_s);
}

tl::expected<std::optional<RestoreJournal>, QString> RestoreJournal::load(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return tl::unexpected(path + u": "_s + file.errorString());
    // Parsing without exceptions: broken text gives a discarded value, which is not an object and
    // is turned down below.
    const Json document = Json::parse(file.readAll().toStdString(), nullptr, false);
    // The default iterator is only a filler for a document that is not a map; the next test stops
    // before touching it.
    const auto entries = document.is_object() ? document.find("entries") : Json::const_iterator();
    if (!document.is_object() || entries == document.end() || !entries->is_array())
        return tl::unexpected(path + u" is not a restore journal"_s);
    RestoreJournal journal;
    for (const Json &entry : *entries) {
        // One malformed entry rejects the whole journal, so no undo runs on half a list.
        if (!entry.is_object())
            return tl::unexpected(path + u" is not a restore journal"_s);
        journal.entries.append({ journalText(entry, "staged"), journalText(entry, "target"),
            journalText(entry, "aside"), journalFlag(entry, "hadTarget") });
    }
    journal.databaseSnapshot = journalText(document, "databaseSnapshot");
    // save() writes null when there are no settings, and that null leaves the field empty here.
    if (const auto settings = document.find("settings"); settings != document.end() && settings->is_object())
        journal.settings = *settings;
    journal.committed = journalFlag(document, "committed");
    return journal;
}

tl::expected<void, QString> RestoreJournal::save(const QString &path) const
{
    Json document = Json::object();
    Json list = Json::array();
    for (const Entry &entry : entries) {
        Json item = Json::object();
        item["staged"] = entry.staged.toStdString();
        item["target"] = entry.target.toStdString();
        item["aside"] = entry.aside.toStdString();
        item["hadTarget"] = entry.hadTarget;
        list.push_back(std::move(item));
    }
    document["entries"] = std::move(list);
    document["databaseSnapshot"] = databaseSnapshot.toStdString();
    document["settings"] = settings ? *settings : Json();
    document["committed"] = committed;
    if (auto written = FileExt::writePrivate(path, QByteArray::fromStdString(document.dump())); !written)
        return tl::unexpected(u"cannot write "_s + path + u": "_s + written.error().message);
    return {};
}

// Works out from the files how far each entry got. An entry that had a target but has no file
// aside was either not moved yet or is already back, so it is left alone. The walk goes on after a
// failure and collects the targets that are stuck.
QStringList RestoreRecovery::undoEntries(const QList<RestoreJournal::Entry> &entries)
{
    QStringList stuck;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const RestoreJournal::Entry &entry = *it;
        // The rename also uses up the aside file, so a second run finds nothing left to do for
        // this entry.
        if (existsOrLinks(entry.aside)) {
            // Moved aside, and maybe replaced since: the earlier file goes back.
            if (!FileExt::renameOver(entry.aside, entry.target))
                stuck.append(entry.target);
        } else if (!entry.hadTarget && !existsOrLinks(entry.staged) && existsOrLinks(entry.target)) {
            // A new file that was put in place.
            if (!QFile::remove(entry.target))
                stuck.append(entry.target);
        }
    }
    return stuck;
}

tl::expected<void, QString> RestoreRecovery::restoreDatabaseFile(const QString &snapshot, const QString &database)
{
    // Checked before anything is removed: without a snapshot, deleting the side files could lose
    // data of the current database for nothing.
    if (!QFileInfo(snapshot).isFile())
        return tl::unexpected(u"the database snapshot is missing: "_s + snapshot);
    // A hot journal of the replaced file would be played into the snapshot.
    for (const QString &side : { u"-journal"_s, u"-wal"_s, u"-shm"_s }) {
        // Removing a file that does not exist counts as a failure in Qt, hence the test first.
        if (existsOrLinks(database + side) && !QFile::remove(database + side))
            return tl::unexpected(u"cannot remove "_s + database + side);
    }
    // The snapshot is moved, not copied, and its absence later shows that this step is done.
    if (!FileExt::renameOver(snapshot, database))
        return tl::unexpected(u"cannot put the database snapshot back at "_s + database);
    return {};
}

// Returning early keeps the restore folder for another try; every path that reaches the end
// deletes it, including an unreadable journal and a folder without one.
void RestoreRecovery::recover(const AppPath &paths, Preferences &preferences)
{
    const QString restoreDir = paths.restoreDirPath();
    if (restoreDir.isEmpty() || !existsOrLinks(restoreDir))
        return;
    const auto loaded = RestoreJournal::load(RestoreJournal::path(paths));
    if (!loaded) {
        // Written whole or not at all: a journal that does not read was
        // never this client's.
        appLog(u"restore: "_s + loaded.error(), LogLevel::warning);
    } else if (const std::optional<RestoreJournal> &journal = *loaded; journal && journal->committed) {
        if (journal->settings && !preferences.saveConfigNow(*journal->settings)) {
            appLog(u"restore: the restored settings could not be written; tried again at the next start"_s,
                LogLevel::warning);
            // The journal holds the settings still to be written, so the folder must not be
            // deleted yet.
            return;
        }
        appLog(u"restore: finished a restore that was cut short"_s);
    } else if (journal) {
        // Files and database are both attempted before either result is judged, so one failure
        // does not hold up the other.
        const QStringList stuck = undoEntries(journal->entries);
        // The snapshot is taken before the journal is written (a kill before
        // the database was written leaves the snapshot equal to it); one that
        // is gone was put back by an earlier start.
        const auto database = QFileInfo::exists(journal->databaseSnapshot)
            ? restoreDatabaseFile(journal->databaseSnapshot, paths.databasePath())
            : tl::expected<void, QString> {};
        if (!stuck.isEmpty() || !database) {
            // The log names the database error only when all files went back; otherwise it lists
            // the stuck targets.
            appLog(u"restore: a restore cut short could not be rolled back, tried again at the next start: "_s
                    + (stuck.isEmpty() ? database.error() : u"could not put back "_s + stuck.join(u", "_s)),
                LogLevel::warning);
            return;
        }
        appLog(u"restore: rolled back a restore that was cut short"_s);
    }
    if (auto removed = FileExt::safeDelete(restoreDir, true); !removed)
        appLog(u"restore: "_s + removed.error().message, LogLevel::warning);
}
