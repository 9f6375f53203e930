/*
 * Checks the private temp folder that a running client makes inside the shared temp folder, and
 * the clearing of what earlier clients left there. Fresh paths have to lie in a folder with mode
 * 0700, which is made again if it disappears. For clearing, the test fills the shared folder with
 * locked, unlocked, old, new and foreign entries, calls clearLeftovers once and compares what is
 * left. Locks of other clients are held by real helper processes, because the point is what
 * happens when such a process dies.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "TestFiles.h"
#include "platform/AppPath.h"
#include "platform/PrivateTemp.h"

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace
{
    class PrivateTempTest : public ::testing::Test
    {
    protected:
        // The initialiser of paths calls shared(), which reads root, so root has to stay declared
        // before paths.
        PrivateTempTest()
            : paths(AppPath::Locations { root.filePath(u"home"_s), root.filePath(u"downloads"_s), shared(), {} })
        {
            QDir().mkpath(shared());
        }

        QString shared() const { return root.filePath(u"shared-tmp"_s); }

        /// Sets the last change of `path` to `ageSeconds` before `now`.
        void age(const QString &path, qint64 ageSeconds)
        {
            // The first entry is the access time and the second the modification time, both in
            // whole seconds. An age of 7200 puts them two hours before now.
            const timespec times[2] { { now.toSecsSinceEpoch() - ageSeconds, 0 },
                { now.toSecsSinceEpoch() - ageSeconds, 0 } };
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }

        QTemporaryDir root;
        AppPath paths;
        // Taken once per test and also handed to clearLeftovers, so the ages stay exact however
        // long the setup takes.
        const QDateTime now = QDateTime::currentDateTime();
    };

    TEST_F(PrivateTempTest, FreshPathsLieInAFolderOnlyTheUserCanEnter)
    {
        const auto first = PrivateTemp::freshPath(paths);
        const auto second = PrivateTemp::freshPath(paths);
        ASSERT_TRUE(first.has_value()) << first.error().toStdString();
        ASSERT_TRUE(second.has_value());
        EXPECT_NE(*first, *second);
        const QString folder = QFileInfo(*first).absolutePath();
        EXPECT_EQ(QFileInfo(folder).absolutePath(), shared());
        EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(u"melvora-"_s));
        EXPECT_EQ(mode(folder), 0700);
        EXPECT_TRUE(PrivateTemp::holds(paths, *first));
        // The same file name directly in the shared folder is not held: the folder counts, not the
        // name.
        EXPECT_FALSE(PrivateTemp::holds(paths, QDir(shared()).filePath(QFileInfo(*first).fileName())));

        // Removed by a temp cleaner: a new one is made.
        ASSERT_TRUE(QDir(folder).removeRecursively());
        const auto again = PrivateTemp::freshPath(paths);
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(QFileInfo(QFileInfo(*again).absolutePath()).isDir());
    }

    TEST_F(PrivateTempTest, StartRemovesWhatGoneClientsLeftAndNothingInUse)
    {
        // Asking for the folder first makes this process a client with a folder of its own, which
        // the clearing below has to spare.
        const QString own = *PrivateTemp::folder(paths);
        ASSERT_TRUE(writeFile(own + u"/temp-in-use"_s, "mine"));

        // Folders of other clients, each with its lock: one killed, one alive.
        const QString killed = QDir(shared()).filePath(u"melvora-Ab12Cd"_s);
        const QString alive = QDir(shared()).filePath(u"melvora-Al1ve0"_s);
        QProcess killedHolder;
        QProcess aliveHolder;
        // Waiting for "locked" makes sure each helper really holds its lock before the test goes
        // on; otherwise the living client could look like a gone one.
        for (const auto &[folder, holder] : { std::pair(killed, &killedHolder), std::pair(alive, &aliveHolder) }) {
            ASSERT_TRUE(writeFile(folder + u"/temp1714560000123456abcdefgh"_s, "archive"));
            holder->start(QStringLiteral(LOCK_HELPER_PATH), { folder + u"/.owner.lock"_s, u"hold"_s });
            ASSERT_TRUE(holder->waitForReadyRead(10000));
            ASSERT_EQ(holder->readLine().trimmed(), "locked");
        }
        // A killed process cannot tidy up, so its folder and lock file stay while the lock itself
        // is released. The folder was made just now and is never aged, so it is the free lock, not
        // its age, that lets it be removed.
        killedHolder.kill();
        ASSERT_TRUE(killedHolder.waitForFinished(10000));

        struct Leftover
        {
            const char *name;
            qint64 ageSeconds;
            bool folder;
            bool removed;
        };
        // Entries without a lock go by name and age: two hours is old enough, one minute is not.
        // Names have to fit exactly, so capitals in the tail of a file name or eight characters
        // instead of six after "melvora-" keep an entry even when it is old.
        const Leftover cases[] {
            // Older versions: no lock, loose files.
            { "melvora-Old123", 7200, true, true },
            { "temp1714560000123456abcdefgh", 7200, false, true },
            // Possibly still in use by a copy of an older version.
            { "melvora-New123", 60, true, false },
            { "temp1714560000123457abcdefgh", 60, false, false },
            // Not the client's by name.
            { "temp-other-program", 7200, false, false },
            { "temp1714560000123458ABCDEFGH", 7200, false, false },
            { "melvora-toolong1", 7200, true, false },
        };
        for (const Leftover &leftover : cases) {
            const QString path = QDir(shared()).filePath(QString::fromLatin1(leftover.name));
            ASSERT_TRUE(writeFile(leftover.folder ? path + u"/temp1714560000123459abcdefgh"_s : path, "left"));
            // Has to come after the write, because creating a file inside a folder renews the
            // folder's own modification time.
            age(path, leftover.ageSeconds);
        }
        const QString outside = root.filePath(u"outside"_s);
        ASSERT_TRUE(writeFile(outside + u"/keep"_s, "keep"));
        // The link's name fits a client folder, but it leads out of the shared folder. Clearing
        // must not follow it and delete the file behind it.
        ASSERT_TRUE(QFile::link(outside, QDir(shared()).filePath(u"melvora-Linked"_s)));

        const PrivateTemp::Cleared cleared = PrivateTemp::clearLeftovers(paths, now);
        // The two folders are the killed client's and "melvora-Old123"; the one file is the aged
        // "temp1714560000123456abcdefgh".
        EXPECT_EQ(cleared.folders, 2);
        EXPECT_EQ(cleared.files, 1);
        EXPECT_FALSE(QFileInfo::exists(killed));
        EXPECT_TRUE(QFileInfo::exists(alive + u"/temp1714560000123456abcdefgh"_s));
        EXPECT_EQ(readFile(own + u"/temp-in-use"_s), "mine");
        // The helper reads standard input until it closes, so this lets it end by itself.
        aliveHolder.closeWriteChannel();
        EXPECT_TRUE(aliveHolder.waitForFinished(10000));
        // Existence and removed have to be opposites, which checks the kept entries as well as the
        // removed ones.
        for (const Leftover &leftover : cases)
            EXPECT_NE(QFileInfo::exists(QDir(shared()).filePath(QString::fromLatin1(leftover.name))), leftover.removed)
                << leftover.name;
        EXPECT_EQ(readFile(outside + u"/keep"_s), "keep");
    }
}
