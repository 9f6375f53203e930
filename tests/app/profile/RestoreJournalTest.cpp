/*
 * Lays out on disk the files of a restore that stopped at some point, runs
 * RestoreRecovery::recover on them and checks which files and settings remain. The fixture keeps
 * every path under one temporary directory, and placedJournal() produces the state the tests start
 * from. A test then edits the files or the journal's committed flag and saves the journal before
 * it calls recover, which gets only the paths and the preferences and so has to learn the rest
 * from disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "platform/AppPath.h"
#include "profile/RestoreJournal.h"
#include "settings/Preferences.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace TestFiles;

// What the next start does with a restore a killed client left, case by case
// of how far it got; the restore's own steps end real processes in
// DataKillTest.

namespace
{
    class RestoreJournalTest : public ::testing::Test
    {
    protected:
        RestoreJournalTest()
            : paths(AppPath::Locations {
                root.filePath(u"home"_s), root.filePath(u"downloads"_s), root.filePath(u"tmp"_s), {} })
            , preferences(paths.sharedPreferencesPath())
        {
        }

        QString restored(const QString &name) const { return QDir(paths.restoreDirPath()).filePath(name); }

        /// One profile replaced and one added, the database written: all a
        /// restore does before its journal is committed.
        RestoreJournal placedJournal()
        {
            // Profile 1 has both a new file and a saved earlier one, while profile 2 has only the
            // new file. The differing contents show afterwards which copy won.
            writeFile(paths.getProfilePath(1), "restored one");
            writeFile(restored(u"previous/0"_s), "user's one");
            writeFile(paths.getProfilePath(2), "restored two");
            writeFile(paths.databasePath(), "restored database");
            // SQLite finds a hot journal by this name and would play it back into whatever
            // database lies beside it, so it must not outlive the database it belongs to.
            writeFile(paths.databasePath() + u"-journal"_s, "hot journal of the restored database");
            writeFile(restored(u"previous/database.sqlite"_s), "user's database");
            // Built in memory only: each test saves it, and can set committed first.
            RestoreJournal journal;
            // The last field is true where an earlier file was kept. For profile 2 it is false,
            // and previous/1 is never created.
            journal.entries = {
                { restored(u"profiles/1.yaml"_s), paths.getProfilePath(1), restored(u"previous/0"_s), true },
                { restored(u"profiles/2.yaml"_s), paths.getProfilePath(2), restored(u"previous/1"_s), false },
            };
            journal.databaseSnapshot = restored(u"previous/database.sqlite"_s);
            journal.settings = Json { { "overrideDns", true } };
            return journal;
        }

        // Declaration order matters: paths is built from root and preferences from paths.
        // Destruction runs backwards, so the directory goes last.
        QTemporaryDir root;
        AppPath paths;
        Preferences preferences;
    };

    TEST_F(RestoreJournalTest, ACutRestoreIsRolledBackAndTwiceIsLikeOnce)
    {
        ASSERT_TRUE(placedJournal().save(RestoreJournal::path(paths)).has_value());
        RestoreRecovery::recover(paths, preferences);
        EXPECT_EQ(readFile(paths.getProfilePath(1)), "user's one");
        // The restore added this profile, so undoing it means deleting the file rather than
        // putting one back.
        EXPECT_FALSE(QFileInfo::exists(paths.getProfilePath(2)));
        EXPECT_EQ(readFile(paths.databasePath()), "user's database");
        EXPECT_FALSE(QFileInfo::exists(paths.databasePath() + u"-journal"_s));
        EXPECT_FALSE(preferences.getConfigMap().has_value()) << "the settings were never written";
        EXPECT_FALSE(QFileInfo::exists(paths.restoreDirPath()));

        // A start that put everything back but could not remove the folder.
        RestoreJournal journal = placedJournal();
        writeFile(paths.getProfilePath(1), "user's one");
        // This matches neither the restored text nor the saved one, so the check below can tell an
        // untouched database from one that was rolled back again.
        writeFile(paths.databasePath(), "written since");
        QFile::remove(paths.getProfilePath(2));
        QFile::remove(restored(u"previous/0"_s));
        QFile::remove(restored(u"previous/database.sqlite"_s));
        QFile::remove(paths.databasePath() + u"-journal"_s);
        ASSERT_TRUE(journal.save(RestoreJournal::path(paths)).has_value());
        RestoreRecovery::recover(paths, preferences);
        EXPECT_EQ(readFile(paths.getProfilePath(1)), "user's one");
        EXPECT_EQ(readFile(paths.databasePath()), "written since");
        EXPECT_FALSE(QFileInfo::exists(paths.restoreDirPath()));
    }

    TEST_F(RestoreJournalTest, ACommittedRestoreGetsItsSettingsAndKeepsEverythingElse)
    {
        RestoreJournal journal = placedJournal();
        // The files are the same as in the rollback test; this flag alone turns the outcome round.
        journal.committed = true;
        ASSERT_TRUE(journal.save(RestoreJournal::path(paths)).has_value());
        RestoreRecovery::recover(paths, preferences);
        EXPECT_EQ(preferences.getConfigMap(), Json({ { "overrideDns", true } }));
        // A fresh object on the same path shows that the settings reached the file and not just
        // the memory of the first object.
        EXPECT_EQ(Preferences(paths.sharedPreferencesPath()).getConfigMap(), Json({ { "overrideDns", true } }));
        EXPECT_EQ(readFile(paths.getProfilePath(1)), "restored one");
        EXPECT_EQ(readFile(paths.getProfilePath(2)), "restored two");
        EXPECT_EQ(readFile(paths.databasePath()), "restored database");
        EXPECT_FALSE(QFileInfo::exists(paths.restoreDirPath()));
    }

    TEST_F(RestoreJournalTest, WhatCannotBeSettledWaitsForTheNextStart)
    {
        // The settings cannot be written: the folder stays and so does the journal.
        RestoreJournal journal = placedJournal();
        journal.committed = true;
        ASSERT_TRUE(journal.save(RestoreJournal::path(paths)).has_value());
        // A separate object on the same path, so the fixture's preferences are still usable for
        // the second half.
        Preferences unavailable(paths.sharedPreferencesPath(), Preferences::Options { .failOpen = true });
        RestoreRecovery::recover(paths, unavailable);
        EXPECT_TRUE(QFileInfo::exists(RestoreJournal::path(paths)));

        // Only staging, no journal: the restore had not begun to change anything.
        ASSERT_TRUE(QDir(paths.restoreDirPath()).removeRecursively());
        writeFile(restored(u"database.sqlite"_s), "staged");
        RestoreRecovery::recover(paths, preferences);
        EXPECT_FALSE(QFileInfo::exists(paths.restoreDirPath()));
    }
}
