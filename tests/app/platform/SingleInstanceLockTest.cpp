#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "platform/SingleInstanceLock.h"

using namespace Qt::StringLiterals;

namespace
{
    class SingleInstanceLockTest : public ::testing::Test
    {
    protected:
        QString lockPath() const { return root.filePath(u"Torvane.lock"_s); }

        /// Runs the helper in `mode`; returns its exit code, or -1 when it did
        /// not finish within the deadline.
        int runHelper(const QString &mode)
        {
            QProcess helper;
            helper.start(QStringLiteral(LOCK_HELPER_PATH), { lockPath(), mode });
            if (!helper.waitForFinished(10000) || helper.exitStatus() != QProcess::NormalExit)
                return -1;
            return helper.exitCode();
        }

        /// Starts a helper that holds the lock; returns whether it got it.
        bool startHolder(QProcess &holder)
        {
            holder.start(QStringLiteral(LOCK_HELPER_PATH), { lockPath(), u"hold"_s });
            if (!holder.waitForReadyRead(10000))
                return false;
            return holder.readLine().trimmed() == "locked";
        }

        static void endHolder(QProcess &holder)
        {
            holder.kill();
            holder.waitForFinished(10000);
        }

        QTemporaryDir root;
    };

    TEST_F(SingleInstanceLockTest, SecondProcessIsRefusedAtOnce)
    {
        SingleInstanceLock lock(lockPath());
        ASSERT_TRUE(lock.acquire());
        EXPECT_TRUE(lock.acquire()); // asking again in the holder is harmless
        EXPECT_EQ(runHelper(u"try"_s), 1);
    }

    TEST_F(SingleInstanceLockTest, LockOfACrashedProcessIsTakenOver)
    {
        QProcess holder;
        ASSERT_TRUE(startHolder(holder));
        SingleInstanceLock lock(lockPath());
        EXPECT_FALSE(lock.acquire());
        EXPECT_FALSE(lock.isHeld());

        endHolder(holder); // killed: no chance to clean up
        EXPECT_TRUE(QFileInfo::exists(lockPath()));
        EXPECT_TRUE(lock.acquire());
        EXPECT_EQ(runHelper(u"try"_s), 1);
    }

    TEST_F(SingleInstanceLockTest, LeftoverFileWithoutHolderBlocksNobody)
    {
        // An empty file, as an older run that truncated it would leave behind.
        ASSERT_TRUE(TestFiles::writeFile(lockPath(), {}));
        QFile file(lockPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
        file.close();
        EXPECT_EQ(runHelper(u"try"_s), 0);
        SingleInstanceLock lock(lockPath());
        EXPECT_TRUE(lock.acquire());
    }

    TEST_F(SingleInstanceLockTest, MissingDirectoryGivesFalse)
    {
        SingleInstanceLock lock(root.filePath(u"missing/Torvane.lock"_s));
        EXPECT_FALSE(lock.acquire());
        EXPECT_FALSE(QFileInfo::exists(root.filePath(u"missing"_s)));
    }
}
