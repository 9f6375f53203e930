#include "StoreActions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <QCoroTask>

#include <memory>

#include "GlobalState.h"
#include "async/Completer.h"
#include "common/Clock.h"
#include "common/Debouncer.h"
#include "common/Snowflake.h"
#include "database/Database.h"
#include "database/ProfilesDao.h"
#include "database/ScriptsDao.h"
#include "l10n/AppLocalizations.h"
#include "models/Config.h"
#include "models/MigrationData.h"
#include "platform/AppPath.h"
#include "platform/DataPathGuard.h"
#include "profile/BackupTasks.h"
#include "profile/RestoreJournal.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

// --- StoreAction -----------------------------------------------------------------

StoreAction::StoreAction(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

void StoreAction::savePreferencesDebounce()
{
    StateContainer &container = m_deps.global.container();
    if (m_cleared)
        return;
    m_deps.debouncer.call(&container, FunctionTag::savePreferences, [this, &container] {
        if (m_cleared)
            return;
        if (m_deps.saveNow) {
            m_deps.saveNow();
            return;
        }
        QCoro::connect(m_deps.preferences.saveConfig(container.read(configProvider).toJson()), &container, [](bool) {});
    });
}

QCoro::Task<QString> StoreAction::deleteInsideData(QString path)
{
    const auto confined = confinedToDataDir(path, m_deps.paths.homeDirPath());
    if (!confined)
        co_return confined.error();
    if (!m_deps.coreDeleteFile)
        co_return QString();
    auto deleting = m_deps.coreDeleteFile(*confined);
    const QString answer = co_await std::move(deleting);
    co_return answer;
}

QCoro::Task<tl::expected<void, QString>> StoreAction::shakingStore()
{
    StateContainer &container = m_deps.global.container();
    QList<qint64> profileIds;
    for (const Profile &profile : container.read(profilesProvider))
        profileIds << profile.id.value();
    // The scripts are read once their container has loaded; without them
    // every script file would look orphaned.
    Completer<AsyncValue<SharedList<Script>>> loaded;
    auto subscription = container.listen(
        scriptsProvider, &container,
        [&container, loaded](const AsyncValue<SharedList<Script>> &value) {
            if (!value.isLoading())
                QTimer::singleShot(0, &container, [loaded, value]() mutable {
                    if (!loaded.isCompleted())
                        loaded.complete(value);
                });
        },
        StateListen::fireImmediately);
    const AsyncValue<SharedList<Script>> scriptsValue = co_await loaded;
    subscription.close();
    if (!scriptsValue.hasData())
        co_return tl::unexpected(u"scripts not loaded: "_s + scriptsValue.errorText());
    const SharedList<Script> scripts = *scriptsValue.value();
    QList<qint64> scriptIds;
    for (const Script &script : scripts)
        scriptIds << script.id.value();
    auto scanning = BackupTasks::shakingProfileTask(m_deps.paths, profileIds, scriptIds);
    const QStringList orphans = co_await std::move(scanning);
    // All deletions run; the first failure is the answer.
    std::optional<QString> firstFailure;
    for (const QString &path : orphans) {
        auto deleting = deleteInsideData(path);
        const QString answer = co_await std::move(deleting);
        if (!answer.isEmpty() && !firstFailure)
            firstFailure = answer;
    }
    if (firstFailure)
        co_return tl::unexpected(*firstFailure);
    co_return tl::expected<void, QString> {};
}

QCoro::Task<tl::expected<void, QString>> StoreAction::handleClear()
{
    // A save still waiting would write the wiped settings back.
    m_cleared = true;
    m_deps.debouncer.cancel(FunctionTag::savePreferences);
    if (m_deps.dropPendingSaves)
        m_deps.dropPendingSaves();
    auto clearing = m_deps.preferences.clearPreferences();
    co_await std::move(clearing);
    m_deps.global.log(u"clear preferences"_s, LogLevel::info);
    auto closing = m_deps.database.close();
    const auto closed = co_await std::move(closing);
    if (!closed)
        co_return tl::unexpected(closed.error().message);
    const QString databaseFile = QDir(m_deps.paths.homeDirPath()).filePath(u"database.sqlite"_s);
    if (QFileInfo::exists(databaseFile) && !QFile::remove(databaseFile))
        co_return tl::unexpected(u"could not delete "_s + databaseFile);
    const QString profilesDir = m_deps.paths.profilesPath();
    if (QFileInfo(profilesDir).isDir()) {
        if (!QFileInfo(profilesDir).isReadable())
            co_return tl::unexpected(u"could not list "_s + profilesDir);
        // Links are deleted as links: the walk never follows them.
        QStringList entries;
        QDirIterator walk(profilesDir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDirIterator::Subdirectories);
        while (walk.hasNext())
            entries << walk.next();
        for (const QString &entry : entries) {
            auto deleting = deleteInsideData(entry);
            (void)co_await std::move(deleting);
        }
    }
    auto clearingAgain = m_deps.preferences.clearPreferences();
    co_await std::move(clearingAgain);
    if (m_deps.exit)
        m_deps.exit();
    co_return tl::expected<void, QString> {};
}

// --- BackupAction ----------------------------------------------------------------

BackupAction::BackupAction(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

QCoro::Task<tl::expected<QString, QString>> BackupAction::backup()
{
    auto profileNames = m_deps.database.profilesDao().fileNames().get();
    auto scriptNames = m_deps.database.scriptsDao().fileNames().get();
    const auto profiles = co_await std::move(profileNames);
    const auto scripts = co_await std::move(scriptNames);
    if (!profiles)
        co_return tl::unexpected(profiles.error().message);
    if (!scripts)
        co_return tl::unexpected(scripts.error().message);
    Json settings = m_deps.global.container().read(configProvider).toJson();
    const auto version = m_deps.preferences.getVersion();
    if (!version)
        co_return tl::unexpected(version.error());
    settings["version"] = *version;
    auto packing = BackupTasks::backupTask(m_deps.database, m_deps.paths, settings, *profiles + *scripts);
    auto archive = co_await std::move(packing);
    co_return archive;
}

QCoro::Task<tl::expected<int, QString>> BackupAction::restore(RestoreOption option)
{
    // Two restores would unpack into the same folder at once.
    if (m_restoring)
        co_return tl::unexpected(u"a restore is already running"_s);
    m_restoring = true;
    auto restoring = restoreSteps(option);
    const auto outcome = co_await std::move(restoring);
    m_restoring = false;
    co_return outcome;
}

void BackupAction::reached(RestoreStep step) const
{
    if (m_deps.stepReached)
        m_deps.stepReached(step);
}

QCoro::Task<tl::expected<int, QString>> BackupAction::restoreSteps(RestoreOption option)
{
    StateContainer &container = m_deps.global.container();
    const QString restoreDir = m_deps.paths.restoreDirPath();
    const QString journalPath = RestoreJournal::path(m_deps.paths);
    // A journal still there is a restore the last start could not settle:
    // its folder holds the only copy of the files it replaced.
    if (QFileInfo::exists(journalPath))
        co_return tl::unexpected(u"an earlier restore is not settled yet; restart the client"_s);
    // A folder left by a failed restore must not leak into this one.
    if (QFileInfo::exists(restoreDir) && !QDir(restoreDir).removeRecursively())
        co_return tl::unexpected(u"could not clean "_s + restoreDir);
    // Whatever way the restore ends, its staging goes, unless it still holds
    // the only copy of what a roll-back could not put back.
    bool keepStaging = false;
    const auto staging = qScopeGuard([&restoreDir, &keepStaging] {
        if (!keepStaging)
            QDir(restoreDir).removeRecursively();
    });
    const bool isOverride = container.read(appSettingProvider).restoreStrategy == RestoreStrategy::override;
    const AppLocalizations l10n = actionTexts();
    auto unpacking = BackupTasks::restoreTask(m_deps.paths, l10n, m_deps.ids, m_deps.clock);
    const auto restored = co_await std::move(unpacking);
    if (!restored)
        co_return tl::unexpected(restored.error());
    if (!QFileInfo(restoreDir).isDir())
        co_return tl::unexpected(l10n.restoreException());
    reached(RestoreStep::unpacked);
    const MigrationData &data = restored->data;
    // Settings that do not decode fail the restore before anything is written.
    std::optional<Config> config;
    if (option == RestoreOption::all && data.configMap) {
        auto decoded = data.config();
        if (!decoded)
            co_return tl::unexpected(decoded.error());
        // The excluded Wi-Fi names belong to this machine, not to the backup.
        decoded->excludeSSIDs = container.read(excludeSSIDsProvider);
        config = std::move(*decoded);
    }

    // Everything the restore will change, with a way back, is on disk before
    // the first change.
    RestoreJournal journal;
    const QDir asideDir(QDir(restoreDir).filePath(u"previous"_s));
    if (!asideDir.mkpath(u"."_s))
        co_return tl::unexpected(u"could not create "_s + asideDir.path());
    journal.databaseSnapshot = asideDir.filePath(u"database.sqlite"_s);
    auto snapshotting = BackupTasks::snapshotDatabase(m_deps.database, journal.databaseSnapshot);
    const tl::expected<void, QString> snapshot = co_await std::move(snapshotting);
    if (!snapshot)
        co_return tl::unexpected(snapshot.error());
    for (const BackupTasks::Placement &placement : restored->placements) {
        const QFileInfo target(placement.target);
        journal.entries.append({ placement.staged, placement.target,
            asideDir.filePath(QString::number(journal.entries.size())), target.exists() || target.isSymLink() });
    }
    if (config)
        journal.settings = config->toJson();
    if (auto written = journal.save(journalPath); !written)
        co_return tl::unexpected(written.error());
    reached(RestoreStep::journalWritten);

    // A failure from here on puts everything back; what cannot be put back
    // stays with the journal for the next start.
    const auto rollBack = [&journal, &keepStaging](const QString &error) -> tl::expected<int, QString> {
        // The database was not written: the next start must not put the
        // snapshot back over what the client writes from now on.
        QFile::remove(journal.databaseSnapshot);
        // Undoing twice changes nothing: what was put back has no place aside.
        const QStringList stuck = RestoreRecovery::undoEntries(journal.entries);
        keepStaging = !stuck.isEmpty();
        return tl::unexpected(error);
    };
    auto placing = BackupTasks::placeEntries(journal.entries);
    const auto placed = co_await std::move(placing);
    if (!placed)
        co_return rollBack(placed.error());
    reached(RestoreStep::filesPlaced);

    auto writing = m_deps.database.restore(data.profiles.get(), data.scripts.get(), data.rules.get(), data.links.get(),
        data.proxyGroups.get(), isOverride);
    const auto written = co_await std::move(writing);
    if (!written)
        co_return rollBack(written.error().message);
    reached(RestoreStep::recordsWritten);

    // The restore is whole from here on: the next start finishes it.
    journal.committed = true;
    if (auto committed = journal.save(journalPath); !committed) {
        // The database has the restored records; the next start rolls it
        // back from the snapshot, with the files.
        keepStaging = true;
        co_return tl::unexpected(committed.error() + u"; restart the client to put the data back"_s);
    }
    reached(RestoreStep::committed);

    if (config) {
        container.notifier(patchClashConfigProvider).setValue(config->patchClashConfig);
        container.notifier(appSettingProvider).setValue(config->appSettingProps);
        container.notifier(currentProfileIdProvider).setValue(config->currentProfileId);
        container.notifier(davSettingProvider).setValue(config->davProps);
        container.notifier(themeSettingProvider).setValue(config->themeProps);
        container.notifier(windowSettingProvider).setValue(config->windowProps);
        container.notifier(vpnSettingProvider).setValue(config->vpnProps);
        container.notifier(proxiesStyleSettingProvider).setValue(config->proxiesStyleProps);
        container.notifier(overrideDnsProvider).setValue(config->overrideDns);
        container.notifier(networkSettingProvider).setValue(config->networkProps);
        container.notifier(hotKeyActionsProvider).setValue(config->hotKeyActions);
        // On disk before success is told; the quiet-time save follows with
        // the same record.
        if (!m_deps.preferences.saveConfigNow(*journal.settings)) {
            keepStaging = true;
            co_return tl::unexpected(u"the restored settings could not be written; restart the client"_s);
        }
    }
    reached(RestoreStep::settingsWritten);
    if (!QDir(restoreDir).removeRecursively())
        m_deps.global.log(u"restore: could not remove "_s + restoreDir, LogLevel::warning);
    reached(RestoreStep::cleaned);

    // A partial restore must not look whole.
    const QStringList &skipped = restored->skipped;
    for (const QString &entry : skipped)
        m_deps.global.log(u"restore skipped "_s + entry, LogLevel::warning);
    const int skippedCount = static_cast<int>(skipped.size());
    if (skippedCount > 0)
        m_deps.global.ui().showNotifier(l10n.restoreSkippedItems(skippedCount));
    co_return skippedCount;
}
