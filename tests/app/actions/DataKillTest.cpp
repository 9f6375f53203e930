#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "CaseNames.h"

using namespace Qt::StringLiterals;

// A client killed at any step of a restore or a profile update comes back, at
// its next start on the same data, with everything as it was before or
// everything as it was meant to be after: never files of one side with
// records or settings of the other, and no staging left behind.

namespace
{
    struct KillCase
    {
        const char *name;
        /// The step the process dies at.
        const char *step;
        /// What the next start finds: "old" or "new".
        const char *expected;
    };

    /// The driver's last line after running `arguments`, which must end on
    /// its own (exit code 0) unless `killed`.
    QString runDriver(const QStringList &arguments, bool killed = false)
    {
        QProcess driver;
        driver.setProcessChannelMode(QProcess::SeparateChannels);
        driver.start(QStringLiteral(DATA_KILL_DRIVER), arguments);
        EXPECT_TRUE(driver.waitForFinished(120'000)) << arguments.join(u' ').toStdString();
        const QString output = QString::fromUtf8(driver.readAllStandardOutput()).trimmed();
        if (killed) {
            EXPECT_EQ(driver.exitStatus(), QProcess::CrashExit)
                << arguments.join(u' ').toStdString() << ": it ran to its end: " << output.toStdString();
        } else {
            EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit) << arguments.join(u' ').toStdString();
            EXPECT_EQ(driver.exitCode(), 0) << arguments.join(u' ').toStdString() << ": " << output.toStdString()
                                            << QString::fromUtf8(driver.readAllStandardError()).toStdString();
        }
        return output.section(u'\n', -1);
    }

    /// Prepares a data folder, runs `operation` on it until it dies at
    /// `step`, and gives what the next start finds there.
    QString killThenStartAgain(const QString &operation, const char *step)
    {
        QTemporaryDir root;
        EXPECT_TRUE(root.isValid());
        runDriver({ u"prepare-"_s + operation, root.path() });
        runDriver({ operation, root.path(), QString::fromLatin1(step) }, true);
        return runDriver({ u"check-"_s + operation, root.path() });
    }

    class RestoreKillTest : public ::testing::TestWithParam<KillCase>
    {
    };

    class UpdateKillTest : public ::testing::TestWithParam<KillCase>
    {
    };
}

TEST_P(RestoreKillTest, TheNextStartFindsTheDataAllOldOrAllRestored)
{
    const QString expected = QString::fromLatin1(GetParam().expected);
    EXPECT_EQ(killThenStartAgain(u"restore"_s, GetParam().step),
        u"verdict=%1 files=%1 records=%1 settings=%1 staging=gone"_s.arg(expected));
}

INSTANTIATE_TEST_SUITE_P(Steps, RestoreKillTest,
    ::testing::Values(KillCase { "Unpacked", "unpacked", "old" },
        KillCase { "JournalWritten", "journalWritten", "old" }, KillCase { "FilesPlaced", "filesPlaced", "old" },
        KillCase { "RecordsWritten", "recordsWritten", "old" }, KillCase { "Committed", "committed", "new" },
        KillCase { "SettingsWritten", "settingsWritten", "new" }, KillCase { "Cleaned", "cleaned", "new" },
        KillCase { "AsSuccessIsShown", "returned", "new" }),
    CaseName());

TEST_P(UpdateKillTest, TheNextStartFindsTheOldOrTheNewFileWithItsRecord)
{
    const QString expected = QString::fromLatin1(GetParam().expected);
    EXPECT_EQ(killThenStartAgain(u"update"_s, GetParam().step), u"verdict=%1 file=%1 record=%1"_s.arg(expected));
}

INSTANTIATE_TEST_SUITE_P(Steps, UpdateKillTest,
    ::testing::Values(KillCase { "PreviousKept", "previousKept", "old" },
        KillCase { "JournalWritten", "journalWritten", "old" }, KillCase { "FileReplaced", "fileReplaced", "old" },
        KillCase { "RecordStored", "recordStored", "new" }, KillCase { "Settled", "settled", "new" },
        KillCase { "AsTheUpdateReturns", "returned", "new" }),
    CaseName());
