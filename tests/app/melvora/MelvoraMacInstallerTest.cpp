/*
 * Runs MacInstaller on a temporary folder tree where fake system tools really copy, move and
 * delete, so tests can compare both the recorded command lines and the files left behind.
 * install() drives the whole path from the download to the relaunch or its fallback, while
 * callbacks in the fixture record downloads, started programs, exits and notices. An in-place
 * install copies the new bundle aside, moves the old one away, moves the new one in and only then
 * deletes the old. If that fails, the old bundle must be back in its place and the downloaded
 * image is opened instead. The rules for formats, bundle paths and cleanup are tested without the
 * fixture.
 */
#include "melvora/MelvoraMacInstaller.h"

#include "l10n/AppLocalizations.h"
#include "l10n/Locale.h"

#include "FakeClock.h"
#include "FakeCommandRunner.h"
#include "RunTask.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <sys/time.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing::ElementsAre;

namespace
{
    // Creates missing parent folders and replaces existing content. A failed ASSERT leaves just
    // this helper, so the calling test carries on with the failure recorded.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A missing file reads as empty, so comparing with "old" or "new" also proves that the file
    // exists.
    QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The target folder is created even when the source has no entries, so an empty volume still
    // mounts successfully. QFile::copy does not overwrite, so copying onto a tree that already
    // holds the same files returns false.
    bool copyTree(const QString &from, const QString &to)
    {
        if (!QDir().mkpath(to))
            return false;
        QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(from).relativeFilePath(path);
            if (it.fileInfo().isDir())
                QDir().mkpath(to + u'/' + relative);
            else if (!QFile::copy(path, to + u'/' + relative))
                return false;
        }
        return true;
    }

    /// The installer's tools acting on a temporary tree: hdiutil mounts the
    /// prepared volume folder, ditto copies, mv moves, rm removes.
    class TreeTools final : public FakeCommandRunner
    {
    public:
        // The handler captures this before m_volume is initialised, which is fine as long as no
        // command runs during construction. The captured pointer also means the object must stay
        // at its address: a copy would still act through the original.
        explicit TreeTools(QString volume)
            : FakeCommandRunner(
                [this](const QString &program, const QStringList &arguments) { return act(program, arguments); })
            , m_volume(std::move(volume))
        {
        }

        /// Runs of "mv" whose source ends with this fail.
        QString failMoveFrom;
        int attachExit = 0;

    private:
        CommandResult act(const QString &program, const QStringList &arguments)
        {
            const auto ok = [](bool done) { return CommandResult { done ? 0 : 1, {}, {}, false }; };
            if (program == u"/usr/bin/hdiutil"_s && arguments.value(0) == u"attach"_s) {
                if (attachExit != 0)
                    return CommandResult { attachExit, {}, u"image not recognized"_s, false };
                // The mount point is the last argument but one and the image path is the last. The
                // image's content is never looked at, so any bytes will do as a disk image.
                return ok(copyTree(m_volume, arguments.value(arguments.size() - 2)));
            }
            // Detaching succeeds without touching the disk, so the copied tree stays in the mount
            // folder and the installer has to remove it itself.
            if (program == u"/usr/bin/hdiutil"_s)
                return ok(true);
            if (program == u"/usr/bin/ditto"_s)
                return ok(copyTree(arguments.at(0), arguments.at(1)));
            if (program == u"/bin/mv"_s) {
                // Matched against the source, not the target, so a test can fail one particular
                // move and let the others through.
                if (!failMoveFrom.isEmpty() && arguments.at(0).endsWith(failMoveFrom))
                    return ok(false);
                // Renaming onto an existing, filled folder fails here, whereas the real mv would
                // place the source inside it. The old bundle must therefore be moved away before
                // the new one is moved in.
                return ok(QDir().rename(arguments.at(0), arguments.at(1)));
            }
            // Argument 0 is "-rf", so the path is argument 1. As with the real flag, removing a
            // folder that does not exist counts as success.
            if (program == u"/bin/rm"_s)
                return ok(QDir(arguments.at(1)).removeRecursively());
            return ok(true);
        }

        QString m_volume;
    };

    class MacInstallerTest : public testing::Test
    {
    protected:
        // Sets up an installed bundle whose executable reads "old" and a volume whose copy reads
        // "new", so one file read tells which of them is in place. English is loaded because tests
        // compare message texts.
        MacInstallerTest()
            : tools(root.filePath(u"volume"_s))
        {
            AppLocalizations::load(Locale(u"en"_s));
            bundle = root.filePath(u"Applications/Melvora.app"_s);
            writeFile(bundle + u"/Contents/MacOS/Melvora"_s, "old");
            writeFile(root.filePath(u"volume/Melvora.app/Contents/MacOS/Melvora"_s), "new");
            updates = root.filePath(u"updates"_s);
        }

        // The callbacks capture the fixture, so an installer must not outlive the test that made
        // it. The process id 4242 is made up and reappears as the last argument of the relaunch
        // command.
        MacInstaller installer(bool inPlace = true)
        {
            return MacInstaller({
                .updatesDir = updates,
                .executablePath = bundle + u"/Contents/MacOS/Melvora"_s,
                .processId = 4242,
                .installsInPlace = inPlace,
                .commands = tools,
                .clock = clock,
                .download
                = [this](UpdateDownload::Request request) -> QCoro::Task<tl::expected<QString, UpdateDownloadFailure>> {
                    // The URL is recorded before a failure is returned, so an empty list proves
                    // that no download was even attempted. On success the target file really
                    // exists, as the later steps expect.
                    downloads.append(request.url);
                    if (downloadFailure)
                        co_return tl::unexpected(*downloadFailure);
                    writeFile(request.targetPath, "image bytes");
                    co_return request.targetPath;
                },
                .startDetached =
                    [this](const QString &program, const QStringList &arguments) {
                        detached.append(QStringList { program } + arguments);
                        return true;
                    },
                .handleExit = [this]() -> QCoro::Task<> {
                    ++exits;
                    co_return;
                },
                .showNotifier = [this](const QString &text) { notices.append(text); },
                .log = [this](const QString &text, LogLevel) { logged.append(text); },
            });
        }

        // The default hash is "ab" 32 times, 64 hex digits, which is the length of a SHA-256. The
        // fake download does not compare it with the file, so only its form matters here.
        QList<MacInstallState> install(
            const QString &url, const QString &sha = u"ab"_s.repeated(32), bool inPlace = true)
        {
            QList<MacInstallState> states;
            // Declared before the probe so that it is destroyed after it: the running task uses
            // the installer and its callbacks, and states must outlive the task too.
            MacInstaller subject = installer(inPlace);
            TaskProbe<void> probe(subject.downloadInstallAndRelaunch(
                cancel, [&states](const MacInstallState &state) { states.append(state); }, sha, url));
            // Each poll moves the fake clock by 100 ms, so a wait measured on that clock ends
            // without real time passing.
            EXPECT_TRUE(TestWait::until([&] {
                clock.advance(std::chrono::milliseconds(100));
                return probe.done();
            }));
            return states;
        }

        [[nodiscard]] QStringList stages(const QList<MacInstallState> &states) const
        {
            QStringList names;
            for (const MacInstallState &state : states)
                names.append(QString::number(int(state.stage)));
            return names;
        }

        // Order matters: root is built from dir, and the constructor passes a path from root to
        // tools, so these three must be initialised in this sequence.
        QTemporaryDir dir;
        QDir root { dir.path() };
        QString bundle;
        QString updates;
        TreeTools tools;
        FakeClock clock;
        CancelToken cancel;
        // While this is set, the fake download returns it and writes no file.
        std::optional<UpdateDownloadFailure> downloadFailure;
        QStringList downloads;
        QList<QStringList> detached;
        int exits = 0;
        QStringList notices;
        QStringList logged;
    };

    TEST_F(MacInstallerTest, DiskImageReplacesTheBundleAndRelaunches)
    {
        const auto states = install(u"https://dl.melvora.com/Melvora-2.0.dmg"_s);
        ASSERT_FALSE(states.isEmpty());
        EXPECT_EQ(states.last().stage, MacInstallStage::relaunching);
        EXPECT_EQ(readFile(bundle + u"/Contents/MacOS/Melvora"_s), "new");
        const QString image = updates + u"/melvora-update.dmg"_s;
        // The image is deleted once the bundle is replaced; when the install falls back to opening
        // it, it has to stay.
        EXPECT_FALSE(QFile::exists(image));
        const QList<QStringList> calls = tools.calls();
        // An ASSERT, because the following lines index the first seven calls and would run past
        // the end of a shorter list.
        ASSERT_GE(calls.size(), 7);
        // Entry 0 is the program, so the mount point is at index 7, right behind "-mountpoint".
        // Its name varies after "mnt-", so it is taken from the call and reused in the later
        // checks.
        const QString mountPoint = calls.at(0).at(7);
        EXPECT_TRUE(mountPoint.startsWith(updates + u"/mnt-"_s));
        EXPECT_EQ(calls.at(0),
            (QStringList { u"/usr/bin/hdiutil"_s, u"attach"_s, u"-nobrowse"_s, u"-noverify"_s, u"-noautoopen"_s,
                u"-quiet"_s, u"-mountpoint"_s, mountPoint, image }));
        EXPECT_EQ(calls.at(1),
            (QStringList { u"/usr/bin/ditto"_s, mountPoint + u"/Melvora.app"_s, updates + u"/Melvora-new.app"_s }));
        // The volume is detached before the first mv: from here on the installer works from its
        // own copy in the updates folder.
        EXPECT_EQ(
            calls.at(2), (QStringList { u"/usr/bin/hdiutil"_s, u"detach"_s, mountPoint, u"-force"_s, u"-quiet"_s }));
        // Only the program and the source are compared, as the backup's name is chosen by the
        // installer. It is read from index 2 of this call where the rm and the final existence
        // check need it.
        EXPECT_EQ(calls.at(3).mid(0, 2), (QStringList { u"/bin/mv"_s, bundle }));
        EXPECT_EQ(calls.at(4), (QStringList { u"/bin/mv"_s, updates + u"/Melvora-new.app"_s, bundle }));
        // The backup goes only after the new bundle is in place; deleted any earlier, it could not
        // be restored if the second move failed.
        EXPECT_EQ(calls.at(5), (QStringList { u"/bin/rm"_s, u"-rf"_s, calls.at(3).at(2) }));
        EXPECT_EQ(calls.at(6), (QStringList { u"/usr/bin/xattr"_s, u"-dr"_s, u"com.apple.quarantine"_s, bundle }));
        EXPECT_FALSE(QFile::exists(mountPoint));
        EXPECT_FALSE(QFile::exists(calls.at(3).at(2)));
        ASSERT_EQ(detached.size(), 1);
        // With "sh -c" the words after the script become $0 and $1, so the script receives the
        // bundle path as $0 and the process id as $1. Swapping them would change what the script
        // sees.
        EXPECT_EQ(detached.at(0),
            (QStringList {
                u"/bin/sh"_s, u"-c"_s, QString::fromLatin1(MacInstaller::relaunchScript), bundle, u"4242"_s }));
        EXPECT_EQ(exits, 1);
    }

    TEST_F(MacInstallerTest, BundleChoiceOnTheVolume)
    {
        struct Case
        {
            const char *name;
            QStringList bundles;
            QString installed;
        };
        // "Another.app" sorts before "Melvora.app", so simply taking the first bundle by name
        // would fail the first case. Without a Melvora.app the other bundle is accepted, but it is
        // still installed under the existing bundle's path.
        const Case cases[] = {
            { "Melvora beside another", { u"Another.app"_s, u"Melvora.app"_s }, u"Melvora.app"_s },
            { "only another", { u"Another.app"_s }, u"Another.app"_s },
            { "none", {}, QString() },
        };
        for (const Case &c : cases) {
            QDir(root.filePath(u"volume"_s)).removeRecursively();
            // A folder without the .app ending is present in each case and must not be picked, not
            // even when there is nothing else.
            QDir().mkpath(root.filePath(u"volume/Read Me"_s));
            // Each executable contains the name of its bundle, which later shows which one was
            // installed.
            for (const QString &name : c.bundles)
                writeFile(root.filePath(u"volume/"_s + name + u"/Contents/MacOS/Melvora"_s), name.toUtf8());
            // Puts the old content back, since an earlier case may have replaced it.
            writeFile(bundle + u"/Contents/MacOS/Melvora"_s, "old");
            tools.clearCalls();
            detached.clear();
            MacInstaller subject = installer();
            // installInPlace() is called directly, without the download step, so the image has to
            // be put there by hand.
            writeFile(updates + u"/melvora-update.dmg"_s, "image");
            const std::optional<QString> result = runTask(subject.installInPlace(updates + u"/melvora-update.dmg"_s));
            if (c.installed.isEmpty()) {
                EXPECT_FALSE(result) << c.name;
                EXPECT_EQ(readFile(bundle + u"/Contents/MacOS/Melvora"_s), "old") << c.name;
            } else {
                EXPECT_EQ(result, bundle) << c.name;
                EXPECT_EQ(readFile(bundle + u"/Contents/MacOS/Melvora"_s), c.installed.toUtf8()) << c.name;
            }
            // One call attaches and one detaches, so the volume must be released even when no
            // bundle was found on it.
            EXPECT_GE(tools.callsOf(u"hdiutil"_s).size(), 2) << c.name;
        }
    }

    TEST_F(MacInstallerTest, UnwritableApplicationFolderLeavesTheOldBundleAndOpensTheImage)
    {
        // A folder where the probe file would go: the probe fails even for root.
        QDir().mkpath(root.filePath(u"Applications/.mv-update-probe"_s));
        const auto states = install(u"https://dl.melvora.com/Melvora-2.0.dmg"_s);
        EXPECT_EQ(readFile(bundle + u"/Contents/MacOS/Melvora"_s), "old");
        // With no mv and no rm run, the folder was found unwritable before the installed bundle
        // was touched.
        EXPECT_TRUE(tools.callsOf(u"mv"_s).isEmpty());
        EXPECT_TRUE(tools.callsOf(u"rm"_s).isEmpty());
        // The mount folder is gone although no rm was recorded, so its removal does not go through
        // the command runner.
        EXPECT_FALSE(QDir(updates).entryList({ u"mnt-*"_s }, QDir::Dirs).size() > 0);
        EXPECT_THAT(notices, ElementsAre(AppLocalizations::current().mvInstallFallbackFinder()));
        ASSERT_EQ(detached.size(), 1);
        EXPECT_EQ(detached.at(0), (QStringList { u"/usr/bin/open"_s, updates + u"/melvora-update.dmg"_s }));
        EXPECT_EQ(states.last().stage, MacInstallStage::opening);
        // The client also quits after the fallback, just as it does after a relaunch.
        EXPECT_EQ(exits, 1);
    }

    TEST_F(MacInstallerTest, FailedMoveOfTheNewBundlePutsTheOldOneBack)
    {
        // Matches the second move only. The first takes the old bundle to the backup, the second
        // fails, and the third brings the backup back to the bundle path.
        tools.failMoveFrom = u"Melvora-new.app"_s;
        const auto states = install(u"https://dl.melvora.com/Melvora-2.0.dmg"_s);
        EXPECT_EQ(readFile(bundle + u"/Contents/MacOS/Melvora"_s), "old");
        const QList<QStringList> moves = tools.callsOf(u"mv"_s);
        ASSERT_EQ(moves.size(), 3);
        // callsOf() lists the arguments without the program, so index 1 is the target of the first
        // move, that is, the backup.
        EXPECT_EQ(moves.at(2), (QStringList { moves.at(0).at(1), bundle }));
        EXPECT_EQ(states.last().stage, MacInstallStage::opening);
        EXPECT_EQ(notices.size(), 1);
    }

    TEST_F(MacInstallerTest, PackageIsOpenedAndTheClientQuits)
    {
        // The upper-case ending and the query string must not hide the package format. The file is
        // still saved with a lower-case ".pkg" name, whatever the URL looked like.
        const auto states = install(u"https://dl.melvora.com/Melvora-2.0.PKG?sig=1"_s);
        ASSERT_FALSE(states.isEmpty());
        EXPECT_EQ(states.first().format, MacInstallFormat::pkg);
        EXPECT_EQ(states.last().stage, MacInstallStage::opening);
        EXPECT_TRUE(tools.calls().isEmpty());
        EXPECT_EQ(detached, (QList<QStringList> { { u"/usr/bin/open"_s, updates + u"/melvora-update.pkg"_s } }));
        EXPECT_EQ(exits, 1);
    }

    // An empty hash and one that is too short are both refused up front: the single reported state
    // is the error, and the download callback is never reached.
    TEST_F(MacInstallerTest, NoUsableHashMeansNoDownload)
    {
        for (const QString &sha : { QString(), u"abc"_s }) {
            const auto states = install(u"https://dl.melvora.com/M.dmg"_s, sha);
            ASSERT_EQ(states.size(), 1);
            EXPECT_EQ(states.at(0).stage, MacInstallStage::error);
        }
        EXPECT_TRUE(downloads.isEmpty());
        EXPECT_TRUE(detached.isEmpty());
    }

    TEST_F(MacInstallerTest, DownloadFailuresChooseTheirMessage)
    {
        const AppLocalizations texts = AppLocalizations::current();
        using Kind = UpdateDownloadFailure::Kind;
        // The kind alone does not decide the message: three cases share "exhausted", and only the
        // checksum mismatch among them gets a text of its own.
        const struct
        {
            const char *name;
            UpdateDownloadFailure failure;
            QString message;
        } cases[] {
            { "network errors to the end", { Kind::exhausted, 3, {}, u"connection reset"_s, {} },
                texts.mvUpdateDownloadIncomplete() },
            { "shorter than announced", { Kind::exhausted, 3, UpdateVerifyStatus::lengthMismatch, {}, {} },
                texts.mvUpdateDownloadIncomplete() },
            // Whole, but not the file that was published: no network fault.
            { "tampered with", { Kind::exhausted, 3, UpdateVerifyStatus::sha256Mismatch, {}, {} },
                texts.mvUpdateChecksumMismatch() },
            { "the file cannot be placed", { Kind::other, 0, {}, {}, u"disk"_s }, texts.mvDownloadFailedRetryFull() },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            downloadFailure = c.failure;
            EXPECT_EQ(install(u"https://dl.melvora.com/M.dmg"_s).last().message, c.message);
        }
        // Keeps the table meaningful: if both texts were equal, the checksum case would pass even
        // when the wrong message was chosen.
        EXPECT_NE(texts.mvUpdateChecksumMismatch(), texts.mvUpdateDownloadIncomplete());
        EXPECT_TRUE(detached.isEmpty());
    }

    // The run ends after the download: no tool is run, nothing is opened and the client keeps
    // running, so exits stays 0.
    TEST_F(MacInstallerTest, WithoutInPlaceInstallTheVerifiedFileIsReported)
    {
        const auto states = install(u"https://dl.melvora.com/M.dmg"_s, u"ab"_s.repeated(32), false);
        EXPECT_EQ(states.last().stage, MacInstallStage::verifiedOnly);
        EXPECT_TRUE(tools.calls().isEmpty());
        EXPECT_TRUE(detached.isEmpty());
        EXPECT_EQ(exits, 0);
    }

    TEST(MacInstaller, FormatAndBundleRules)
    {
        EXPECT_EQ(MacInstaller::formatForUrl(u"https://a/b/M.PKG"_s), MacInstallFormat::pkg);
        EXPECT_EQ(MacInstaller::formatForUrl(u"https://a/b/M.pkg?x=1"_s), MacInstallFormat::pkg);
        EXPECT_EQ(MacInstaller::formatForUrl(u"https://a/b/M.dmg"_s), MacInstallFormat::dmg);
        // Only the path of the URL counts, so a ".pkg" inside the query is ignored. Without that
        // ending in the path the format falls back to dmg.
        EXPECT_EQ(MacInstaller::formatForUrl(u"https://a/b/?f=M.pkg"_s), MacInstallFormat::dmg);
        EXPECT_EQ(MacInstaller::applicationBundle(u"/Users/u/Apps/Melvora.app/Contents/MacOS/Melvora"_s),
            u"/Users/u/Apps/Melvora.app"_s);
        // An executable outside a .app folder has no bundle to derive, so the standard location is
        // returned.
        EXPECT_EQ(MacInstaller::applicationBundle(u"/usr/local/bin/melvora"_s), u"/Applications/Melvora.app"_s);
    }

    // The limit is 3600 seconds: entries aged 7200 and 3700 go, those aged 1800 and 60 stay,
    // whether they are files or folders.
    TEST(MacInstaller, CleanupRemovesEntriesOlderThanAnHour)
    {
        QTemporaryDir dir;
        const QDateTime now = QDateTime::currentDateTime();
        const auto make = [&dir](const QString &name, bool folder, const QDateTime &changed) {
            const QString path = dir.filePath(name);
            if (folder) {
                QDir().mkpath(path + u"/inner"_s);
                writeFile(path + u"/inner/f"_s, "x");
            } else {
                writeFile(path, "x");
            }
            // Set last, because creating the content would renew the folder's own time. Only the
            // top entry is dated back: "inner/f" stays fresh, yet "mnt-1" must go, so the age is
            // that of the top entry.
            const timeval times[2] = { { changed.toSecsSinceEpoch(), 0 }, { changed.toSecsSinceEpoch(), 0 } };
            ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
        };
        make(u"old.dmg"_s, false, now.addSecs(-7200));
        make(u"mnt-1"_s, true, now.addSecs(-3700));
        make(u"melvora-update.dmg.part"_s, false, now.addSecs(-1800));
        make(u"Melvora-new.app"_s, true, now.addSecs(-60));
        cleanupMelvoraUpdateLeftovers(dir.path(), now);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList { u"Melvora-new.app"_s, u"melvora-update.dmg.part"_s }));
        // A folder that does not exist must simply be tolerated; the call only has to return.
        cleanupMelvoraUpdateLeftovers(dir.filePath(u"missing"_s), now);
    }
}
