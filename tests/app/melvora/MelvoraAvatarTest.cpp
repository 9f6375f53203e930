/*
 * Checks how a stored avatar id is loaded, migrated from its old form, refused or replaced. Tests
 * write a raw value to a preferences file in a temporary directory, let a new notifier load it,
 * and compare the id in memory with the one left in the file.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "RunTask.h"
#include "melvora/MelvoraAvatar.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

namespace
{
    class MelvoraAvatarTest : public testing::Test
    {
    protected:
        // The order of these members matters: each is built from the one before it, and they are
        // destroyed in reverse.
        QTemporaryDir dir;
        Preferences preferences { dir.filePath(u"prefs.json"_s) };
        MelvoraAvatarNotifier avatar { preferences };
        const QString key = QString::fromLatin1(MelvoraAvatarNotifier::preferenceKey);

        void store(const QString &value) { runTask(preferences.setString(key, value)); }
    };

    TEST_F(MelvoraAvatarTest, legacyIdsAreMigratedAndWrittenBack)
    {
        const std::pair<const char *, const char *> cases[]
            = { { "a1", "anime_01" }, { "a3", "anime_03" }, { "a8", "anime_08" } };
        for (const auto &[legacy, current] : cases) {
            store(QString::fromLatin1(legacy));
            // A new notifier for each case keeps the id of the previous one from hiding a failed
            // load.
            MelvoraAvatarNotifier fresh(preferences);
            runTask(fresh.load());
            EXPECT_EQ(fresh.id(), QString::fromLatin1(current)) << legacy;
            EXPECT_EQ(preferences.getString(key), QString::fromLatin1(current)) << legacy;
        }
    }

    TEST_F(MelvoraAvatarTest, unknownStoredIdsKeepTheDefaultAndTheStoredValue)
    {
        // These are a number past twelve, an empty id, an old-style id that has no successor, and
        // an id without its leading zero. The stored text must not be overwritten with the
        // default.
        for (const QString &stored : { u"anime_13"_s, QString(), u"a9"_s, u"anime_1"_s }) {
            store(stored);
            MelvoraAvatarNotifier fresh(preferences);
            runTask(fresh.load());
            EXPECT_EQ(fresh.id(), u"anime_01"_s) << stored.toStdString();
            EXPECT_EQ(preferences.getString(key), stored);
        }
    }

    TEST_F(MelvoraAvatarTest, selectTakesOnlyTheTwelve)
    {
        QSignalSpy changed(&avatar, &MelvoraAvatarNotifier::idChanged);
        // Old ids are migrated on load only; select() refuses them, emits no signal and stores
        // nothing.
        runTask(avatar.select(u"a1"_s));
        runTask(avatar.select(u"anime_13"_s));
        EXPECT_EQ(changed.size(), 0);
        EXPECT_FALSE(preferences.getString(key));
        runTask(avatar.select(u"anime_12"_s));
        EXPECT_EQ(avatar.id(), u"anime_12"_s);
        EXPECT_EQ(preferences.getString(key), u"anime_12"_s);
        EXPECT_EQ(MelvoraAvatarNotifier::assetPath(u"anime_12"_s), u"assets/images/avatar/anime_12.webp"_s);
        EXPECT_EQ(MelvoraAvatarNotifier::ids().size(), 12);
    }

    TEST_F(MelvoraAvatarTest, aChoiceMadeWhileLoadingWins)
    {
        store(u"a2"_s);
        // The load writes the migrated id first; the user chooses meanwhile.
        auto loading = avatar.load();
        // Left alone, the load would end on the successor of a2. It is finished only after the
        // choice, so a late result that overwrote the choice would show here.
        runTask(avatar.select(u"anime_07"_s));
        runTask(std::move(loading));
        EXPECT_EQ(avatar.id(), u"anime_07"_s);
    }
}
