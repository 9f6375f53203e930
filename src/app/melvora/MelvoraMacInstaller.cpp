/*
 * Downloads a macOS update, installs it and restarts the client, passing each stage to `report`.
 * downloadInstallAndRelaunch() leads the way: for a disk image installInPlace() swaps the
 * application bundle and returns its path, then a detached script is started and the client exits.
 * A package, or an image that could not be installed in place, goes to openAndQuit(), which hands
 * the file to the system's opener and exits too. Commands, download, clock and exit are reached
 * through m_deps, which must stay usable until the coroutines end.
 */
#include "melvora/MelvoraMacInstaller.h"

#include "l10n/AppLocalizations.h"
#include "l10n/Locale.h"
#include "network/UpdateManifest.h"
#include "json/Json.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace
{
    // Uses the English texts when no localization is current, so that a failure message can still
    // be built.
    AppLocalizations installerTexts()
    {
        return AppLocalizations::hasCurrent() ? AppLocalizations::current() : AppLocalizations::load(Locale(u"en"_s));
    }

    // Deletes a directory with its content, or a single file. A symbolic link is removed itself
    // and its target left alone; it needs its own test because isDir() follows links and exists()
    // is false for a dangling one.
    void removeTree(const QString &path)
    {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else if (info.exists() || info.isSymLink())
            QFile::remove(path);
    }

    /// Creates and deletes a small file in `dir`: whether the client may
    /// replace what lies there.
    bool probeWritable(const QString &dir)
    {
        const QString probe = dir + u"/.mv-update-probe"_s;
        QFile file(probe);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const bool written = file.write("x") == 1;
        file.close();
        // The removal comes first in the condition, so the probe file is deleted even when writing
        // to it failed.
        return QFile::remove(probe) && written;
    }
}

MacInstaller::MacInstaller(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

// Looks at the URL's path alone, in lower case, so a query does not matter: "/a/App.PKG?v=2" gives
// pkg. Every other ending counts as dmg.
MacInstallFormat MacInstaller::formatForUrl(const QString &url)
{
    const QUrl parsed(url);
    const QString path = parsed.isValid() ? parsed.path().toLower() : url.toLower();
    return path.endsWith(u".pkg"_s) ? MacInstallFormat::pkg : MacInstallFormat::dmg;
}

QString MacInstaller::applicationBundle(const QString &executablePath)
{
    // Contents/MacOS/<executable> inside the bundle.
    QString bundle = QDir::cleanPath(executablePath);
    // Three steps up, from "X.app/Contents/MacOS/x" over "MacOS" and "Contents" to "X.app".
    for (int up = 0; up < 3; ++up)
        bundle = QFileInfo(bundle).path();
    if (bundle.endsWith(u".app"_s))
        return bundle;
    // An executable that does not lie in a bundle, such as a development build, gets the usual
    // install location.
    return u"/Applications/Melvora.app"_s;
}

void MacInstaller::log(const QString &text, LogLevel level) const
{
    if (m_deps.log)
        m_deps.log(text, level);
}

QCoro::Task<CommandResult> MacInstaller::run(QString program, QStringList arguments)
{
    auto running = m_deps.commands.run(std::move(program), std::move(arguments));
    CommandResult result = co_await std::move(running);
    co_return result;
}

// The parameters are taken by value because the coroutine still needs them after its first
// suspension, when the caller's may be gone. The installer itself is not kept alive and must
// outlast the task.
QCoro::Task<> MacInstaller::downloadInstallAndRelaunch(
    CancelToken cancel, std::function<void(const MacInstallState &)> report, QString sha256, QString url)
{
    const MacInstallFormat format = formatForUrl(url);
    const AppLocalizations texts = installerTexts();
    const auto fail = [&report, format](const QString &message) {
        report({ MacInstallStage::error, format, 0, message });
    };
    // Nothing unverifiable is ever installed.
    if (!normalizeSha256(Json(sha256))) {
        log(u"[update] refused: the offer carries no usable sha256"_s, LogLevel::warning);
        fail(texts.mvDownloadFailedRetryFull());
        co_return;
    }
    report({ MacInstallStage::downloading, format, 0, std::nullopt });
    if (!QDir().mkpath(m_deps.updatesDir)) {
        log(u"[update] mac download failed: cannot create "_s + m_deps.updatesDir, LogLevel::warning);
        fail(texts.mvDownloadFailedRetryFull());
        co_return;
    }
    const QString target
        = m_deps.updatesDir + (format == MacInstallFormat::pkg ? u"/melvora-update.pkg"_s : u"/melvora-update.dmg"_s);
    UpdateDownload::Request request;
    request.cancel = cancel;
    request.expectedSha256 = sha256;
    request.targetPath = target;
    request.url = url;
    request.minLength = minimumLength;
    request.log = [this](const QString &line) { log(line); };
    // Holds its own copy of `report`, as the callback is moved into the download with the request.
    // Without a known total there is no fraction to give, so nothing is reported; 25 of 100 bytes
    // gives 0.25.
    request.progress = [report, format](qint64 received, qint64 total) {
        if (total > 0)
            report({ MacInstallStage::downloading, format, double(received) / double(total), std::nullopt });
    };
    auto downloading = m_deps.download(std::move(request));
    const tl::expected<QString, UpdateDownloadFailure> downloaded = co_await std::move(downloading);
    // Asked before the result is looked at, so a cancelled download ends without an error report.
    // The token is not asked again after this, and an installation that has begun runs to its end.
    if (cancel.isCancelled())
        co_return;
    if (!downloaded) {
        log(u"[update] mac download failed: "_s + downloaded.error().text(), LogLevel::warning);
        fail(downloaded.error().userMessage(texts));
        co_return;
    }
    // Where installing is not possible the run ends with the downloaded file kept and its path in
    // the log.
    if (!m_deps.installsInPlace) {
        log(u"[update] verified download at "_s + *downloaded + u"; installing needs macOS"_s);
        report({ MacInstallStage::verifiedOnly, format, 1, texts.mvUpdateInstallNeedsMacOs() });
        co_return;
    }
    if (format == MacInstallFormat::dmg) {
        report({ MacInstallStage::installing, format, 0, std::nullopt });
        auto installing = installInPlace(*downloaded);
        const std::optional<QString> bundle = co_await std::move(installing);
        if (bundle) {
            report({ MacInstallStage::relaunching, format, 0, std::nullopt });
            // With "-c" the shell takes the first argument after the script as $0 and the next as
            // $1, so the script finds the bundle path in $0 and this process's number in $1. Their
            // order matters.
            const QStringList arguments { u"-c"_s, QString::fromLatin1(relaunchScript), *bundle,
                QString::number(m_deps.processId) };
            // This ends in an error and not in the Finder fallback: the new bundle is already in
            // place and installInPlace() has deleted the image, so there is no file left to open.
            if (!m_deps.startDetached || !m_deps.startDetached(u"/bin/sh"_s, arguments)) {
                log(u"[update] mac download failed: the relaunch could not be started"_s, LogLevel::warning);
                fail(texts.mvDownloadFailedRetryFull());
                co_return;
            }
            auto pausing = m_deps.clock.delay(std::chrono::milliseconds(500));
            co_await std::move(pausing);
            auto exiting = m_deps.handleExit();
            co_await std::move(exiting);
            co_return;
        }
        log(u"[update] in-place install failed, fallback to Finder"_s, LogLevel::warning);
        if (m_deps.showNotifier)
            m_deps.showNotifier(texts.mvInstallFallbackFinder());
    }
    // Reached by packages and by images whose installation failed. In the second case the image
    // still exists, because installInPlace() deletes it only on success.
    auto opening = openAndQuit(*downloaded, format, report);
    co_await std::move(opening);
}

QCoro::Task<> MacInstaller::openAndQuit(
    QString file, MacInstallFormat format, std::function<void(const MacInstallState &)> report)
{
    report({ MacInstallStage::opening, format, 0, std::nullopt });
    // A missing startDetached counts as a failed start. The client then keeps running and shows
    // the error, since handleExit() is reached only once the opener has been started.
    if (!m_deps.startDetached || !m_deps.startDetached(u"/usr/bin/open"_s, { file })) {
        log(u"[update] mac download failed: the opener could not be started"_s, LogLevel::warning);
        report({ MacInstallStage::error, format, 0, installerTexts().mvDownloadFailedRetryFull() });
        co_return;
    }
    auto pausing = m_deps.clock.delay(std::chrono::milliseconds(700));
    co_await std::move(pausing);
    auto exiting = m_deps.handleExit();
    co_await std::move(exiting);
}

// Mounts the image, copies its application to a staging place and swaps it with the installed
// bundle. Returns the bundle's path, or nothing when a step failed, which tells the caller to fall
// back to the opener.
QCoro::Task<std::optional<QString>> MacInstaller::installInPlace(QString imagePath)
{
    const QString bundle = applicationBundle(m_deps.executablePath);
    const QString updates = QFileInfo(imagePath).absolutePath();
    // The time in milliseconds gives each attempt its own mount point, so one left behind by an
    // earlier run is not in the way.
    const QString mountPoint = updates + u"/mnt-"_s + QString::number(m_deps.clock.now().toMSecsSinceEpoch());
    const QString staged = updates + u"/Melvora-new.app"_s;
    // Tells the clean-up at the end whether the image still has to be detached.
    bool mounted = false;
    std::optional<QString> installed;

    // One pass that can stop at any step; the clean-up below runs after it.
    do {
        if (!QDir().mkpath(mountPoint)) {
            log(u"[update] in-place install error: cannot create "_s + mountPoint, LogLevel::warning);
            break;
        }
        // The mount point is chosen here, so it need not be read from the command's output;
        // -nobrowse keeps the volume out of the Finder.
        auto attaching = run(u"/usr/bin/hdiutil"_s,
            { u"attach"_s, u"-nobrowse"_s, u"-noverify"_s, u"-noautoopen"_s, u"-quiet"_s, u"-mountpoint"_s, mountPoint,
                imagePath });
        const CommandResult attached = co_await std::move(attaching);
        if (attached.exitCode != 0) {
            log(u"[update] hdiutil attach failed: "_s + attached.standardError, LogLevel::warning);
            break;
        }
        mounted = true;
        QStringList bundles;
        const QFileInfoList entries
            = QDir(mountPoint).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (entry.fileName().endsWith(u".app"_s))
                bundles.append(entry.absoluteFilePath());
        }
        if (bundles.isEmpty())
            break;
        // The entries are sorted by name, so the first is a predictable choice when no bundle is
        // called "Melvora.app". Of "Helper.app" and "Melvora.app" the second is taken.
        QString source = bundles.first();
        for (const QString &candidate : std::as_const(bundles)) {
            if (QFileInfo(candidate).fileName() == u"Melvora.app"_s)
                source = candidate;
        }
        // ditto merges into an existing directory, so a staged copy left by an earlier attempt
        // would mix its files with the new ones.
        removeTree(staged);
        auto copying = run(u"/usr/bin/ditto"_s, { source, staged });
        const CommandResult copied = co_await std::move(copying);
        if (copied.exitCode != 0)
            break;
        // The staged copy is all that is needed from here on, so the image is released before the
        // installed bundle is touched.
        auto detaching = run(u"/usr/bin/hdiutil"_s, { u"detach"_s, mountPoint, u"-force"_s, u"-quiet"_s });
        co_await std::move(detaching);
        mounted = false;

        const QString appDir = QFileInfo(bundle).absolutePath();
        // Moving a bundle changes the directory that holds it, so that is what gets tested, and
        // before the old bundle is moved: a refusal here leaves the installation as it was.
        if (!probeWritable(appDir)) {
            log(u"[update] in-place install error: "_s + appDir + u" is not writable"_s, LogLevel::warning);
            break;
        }
        // The old bundle is moved aside, not removed, so that a failed move
        // of the new one can put it back.
        const QString aside = bundle + u".mv-old-"_s + QString::number(m_deps.clock.now().toMSecsSinceEpoch());
        // With no bundle at the target there is nothing to move aside, restore or delete later.
        const bool hadBundle = QFileInfo::exists(bundle);
        if (hadBundle) {
            auto movingAside = run(u"/bin/mv"_s, { bundle, aside });
            const CommandResult movedAside = co_await std::move(movingAside);
            if (movedAside.exitCode != 0)
                break;
        }
        auto moving = run(u"/bin/mv"_s, { staged, bundle });
        const CommandResult moved = co_await std::move(moving);
        if (moved.exitCode != 0) {
            if (hadBundle) {
                // Whatever the failed move left at the target must go first: mv would otherwise
                // put the old bundle inside that directory and not in its place.
                if (QFileInfo::exists(bundle))
                    removeTree(bundle);
                auto restoring = run(u"/bin/mv"_s, { aside, bundle });
                const CommandResult restored = co_await std::move(restoring);
                if (restored.exitCode != 0)
                    log(u"[update] in-place install error: the old bundle stays at "_s + aside, LogLevel::warning);
            }
            break;
        }
        // The old bundle is deleted only now that the new one is in place. The results of this and
        // the next command are not checked, as neither would undo the finished installation.
        if (hadBundle) {
            auto removing = run(u"/bin/rm"_s, { u"-rf"_s, aside });
            co_await std::move(removing);
        }
        auto clearing = run(u"/usr/bin/xattr"_s, { u"-dr"_s, u"com.apple.quarantine"_s, bundle });
        co_await std::move(clearing);
        // Deleted only on success, because after a failure the caller opens this same image.
        QFile::remove(imagePath);
        log(u"[update] installed new bundle at "_s + bundle);
        installed = bundle;
    } while (false);

    // Covers the steps that stop between attaching and detaching, such as an image without an
    // application or a failed copy.
    if (mounted) {
        auto detaching = run(u"/usr/bin/hdiutil"_s, { u"detach"_s, mountPoint, u"-force"_s, u"-quiet"_s });
        co_await std::move(detaching);
    }
    // Comes after detaching, so that the removal meets the empty directory and not the mounted
    // volume.
    if (QFileInfo::exists(mountPoint))
        QDir(mountPoint).removeRecursively();
    co_return installed;
}

// Removes what earlier updates left in the updates directory, whatever its name or kind.
void cleanupMelvoraUpdateLeftovers(const QString &updatesDir, const QDateTime &now)
{
    const QDir dir(updatesDir);
    // An empty path has to be caught by itself: QDir takes it as the current directory, which
    // exists and would be cleared.
    if (updatesDir.isEmpty() || !dir.exists())
        return;
    // Entries changed within the last hour stay, as an update may still be using them. At 12:00
    // one from 10:59 is removed and one from 11:00 is kept.
    const QDateTime cutoff = now.addSecs(-3600);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.lastModified() < cutoff)
            removeTree(entry.absoluteFilePath());
    }
}
