/*
 * Derives the client's file locations from a few base folders and installs the core executable in
 * the data folder. The getters build on each other through join, so without a data folder the
 * paths below it are empty too. Constructing the object already touches the disk:
 * hardenPermissions creates the data folder and narrows its mode. provisionExternalCore plans,
 * copies to a side file and then installs, with the heavy work on worker threads or in a separate
 * process.
 */
#include "platform/AppPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include "common/CommonPrint.h"
#include "common/Utils.h"
#include "platform/CoreProvisioning.h"

using namespace Qt::StringLiterals;

namespace
{
    const QString coreName = u"TorvaneCore"_s;

    // An empty folder gives an empty result on purpose: QDir takes an empty path as the current
    // directory, so files would land wherever the client was started.
    QString join(const QString &directory, const QString &name)
    {
        if (directory.isEmpty())
            return {};
        return QDir(directory).filePath(name);
    }
}

AppPath::Locations AppPath::systemLocations()
{
    Locations locations;
#ifdef Q_OS_LINUX
    // The privileged helper grants the core only in this one folder,
    // /home/<user>/.local/share/com.melvora.app, so it does not follow
    // XDG_DATA_HOME. A clean path makes the one the client sends and logs the
    // text the helper checks.
    const QString dataHome = QDir::homePath() + u"/.local/share"_s;
#else
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    // An empty base stays empty through join and cleanPath, and an empty homeDirPath is what the
    // methods below test for.
    locations.dataDir = QDir::cleanPath(join(dataHome, u"com.melvora.app"_s));
    locations.downloadsDir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    locations.tempDir = QDir::tempPath();
    // applicationDirPath needs the application object. Without one executableDir stays empty, and
    // so does bundledCorePath.
    if (QCoreApplication::instance())
        locations.executableDir = QCoreApplication::applicationDirPath();
    return locations;
}

AppPath::AppPath(Locations locations)
    : m_locations(std::move(locations))
{
    hardenPermissions();
}

void AppPath::hardenPermissions() const
{
    const QString home = homeDirPath();
    if (home.isEmpty())
        return;
    // In Unix terms 0700 for the folder and 0600 for the files.
    constexpr auto privateDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    constexpr auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // Create the last level private from the start; only missing parents get
    // the usual mode.
    if (!QFileInfo(home).isDir()) {
        QDir().mkpath(QFileInfo(home).absolutePath());
        // mkdir makes a single level, hence the mkpath for the parents. A failure is not tested
        // here but surfaces in setPermissions below, which cannot change a missing folder.
        QDir().mkdir(home, privateDir);
    }
    // Runs for a folder that was already there as well, so one with a wider mode is narrowed at
    // the next start.
    if (!QFile::setPermissions(home, privateDir)) {
        appLog(u"harden data dir permissions failed: cannot change the mode of "_s + home, LogLevel::warning);
        return;
    }
    // Files that do not exist yet are skipped, not created.
    for (const QString &path : { configFilePath(), databasePath() }) {
        if (QFileInfo::exists(path))
            QFile::setPermissions(path, privateFile);
    }
}

QString AppPath::homeDirPath() const
{
    return m_locations.dataDir;
}

QString AppPath::databasePath() const
{
    return join(homeDirPath(), u"database.sqlite"_s);
}

QString AppPath::configFilePath() const
{
    return join(homeDirPath(), u"config.yaml"_s);
}

QString AppPath::profilesPath() const
{
    return join(homeDirPath(), u"profiles"_s);
}

// Id 7 gives profiles/7.yaml below the data folder, while the same profile's providers go to
// profiles/providers/7.
QString AppPath::getProfilePath(qint64 id) const
{
    return join(profilesPath(), QString::number(id) + u".yaml"_s);
}

QString AppPath::getProvidersRootPath() const
{
    return join(profilesPath(), u"providers"_s);
}

QString AppPath::getProvidersDirPath(qint64 profileId) const
{
    return join(getProvidersRootPath(), QString::number(profileId));
}

QString AppPath::scriptsDirPath() const
{
    return join(homeDirPath(), u"scripts"_s);
}

QString AppPath::getScriptPath(qint64 id) const
{
    return join(scriptsDirPath(), QString::number(id) + u".js"_s);
}

QString AppPath::backupFilePath() const
{
    return join(homeDirPath(), u"backup.zip"_s);
}

QString AppPath::restoreDirPath() const
{
    return join(homeDirPath(), u"restore"_s);
}

QString AppPath::profileUpdatesDirPath() const
{
    return join(homeDirPath(), u"profile-updates"_s);
}

QString AppPath::sharedPreferencesPath() const
{
    return join(homeDirPath(), u"shared_preferences.json"_s);
}

QString AppPath::lockFilePath() const
{
    return join(homeDirPath(), u"Torvane.lock"_s);
}

QString AppPath::systemProxyJournalPath() const
{
    return join(homeDirPath(), u"system_proxy_journal.json"_s);
}

QString AppPath::dnsJournalPath() const
{
    return join(homeDirPath(), u"dns_journal.json"_s);
}

// Only makes up a name and creates no file. Each call asks for a new id, so a caller that needs
// the path twice has to keep it.
QString AppPath::tempFilePath() const
{
    return join(m_locations.tempDir, u"temp"_s + Utils::id());
}

QString AppPath::downloadDirPath() const
{
    // May be empty or name a folder that does not exist; Picker falls back to the user's home
    // then.
    return m_locations.downloadsDir;
}

QString AppPath::executableDirPath() const
{
    return m_locations.executableDir;
}

// Used for the bundled core only. corePath adds no extension, so the two file names would differ
// if this stopped being empty.
QString AppPath::executableExtension()
{
    return {};
}

QString AppPath::bundledCorePath() const
{
    return join(executableDirPath(), coreName + executableExtension());
}

QString AppPath::corePath() const
{
    const QString home = homeDirPath();
    // Without a data folder there is nowhere to install a copy, so the shipped core is used in
    // place.
    return home.isEmpty() ? bundledCorePath() : join(home, coreName);
}

QString AppPath::coreStampPath() const
{
    const QString home = homeDirPath();
    // Empty in that case, because corePath is then the bundled file and the stamp would end up
    // next to it in the application's folder.
    return home.isEmpty() ? QString() : corePath() + u".stamp"_s;
}

// Outcomes are reported through the log only, so the caller cannot tell from the finished task
// whether a core was installed. `commands` is held by reference across the waits and must outlive
// the task.
QCoro::Task<> AppPath::provisionExternalCore(CommandRunner &commands)
{
    if (homeDirPath().isEmpty()) {
        appLog(u"provisionExternalCore failed: no data directory"_s);
        co_return;
    }
    const QString bundled = bundledCorePath();
    const QString target = corePath();
    // Hashing and copying a large executable stays off the event loop.
    QFuture<tl::expected<CoreProvisionPlan, QString>> planning = QtConcurrent::run(planCoreProvision, bundled, target);
    const auto plan = co_await planning;
    if (!plan) {
        appLog(u"provisionExternalCore failed: "_s + plan.error());
        co_return;
    }
    // No shipped core is a skip rather than a failure, and this method then does nothing further
    // to the target.
    if (plan->result == CoreProvisionResult::bundleMissing) {
        appLog(u"provisionExternalCore: bundle 内核心不存在,跳过"_s);
        co_return;
    }
    if (plan->result == CoreProvisionResult::upToDate)
        co_return;

    // A clone shares the shipped file's blocks on APFS; where cp cannot clone
    // (or does not run, as off macOS) the platform's own copy follows.
    auto cloning = commands.run(u"/bin/cp"_s, { u"-c"_s, bundled, coreSideFilePath(target) });
    const CommandResult cloned = co_await std::move(cloning);
    // Any non-zero exit code leads to the plain copy. Both routes aim at the side file, so the
    // install step need not know which one was taken.
    if (cloned.exitCode != 0) {
        QFuture<tl::expected<void, QString>> copying = QtConcurrent::run(copyCoreToSideFile, bundled, target);
        const auto copied = co_await copying;
        if (!copied) {
            appLog(u"provisionExternalCore failed: "_s + copied.error());
            co_return;
        }
    }
    // The steps before this worked on the side file, so a failed copy returns before the target is
    // replaced. The digest found while planning is handed on to the install.
    QFuture<tl::expected<void, QString>> installing = QtConcurrent::run(installCoreSideFile, target, plan->digest);
    const auto installed = co_await installing;
    if (!installed) {
        appLog(u"provisionExternalCore failed: "_s + installed.error());
        co_return;
    }
    appLog(u"provisionExternalCore: 已铺设核心 → "_s + target);
}
