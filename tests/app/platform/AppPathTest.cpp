/*
 * Pins the places where the app keeps its files, the access rights it sets on them, the name of
 * the core's socket and the behaviour of the file helpers. Path tests build AppPath from locations
 * below a temporary folder, so constructing it has visible effects on disk that the tests read
 * back. The system test and the process-wide socket test instead rely on folders prepared by the
 * test environment. The helper tests work on real files and compare content, mode and what is left
 * over.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "common/Constant.h"
#include "common/FileExt.h"
#include "common/PackageInfo.h"
#include "platform/AppPath.h"

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace
{
    // Provides locations below one temporary folder that is new for each test; "data" does not
    // exist until AppPath creates the home inside it.
    class AppPathTest : public ::testing::Test
    {
    protected:
        AppPath::Locations locations() const
        {
            return { root.filePath(u"data/com.melvora.app"_s), root.filePath(u"downloads"_s), root.filePath(u"tmp"_s),
                root.filePath(u"bundle"_s) };
        }

        QString home() const { return root.filePath(u"data/com.melvora.app"_s); }

        QTemporaryDir root;
    };

    TEST_F(AppPathTest, StandardNamesInHome)
    {
        const AppPath paths(locations());
        const QString h = home();
        // Pairs each getter with its full path. The long profile number does not fit in 32 bits,
        // so it also shows that ids are written out undamaged.
        const std::vector<std::pair<QString, QString>> expected {
            { paths.homeDirPath(), h },
            { paths.databasePath(), h + u"/database.sqlite"_s },
            { paths.configFilePath(), h + u"/config.yaml"_s },
            { paths.profilesPath(), h + u"/profiles"_s },
            { paths.getProfilePath(7340032123456789), h + u"/profiles/7340032123456789.yaml"_s },
            { paths.getProvidersRootPath(), h + u"/profiles/providers"_s },
            { paths.getProvidersDirPath(42), h + u"/profiles/providers/42"_s },
            { paths.scriptsDirPath(), h + u"/scripts"_s },
            { paths.getScriptPath(9), h + u"/scripts/9.js"_s },
            { paths.backupFilePath(), h + u"/backup.zip"_s },
            { paths.restoreDirPath(), h + u"/restore"_s },
            { paths.profileUpdatesDirPath(), h + u"/profile-updates"_s },
            { paths.sharedPreferencesPath(), h + u"/shared_preferences.json"_s },
            { paths.lockFilePath(), h + u"/Torvane.lock"_s },
            { paths.corePath(), h + u"/TorvaneCore"_s },
            { paths.coreStampPath(), h + u"/TorvaneCore.stamp"_s },
            { paths.bundledCorePath(), root.filePath(u"bundle/TorvaneCore"_s) },
            { paths.downloadDirPath(), root.filePath(u"downloads"_s) },
        };
        for (const auto &[actual, wanted] : expected)
            EXPECT_EQ(actual, wanted);
        // Asking for a path must not create anything: the getters above have run, and neither the
        // core nor the profiles folder exists.
        EXPECT_FALSE(QFileInfo::exists(paths.corePath()));
        EXPECT_FALSE(QFileInfo::exists(paths.profilesPath()));
    }

    // An empty data folder stands for a home that is not known yet.
    TEST_F(AppPathTest, CorePathIsTheBundledOneUntilHomeIsKnown)
    {
        AppPath::Locations noHome = locations();
        noHome.dataDir.clear();
        const AppPath paths(noHome);
        EXPECT_EQ(paths.corePath(), root.filePath(u"bundle/TorvaneCore"_s));
        // The other paths become empty rather than "/database.sqlite", which would point at the
        // root of the file system.
        EXPECT_TRUE(paths.databasePath().isEmpty());
        EXPECT_TRUE(paths.coreStampPath().isEmpty());
    }

    // Constructing AppPath creates the home and sets its mode, so a second instance on the same
    // home repairs rights that were loosened in between.
    TEST_F(AppPathTest, HomeIsCreatedPrivateAndSecretsAreMadeOwnerOnly)
    {
        const AppPath first(locations());
        EXPECT_EQ(mode(home()), 0700);

        // A home loosened and holding world-readable files is tightened again.
        QFile::setPermissions(home(), QFileDevice::Permissions(0x7755));
        for (const QString &name : { u"config.yaml"_s, u"database.sqlite"_s, u"other.txt"_s }) {
            ASSERT_TRUE(writeFile(QDir(home()).filePath(name), "x"));
            // In the same notation 0x6644 is mode 0644, readable by everyone.
            QFile::setPermissions(QDir(home()).filePath(name), QFileDevice::Permissions(0x6644));
        }
        const AppPath second(locations());
        EXPECT_EQ(mode(home()), 0700);
        EXPECT_EQ(mode(second.configFilePath()), 0600);
        EXPECT_EQ(mode(second.databasePath()), 0600);
        // Just the config file and the database are tightened to 0600; a file the app does not
        // count among its secrets keeps its mode.
        EXPECT_EQ(mode(QDir(home()).filePath(u"other.txt"_s)), 0644);
    }

    // Two calls on the same object must differ, so that two users of temporary files do not
    // overwrite each other.
    TEST_F(AppPathTest, TempFilePathIsFreshEachCallAndOutsideHome)
    {
        const AppPath paths(locations());
        const QString a = paths.tempFilePath();
        const QString b = paths.tempFilePath();
        EXPECT_NE(a, b);
        for (const QString &path : { a, b }) {
            EXPECT_EQ(QFileInfo(path).absolutePath(), root.filePath(u"tmp"_s));
            EXPECT_TRUE(QFileInfo(path).fileName().startsWith(u"temp"_s));
            EXPECT_FALSE(path.startsWith(home()));
        }
    }

    // The privileged helper grants the core only under the home's own
    // .local/share, so the data folder stays there whatever XDG_DATA_HOME says.
    TEST(AppPathSystem, DataDirectoryIsInTheHomesLocalShare)
    {
        // Makes sure the variable really points elsewhere, to "data"; without that the next check
        // would prove nothing about ignoring it.
        ASSERT_EQ(qgetenv("XDG_DATA_HOME"), QFile::encodeName(TestEnvironment::root() + u"/data"_s));
        const AppPath::Locations locations = AppPath::systemLocations();
        EXPECT_EQ(locations.dataDir, TestEnvironment::root() + u"/home/.local/share/com.melvora.app"_s);
        EXPECT_FALSE(locations.tempDir.isEmpty());
        EXPECT_EQ(locations.executableDir, QCoreApplication::applicationDirPath());
    }

    // --- Socket path and identity ------------------------------------------------

    TEST(UnixSocketPathTest, RuntimeDirectoryOnlyWhenItIsADirectory)
    {
        QTemporaryDir dir;
        const QString runtime = dir.filePath(u"runtime"_s);
        const QString temp = dir.filePath(u"tmp"_s);
        QDir().mkpath(runtime);
        writeFile(dir.filePath(u"plain-file"_s), "x");

        // The number is written in base 36: 35 becomes "z", 36 becomes "10", and 2^30 - 1 becomes
        // "hra0hr". A short name matters because Unix socket addresses have a small fixed size.
        EXPECT_EQ(buildUnixSocketPath(runtime, temp, 0), runtime + u"/mvra-core-0.sock"_s);
        EXPECT_EQ(buildUnixSocketPath(QString(), temp, 35), temp + u"/mvra-core-z.sock"_s);
        EXPECT_EQ(buildUnixSocketPath(dir.filePath(u"missing"_s), temp, 36), temp + u"/mvra-core-10.sock"_s);
        // A plain file exists but cannot hold a socket, so it is treated like a missing folder and
        // the temporary one is used.
        EXPECT_EQ(buildUnixSocketPath(dir.filePath(u"plain-file"_s), temp, 1), temp + u"/mvra-core-1.sock"_s);
        EXPECT_EQ(buildUnixSocketPath(runtime, temp, (1u << 30) - 1), runtime + u"/mvra-core-hra0hr.sock"_s);
    }

    TEST(UnixSocketPathTest, ProcessWidePathIsStableAndInTheRuntimeDirectory)
    {
        const QString &path = unixSocketPath();
        // Compares addresses, not texts: both calls must return a reference to the same stored
        // string.
        EXPECT_EQ(&path, &unixSocketPath());
        EXPECT_EQ(QFileInfo(path).absolutePath(), TestEnvironment::root() + u"/runtime"_s);
        // Six digits are enough for a number below 2^30, as the largest such value above shows.
        static const QRegularExpression name(u"^mvra-core-[0-9a-z]{1,6}\\.sock$"_s);
        EXPECT_TRUE(name.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
    }

    TEST(PackageTest, UserAgentText)
    {
        EXPECT_EQ(packageUserAgent(u"1.4.2"_s), u"美沃 melvora/v1.4.2 clash-verge Platform/macos"_s);
    }

    // --- File helpers ----------------------------------------------------------

    class FileExtTest : public ::testing::Test
    {
    protected:
        QTemporaryDir root;
    };

    // Deleting is about the end state: a path that is already gone counts as success, with or
    // without the recursive flag.
    TEST_F(FileExtTest, DeleteOfMissingPathIsNotAnError)
    {
        EXPECT_TRUE(FileExt::safeDelete(root.filePath(u"nothing"_s)).has_value());
        EXPECT_TRUE(FileExt::safeDelete(root.filePath(u"nothing"_s), true).has_value());
    }

    TEST_F(FileExtTest, DeleteRemovesFilesAndDirectoriesOnlyRecursivelyWhenAsked)
    {
        const QString dir = root.filePath(u"restore"_s);
        QDir().mkpath(dir + u"/profiles"_s);
        writeFile(dir + u"/profiles/1.yaml"_s, "a: 1");
        // Without the flag a folder that still has content is refused, and the next line checks
        // that the refusal removed nothing inside it.
        EXPECT_FALSE(FileExt::safeDelete(dir).has_value());
        EXPECT_TRUE(QFileInfo::exists(dir + u"/profiles/1.yaml"_s));
        EXPECT_TRUE(FileExt::safeDelete(dir, true).has_value());
        EXPECT_FALSE(QFileInfo::exists(dir));
    }

    // Writes twice to one path, first creating two missing folders and then replacing the content
    // with a shorter one, which would expose leftover bytes.
    TEST_F(FileExtTest, WriteCreatesMissingParentsAndReplacesContent)
    {
        const QString path = root.filePath(u"a/b/file.yaml"_s);
        ASSERT_TRUE(FileExt::safeWriteAsString(path, u"名前: первый"_s).has_value());
        // Text beyond ASCII shows that strings are stored as UTF-8.
        EXPECT_EQ(readFile(path), u"名前: первый"_s.toUtf8());
        // A file that did not exist before is created for its owner alone.
        EXPECT_EQ(mode(path), 0600);
        ASSERT_TRUE(FileExt::safeWriteAsBytes(path, "short").has_value());
        EXPECT_EQ(readFile(path), QByteArray("short"));
        // One file remains in the folder, so the write left no visible helper file beside it.
        EXPECT_TRUE(QDir(root.filePath(u"a/b"_s)).entryList(QDir::Files) == QStringList { u"file.yaml"_s });
    }

    // A mode that was set on purpose must survive the rewrite; the 0600 of new files applies to
    // files that did not exist.
    TEST_F(FileExtTest, WriteKeepsTheModeOfAnExistingFile)
    {
        const QString path = root.filePath(u"shared.txt"_s);
        writeFile(path, "old");
        QFile::setPermissions(path, QFileDevice::Permissions(0x6644));
        ASSERT_TRUE(FileExt::safeWriteAsString(path, u"new"_s).has_value());
        EXPECT_EQ(mode(path), 0644);
    }

    // A regular file stands where a parent folder is needed, so the folder cannot be created. The
    // error carries a message, and the file in the way keeps its content.
    TEST_F(FileExtTest, WriteBelowAFileFailsWithAMessageAndChangesNothing)
    {
        const QString blocker = root.filePath(u"blocker"_s);
        writeFile(blocker, "keep");
        const auto result = FileExt::safeWriteAsString(blocker + u"/child.txt"_s, u"x"_s);
        ASSERT_FALSE(result.has_value());
        EXPECT_FALSE(result.error().message.isEmpty());
        EXPECT_EQ(readFile(blocker), QByteArray("keep"));
    }

    // A missing source is a success with an empty result. The source is created with zero bytes,
    // together with its folder "x", while the target is not touched.
    TEST_F(FileExtTest, CopyFromMissingSourceCreatesItEmptyAndReturnsNothing)
    {
        const QString source = root.filePath(u"x/source.yaml"_s);
        const QString target = root.filePath(u"target.yaml"_s);
        const auto result = FileExt::safeCopy(source, target);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->has_value());
        EXPECT_TRUE(QFileInfo(source).isFile());
        EXPECT_EQ(QFileInfo(source).size(), 0);
        EXPECT_FALSE(QFileInfo::exists(target));
    }

    // The first copy creates the folders "deep/er", the second replaces the file that is now
    // there.
    TEST_F(FileExtTest, CopyReplacesAnExistingTargetAndCreatesParents)
    {
        const QString source = root.filePath(u"source.yaml"_s);
        writeFile(source, "fresh");
        const QString target = root.filePath(u"deep/er/target.yaml"_s);
        ASSERT_TRUE(FileExt::safeCopy(source, target).has_value());
        writeFile(source, "fresher content");
        const auto result = FileExt::safeCopy(source, target);
        ASSERT_TRUE(result.has_value());
        // The inner value is the target path, which tells a real copy from the empty result for a
        // missing source.
        EXPECT_EQ(**result, target);
        EXPECT_EQ(readFile(target), QByteArray("fresher content"));
        EXPECT_EQ(QDir(root.filePath(u"deep/er"_s)).entryList(QDir::Files).size(), 1);
    }
}
