/*
 * Checks how the core shipped in the application bundle is copied into the user's home folder, and
 * when a start leaves the existing copy alone. A test ships some bytes, may disturb the files on
 * disk, runs provision() and then looks at the copy, its mode, the stamp, the side file and the
 * log. The stamp ties the copy to the shipped bytes: a start copies again when the stamp disagrees
 * or when either file is gone. Two tests look inside the run, one through a fake command runner
 * and one through SyncRecorder, which shows the order of syncs and renames.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QTemporaryDir>

#include "CaseNames.h"
#include "RunTask.h"
#include "SyncRecorder.h"
#include "TestFiles.h"
#include "Wait.h"
#include "common/CommonPrint.h"
#include "platform/AppPath.h"
#include "platform/CommandRunner.h"

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace
{
    // The stamp text expected for the shipped bytes "core-v1", with the one for "core-v2" below.
    // Changing those bytes in a test means changing these values too.
    const QByteArray digestV1 = "135b1786af6a09669facc81373456b31bf3eef75140229ceae44fa49348e70d4";
    const QByteArray digestV2 = "d0688b55fe99bb9d5d38c33817562b0d48d24cb33ab4e29550772440b26738f2";

    // Gives each test its own home, downloads, temp and bundle paths under one temporary folder,
    // and collects the log payloads in logs. The members are public because the prepare functions
    // of StartCase reach into the fixture from outside.
    class CoreProvisioningTest : public ::testing::Test
    {
    public:
        void SetUp() override
        {
            QDir().mkpath(root.filePath(u"bundle"_s));
            paths = std::make_unique<AppPath>(AppPath::Locations { root.filePath(u"home"_s),
                root.filePath(u"downloads"_s), root.filePath(u"tmp"_s), root.filePath(u"bundle"_s) });
            print.setAttached(true);
            QObject::connect(&print, &CommonPrint::entryLogged, &logContext,
                [this](LogLevel, const QString &payload, const QDateTime &) { logs.append(payload); });
        }

        void TearDown() override { print.setAttached(false); }

        // Calling this again replaces the shipped core, which is how the tests play an application
        // update. A failed ASSERT leaves only this helper; the calling test runs on with the
        // failure recorded.
        void ship(const QByteArray &content) { ASSERT_TRUE(writeFile(paths->bundledCorePath(), content)); }

        // Polls until the provisioning task is done, so the files can be read right after the
        // call. The task has to end without an error even when the copy fails, because such a
        // failure is reported through the log.
        void provision(CommandRunner &commands = CommandRunner::platform())
        {
            TaskProbe probe(paths->provisionExternalCore(commands));
            ASSERT_TRUE(TestWait::until([&] { return probe.done(); }));
            ASSERT_FALSE(probe.error());
        }

        // The new copy is built under this name and then renamed to corePath(), so a half-written
        // file does not appear under the final name. No run may leave it behind.
        QString sideFile() const { return paths->corePath() + u".new"_s; }

        QTemporaryDir root;
        std::unique_ptr<AppPath> paths;
        CommonPrint print;
        // Refers to print, so it has to be declared after it: members are built in this order and
        // destroyed in reverse.
        const AppLogTarget logTarget { print };
        QObject logContext;
        QStringList logs;
    };

    TEST_F(CoreProvisioningTest, FirstStartCopiesTheCoreAndWritesTheStamp)
    {
        ship("core-v1");
        provision();
        EXPECT_EQ(readFile(paths->corePath()), QByteArray("core-v1"));
        EXPECT_EQ(mode(paths->corePath()), 0755);
        EXPECT_EQ(readFile(paths->coreStampPath()), digestV1);
        EXPECT_FALSE(QFileInfo::exists(sideFile()));
        // The whole list is compared, so a second log line would fail the test as well.
        EXPECT_EQ(logs, QStringList { u"[APP] provisionExternalCore: 已铺设核心 → "_s + paths->corePath() });
    }

    // What is on disk before a start with the shipped core "core-v1", and
    // whether that start must make a fresh copy.
    struct StartCase
    {
        const char *name;
        std::function<void(CoreProvisioningTest &)> prepare;
        bool copies;

        // GoogleTest finds this by argument lookup and prints the case's name; without it a
        // failure would show the raw bytes of the struct.
        friend void PrintTo(const StartCase &c, std::ostream *out) { *out << c.name; }
    };

    class CoreProvisioningStartTest : public CoreProvisioningTest, public ::testing::WithParamInterface<StartCase>
    {
    };

    // Each case begins with a copy and a stamp that agree, then prepare() disturbs one thing or
    // nothing. The old copy's content differs from the shipped "core-v1" on purpose: it shows
    // whether a new copy was made, and that the stamp decides, not the bytes of the copy.
    TEST_P(CoreProvisioningStartTest, CopiesOnlyWhenCopyOrStampDisagrees)
    {
        ship("core-v1");
        // An earlier run left a copy the user has since authorised (its mode changed).
        ASSERT_TRUE(writeFile(paths->corePath(), "authorised copy"));
        // Qt keeps owner and user rights in separate hex digits; 7 in both gives read, write and
        // execute, which reads back as mode 0700 below.
        QFile::setPermissions(paths->corePath(), QFileDevice::Permissions(0x7700));
        ASSERT_TRUE(writeFile(paths->coreStampPath(), digestV1));
        GetParam().prepare(*this);

        provision();

        if (GetParam().copies) {
            EXPECT_EQ(readFile(paths->corePath()), QByteArray("core-v1"));
            EXPECT_EQ(mode(paths->corePath()), 0755);
            EXPECT_EQ(readFile(paths->coreStampPath()), digestV1);
        } else {
            EXPECT_EQ(readFile(paths->corePath()), QByteArray("authorised copy"));
            EXPECT_EQ(mode(paths->corePath()), 0700);
            EXPECT_TRUE(logs.isEmpty());
        }
        EXPECT_FALSE(QFileInfo::exists(sideFile()));
    }

    // The stamp is compared without its line end, so "StampWithLineEnd" copies nothing.
    // "BundleUpdated" leaves the shipped core as it is and writes the other digest into the stamp,
    // which gives the same disagreement as a new core. In "CopyDeleted" the stamp still matches,
    // so a start has to look for the copy itself too.
    INSTANTIATE_TEST_SUITE_P(Cases, CoreProvisioningStartTest,
        ::testing::Values(StartCase { "Unchanged", [](CoreProvisioningTest &) {}, false },
            StartCase { "StampWithLineEnd",
                [](CoreProvisioningTest &fixture) { writeFile(fixture.paths->coreStampPath(), digestV1 + "\n"); },
                false },
            StartCase { "BundleUpdated",
                [](CoreProvisioningTest &fixture) { writeFile(fixture.paths->coreStampPath(), digestV2); }, true },
            StartCase { "StampMissing",
                [](CoreProvisioningTest &fixture) { QFile::remove(fixture.paths->coreStampPath()); }, true },
            StartCase {
                "CopyDeleted", [](CoreProvisioningTest &fixture) { QFile::remove(fixture.paths->corePath()); }, true },
            StartCase { "StaleSideFile",
                [](CoreProvisioningTest &fixture) {
                    // The stamp is removed as well, because a leftover side file alone does not
                    // call for a copy. The run then has to get past the old file and still install
                    // the full core.
                    writeFile(fixture.sideFile(), "half a copy");
                    QFile::remove(fixture.paths->coreStampPath());
                },
                true }),
        CaseName());

    // A cp that clones by writing its own marker, or fails, as told.
    class CloningCommandRunner final : public CommandRunner
    {
    public:
        // Both parameters are taken by value, so they live in the coroutine's own frame and do not
        // depend on the caller's objects. The last argument is the target path, as on a cp command
        // line.
        QCoro::Task<CommandResult> run(QString program, QStringList arguments) override
        {
            calls.append(QStringList { program } + arguments);
            // A refusal writes no file and gives exit code 1, which makes the provisioning fall
            // back to its other way of copying.
            if (!clones)
                co_return CommandResult { 1, {}, u"cp: illegal option -- c"_s };
            writeFile(arguments.last(), "cloned core");
            co_return CommandResult { 0, {}, {} };
        }

        bool clones = true;
        QList<QStringList> calls;
    };

    // The marker "cloned core" shows that the file written by the runner was the one put in place.
    // The stamp is still digestV1, so it is taken from the shipped core and not from the copy.
    TEST_F(CoreProvisioningTest, TheCopyIsFirstTriedAsAClone)
    {
        ship("core-v1");
        CloningCommandRunner cp;
        provision(cp);
        ASSERT_EQ(cp.calls.size(), 1);
        EXPECT_EQ(cp.calls.first(), (QStringList { u"/bin/cp"_s, u"-c"_s, paths->bundledCorePath(), sideFile() }));
        EXPECT_EQ(readFile(paths->corePath()), QByteArray("cloned core"));
        EXPECT_EQ(mode(paths->corePath()), 0755);
        EXPECT_EQ(readFile(paths->coreStampPath()), digestV1);
        EXPECT_FALSE(QFileInfo::exists(sideFile()));

        // Where cp cannot clone, the platform's copy takes over.
        ship("core-v2");
        cp.clones = false;
        provision(cp);
        // One more call than before: the clone is tried again for the new core, fails, and the
        // fallback does not go through this runner.
        EXPECT_EQ(cp.calls.size(), 2);
        EXPECT_EQ(readFile(paths->corePath()), QByteArray("core-v2"));
        EXPECT_EQ(readFile(paths->coreStampPath()), digestV2);

        // An unchanged core runs nothing.
        provision(cp);
        EXPECT_EQ(cp.calls.size(), 2);
    }

    // Turns the recorded calls into positions in one list and compares them: sync of the side
    // file, rename, sync of the folder, sync of the stamp. Were the stamp durable before the
    // renamed copy, a power loss could leave a stamp that vouches for a copy that is not there.
    TEST_F(CoreProvisioningTest, TheCopyIsOnDiskBeforeTheRenameAndTheStampOnlyAfterIt)
    {
        ship("core-v1");
        SyncRecorder::start();
        provision();
        const QStringList events = SyncRecorder::stop();
        const QString trace = events.join(u'\n');

        // Sync events carry resolved paths, while rename events carry them as given. The temporary
        // folder may lie behind a symbolic link, so the sync lookups need the canonical form and
        // the rename lookup uses sideFile() and corePath() as they are.
        const QString home = QDir(paths->homeDirPath()).canonicalPath();
        const qsizetype copySynced = events.indexOf(u"sync "_s + home + u"/TorvaneCore.new"_s);
        const qsizetype renamed = events.indexOf(u"rename "_s + sideFile() + u' ' + paths->corePath());
        ASSERT_NE(renamed, -1) << trace.toStdString();
        ASSERT_NE(copySynced, -1) << trace.toStdString();
        EXPECT_LT(copySynced, renamed) << trace.toStdString();

        // Searches only behind the given position, since the same path may have been synced
        // earlier in the run. Gives -1 when nothing matches.
        const auto firstAfter = [&](qsizetype from, const std::function<bool(const QString &)> &matches) {
            for (qsizetype i = from + 1; i < events.size(); ++i)
                if (matches(events.at(i)))
                    return i;
            return qsizetype(-1);
        };
        // The rename itself is made durable before the stamp is written.
        const qsizetype folderSynced
            = firstAfter(renamed, [&](const QString &event) { return event == u"sync "_s + home; });
        // Matches by prefix, so a stamp first written under a temporary name with a suffix is
        // found too.
        const qsizetype stampSynced = firstAfter(renamed,
            [&](const QString &event) { return event.startsWith(u"sync "_s + home + u"/TorvaneCore.stamp"_s); });
        EXPECT_NE(folderSynced, -1) << trace.toStdString();
        EXPECT_NE(stampSynced, -1) << trace.toStdString();
        EXPECT_LE(folderSynced, stampSynced) << trace.toStdString();
        EXPECT_EQ(readFile(paths->coreStampPath()), digestV1);
    }

    TEST_F(CoreProvisioningTest, ApplicationUpdateReplacesCopyAndStamp)
    {
        ship("core-v1");
        provision();
        ship("core-v2");
        provision();
        EXPECT_EQ(readFile(paths->corePath()), QByteArray("core-v2"));
        EXPECT_EQ(readFile(paths->coreStampPath()), digestV2);
    }

    TEST_F(CoreProvisioningTest, MissingBundledCoreChangesNothing)
    {
        provision();
        EXPECT_EQ(logs, QStringList { u"[APP] provisionExternalCore: bundle 内核心不存在,跳过"_s });
        EXPECT_TRUE(QDir(paths->homeDirPath()).isEmpty());
        EXPECT_EQ(paths->corePath(), paths->homeDirPath() + u"/TorvaneCore"_s);
    }

    // A folder with content cannot be replaced by renaming a file onto it, so the last step of the
    // copy fails. Without a stamp the next start tries again, and the occupied folder has to
    // survive.
    TEST_F(CoreProvisioningTest, FailureIsLoggedAndLeavesNoStamp)
    {
        ship("core-v1");
        // Something that cannot be replaced by a file sits where the copy goes.
        QDir().mkpath(paths->corePath() + u"/occupied"_s);
        provision();
        ASSERT_EQ(logs.size(), 1);
        EXPECT_TRUE(logs.first().startsWith(u"[APP] provisionExternalCore failed: "_s)) << logs.first().toStdString();
        EXPECT_FALSE(QFileInfo::exists(paths->coreStampPath()));
        EXPECT_FALSE(QFileInfo::exists(sideFile()));
        EXPECT_TRUE(QFileInfo(paths->corePath() + u"/occupied"_s).isDir());
    }
}
