/*
 * Exercises clearing, backing up and restoring the client's data, and the deferred view updates of
 * ThemeAction. The store tests work on real files, a real database and real zip archives below a
 * temporary root, and the fixture's paths, preferences, database and harness are shared by the
 * actions it hands out. A restore test usually stores data, makes a backup, moves the archive to
 * where restore() looks for it, changes the live data and restores, then compares files, records
 * and settings. Because the live data differs from the backup by then, both a missing write and an
 * unwanted one show up.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include "ActionHarness.h"
#include "CaseNames.h"
#include "FreshIds.h"
#include "RunTask.h"
#include "Wait.h"
#include "actions/StoreActions.h"
#include "actions/ThemeAction.h"
#include "common/FileExt.h"
#include "common/Snowflake.h"
#include "database/Database.h"
#include "database/ProfilesDao.h"
#include "models/Config.h"
#include "models/Script.h"
#include "platform/AppPath.h"
#include "profile/RestoreJournal.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "settings/Preferences.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Creates the missing parent folders and overwrites an existing file. A failed open ends only
    // this helper, not the calling test.
    void writeStoreTestFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    class StoreActionsTest : public ::testing::Test
    {
    protected:
        // The initialisers build on one another: the paths need the root, the database needs the
        // paths and the harness takes the raw database pointer. The members must therefore stay
        // declared in this order.
        StoreActionsTest()
            : paths(AppPath::Locations { root.filePath(u"home"_s), root.filePath(u"downloads"_s),
                root.filePath(u"tmp"_s), root.filePath(u"bin"_s) })
            , preferences(root.filePath(u"home/shared_preferences.json"_s))
            , database(std::make_unique<Database>(paths.databasePath()))
            , h(database.get())
            , ids(Clock::system())
        {
            QDir().mkpath(root.filePath(u"tmp"_s));
            QDir().mkpath(paths.profilesPath());
        }

        // Each action only borrows the fixture's state, so it must not outlive the test. The
        // counters and the path list record which hooks it called.
        StoreAction storeAction()
        {
            return StoreAction({
                .global = h.global,
                .preferences = preferences,
                .database = *database,
                .debouncer = h.debouncer,
                .paths = paths,
                // The core deletes what it is asked to, links as links.
                .coreDeleteFile = [this](QString path) -> QCoro::Task<QString> {
                    // Kept so that a test can check where the deleted paths lie.
                    coreDeletes << path;
                    (void)FileExt::safeDelete(path, true);
                    co_return QString();
                },
                .exit = [this] { ++exits; },
                .saveNow = {},
                .dropPendingSaves = [this] { ++drops; },
            });
        }

        BackupAction backupAction()
        {
            return BackupAction({
                .global = h.global,
                .preferences = preferences,
                .database = *database,
                .paths = paths,
                .ids = ids,
                .clock = h.clock,
            });
        }

        // Sorted, so the order in which the database returns rows does not matter. A failed query
        // gives an empty list, which no expectation in these tests accepts.
        QStringList storedLabels()
        {
            const auto rows = awaitTask(database->profilesDao().query().get());
            QStringList labels;
            if (rows && *rows)
                for (const Profile &profile : **rows)
                    labels << profile.label;
            labels.sort();
            return labels;
        }

        // Declared first, so the folder is removed only after the database and the preferences
        // inside it are destroyed.
        QTemporaryDir root;
        AppPath paths;
        Preferences preferences;
        std::unique_ptr<Database> database;
        ActionHarness h;
        Snowflake ids;
        QStringList coreDeletes;
        int exits = 0;
        // How often the action asked for pending saves to be dropped.
        int drops = 0;
    };

    // A missing file yields a marker instead of empty bytes, so it cannot pass for a file that
    // exists but is empty.
    QByteArray readStoreTestFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    /// Flips one byte of the stored data of the archive's entry `name`, found
    /// through the central directory, `permille` thousandths of the way in.
    bool flipByteInEntry(const QString &archivePath, const QString &name, int permille)
    {
        QFile file(archivePath);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        QByteArray bytes = file.readAll();
        const auto u16 = [&bytes](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
        const auto u32 = [&bytes](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
        // The end record sits at the tail of a zip file, so the search runs backwards. The length
        // is given explicitly because the signature contains control bytes.
        const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
        if (end < 0)
            return false;
        // The end record holds the offset of the central directory at byte 16 and the number of
        // its entries at byte 10.
        qsizetype at = u32(end + 16);
        for (int entry = 0; entry < u16(end + 10); ++entry) {
            const quint32 packed = u32(at + 20);
            const quint16 nameLength = u16(at + 28);
            // The name follows the 46 fixed bytes of a central directory entry.
            const QString entryName = QString::fromUtf8(bytes.mid(at + 46, nameLength));
            if (entryName == name) {
                // The central entry only points to the local header; the stored data comes after
                // that one.
                const qsizetype local = u32(at + 42);
                // The local header has 30 fixed bytes, then a name and an extra field with lengths
                // of their own, which may differ from the central ones. For database.sqlite at
                // offset 0 without an extra field the data starts at 30 + 15 = 45.
                const qsizetype data = local + 30 + u16(local + 26) + u16(local + 28);
                // With 2000 stored bytes and a permille of 500 this is byte 1000 of the data. The
                // value must stay below 1000, or the flip lands behind the entry.
                const qsizetype flipped = data + qsizetype(packed) * permille / 1000;
                // XOR with a value other than zero is certain to change the byte.
                bytes[flipped] = static_cast<char>(bytes[flipped] ^ 0x5a);
                // Reading left the position at the end, hence the seek. The length is unchanged,
                // so the archive is overwritten in place and its offsets stay valid.
                return file.seek(0) && file.write(bytes) == bytes.size();
            }
            // The next entry starts after the fixed part, the name, the extra field and the
            // comment, the last two of which have their lengths at 30 and 32.
            at += 46 + nameLength + u16(at + 30) + u16(at + 32);
        }
        // No entry has that name; callers assert on the result, so a damage test cannot run on an
        // intact archive.
        return false;
    }

    /// The entries of a zip archive, sorted.
    QStringList storeTestArchiveEntries(const QString &path)
    {
        QuaZip zip(path);
        // An archive that cannot be opened gives a marker entry, which tells it apart from an
        // empty one when a comparison fails.
        if (!zip.open(QuaZip::mdUnzip))
            return { u"<unreadable>"_s };
        QStringList names = zip.getFileNameList();
        zip.close();
        names.sort();
        return names;
    }
}

TEST_F(StoreActionsTest, HandleClearWipesEverythingAndExitsButNeverFollowsLinks)
{
    ASSERT_TRUE(awaitTask(preferences.saveConfig(Json::parse(R"({"overrideDns": true})"))));
    // Makes sure there is something to lose, so that the same query coming back empty later proves
    // the wipe.
    ASSERT_TRUE(preferences.getConfigMap().has_value());
    const Profile profile = Profile::normal(ProfileId(freshId()), u"Work"_s);
    ASSERT_TRUE(awaitTask(database->restore({ profile }, {}, {}, {}, {}, true)));
    writeStoreTestFile(paths.getProfilePath(profile.id.value()), "proxies: []\n");
    writeStoreTestFile(paths.profilesPath() + u"/providers/1/p.yaml"_s, "x");
    // Lies outside the client's folders and is reachable from them only through the link made
    // below. A wipe that descended into the link would delete keep.txt.
    QTemporaryDir outside;
    writeStoreTestFile(outside.filePath(u"keep.txt"_s), "keep");
    ASSERT_TRUE(QFile::link(outside.path(), paths.profilesPath() + u"/providers/link"_s));

    StoreAction action = storeAction();
    // A settings change just before the wipe must not be written back after it.
    action.savePreferencesDebounce();
    const auto cleared = awaitTask(action.handleClear());
    ASSERT_TRUE(cleared.has_value());
    ASSERT_TRUE(cleared->has_value()) << cleared->error().toStdString();

    EXPECT_FALSE(preferences.getConfigMap().has_value());
    EXPECT_FALSE(preferences.containsKey(u"config"_s));
    EXPECT_FALSE(QFileInfo::exists(paths.databasePath()));
    // The System filter also lists entries such as sockets and dangling links on Unix, so a link
    // left behind would be noticed even if its target were gone.
    EXPECT_TRUE(QDir(paths.profilesPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(u"keep.txt"_s)));
    // The home path is resolved first because the temporary folder may itself be reached through a
    // link, and the prefix would then not match the resolved paths.
    for (const QString &path : coreDeletes)
        EXPECT_TRUE(path.startsWith(QFileInfo(paths.homeDirPath()).canonicalFilePath())) << path.toStdString();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(drops, 1);
    EXPECT_TRUE(h.logs.contains(u"clear preferences"_s));

    // A save requested after the wipe must have no effect either. Moving the fake clock gives the
    // debounced save time to fall due, and the flush would bring anything it wrote to disk.
    action.savePreferencesDebounce();
    h.clock.advance(2s);
    ASSERT_TRUE(preferences.flush());
    // The next start reads the file afresh and finds no settings: a first run.
    const Preferences nextStart(root.filePath(u"home/shared_preferences.json"_s));
    EXPECT_FALSE(nextStart.containsKey(u"config"_s));
    EXPECT_FALSE(nextStart.getConfigMap().has_value());
}

TEST_F(StoreActionsTest, BackupHoldsTheFixedEntriesAndExactlyTheStoredFiles)
{
    BackupAction action = backupAction();
    // Gives the preferences a version before the backup is made.
    ASSERT_TRUE(awaitTask(preferences.setVersion()));
    // An empty client still gets the database copy and the settings.
    const auto empty = awaitTask(action.backup(), 60s);
    ASSERT_TRUE(empty.has_value());
    ASSERT_TRUE(empty->has_value()) << empty->error().toStdString();
    // Written in sorted order already, as the helper returns the names sorted.
    EXPECT_EQ(storeTestArchiveEntries(**empty), QStringList({ u"config.json"_s, u"database.sqlite"_s }));

    const Profile profile = Profile::normal(ProfileId(freshId()), u"Stored"_s);
    const Script script = Script::create(ScriptId(freshId()), u"Stored script"_s, h.clock);
    ASSERT_TRUE(awaitTask(database->restore({ profile }, { script }, {}, {}, {}, true)));
    writeStoreTestFile(paths.getProfilePath(profile.id.value()), "proxies: []\n");
    writeStoreTestFile(paths.getScriptPath(script.id.value()), "function main(c) { return c; }");
    // Files no record names stay out: an orphan profile and a provider file.
    writeStoreTestFile(paths.getProfilePath(freshId()), "proxies: []\n");
    writeStoreTestFile(paths.getProvidersDirPath(profile.id.value()) + u"/rules.yaml"_s, "payload: []\n");

    const auto archive = awaitTask(action.backup(), 60s);
    ASSERT_TRUE(archive.has_value());
    ASSERT_TRUE(archive->has_value()) << archive->error().toStdString();
    // An entry is named by its folder and file name, without the path above them. Building it from
    // the paths keeps the test in step with the real layout.
    const QString profileEntry
        = QDir(paths.profilesPath()).dirName() + u'/' + QFileInfo(paths.getProfilePath(profile.id.value())).fileName();
    const QString scriptEntry
        = QDir(paths.scriptsDirPath()).dirName() + u'/' + QFileInfo(paths.getScriptPath(script.id.value())).fileName();
    QStringList expected { u"config.json"_s, u"database.sqlite"_s, profileEntry, scriptEntry };
    // Both lists are sorted and compared whole, so an extra entry fails the test just as a missing
    // one does.
    expected.sort();
    EXPECT_EQ(storeTestArchiveEntries(**archive), expected);
}

TEST_F(StoreActionsTest, RestoreOverrideReplacesCompatibleMergesAndOneRunsAtATime)
{
    const Profile backedUp = Profile::normal(ProfileId(freshId()), u"Backed up"_s);
    ASSERT_TRUE(awaitTask(database->restore({ backedUp }, {}, {}, {}, {}, true)));
    writeStoreTestFile(paths.getProfilePath(backedUp.id.value()), "proxies: []\n");
    ASSERT_TRUE(awaitTask(preferences.setVersion()));
    BackupAction action = backupAction();
    const auto archive = awaitTask(action.backup(), 60s);
    ASSERT_TRUE(archive.has_value());
    ASSERT_TRUE(archive->has_value()) << archive->error().toStdString();
    // restore() takes no path and reads the archive from this fixed place, so the backup has to be
    // put there.
    ASSERT_TRUE(QFile::copy(**archive, paths.backupFilePath()));

    // A later profile, then restores under both strategies.
    const Profile later = Profile::normal(ProfileId(freshId()), u"Later"_s);
    // The last argument false adds to the records already stored; true, as used above, replaces
    // them. The assertion on the labels confirms that both are present.
    ASSERT_TRUE(awaitTask(database->restore({ later }, {}, {}, {}, {}, false)));
    ASSERT_EQ(storedLabels(), QStringList({ u"Backed up"_s, u"Later"_s }));

    // Leftovers of an earlier failed restore are cleaned first.
    writeStoreTestFile(paths.restoreDirPath() + u"/stale.txt"_s, "stale");
    // Started but not awaited, so that it is still running when the second restore is requested.
    TaskProbe<tl::expected<int, QString>> first(action.restore(RestoreOption::onlyProfiles));
    const auto second = awaitTask(action.restore(RestoreOption::onlyProfiles));
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value()) << "a second restore waits for none";
    // The first restore has to finish unharmed by the refused one before its result is read.
    ASSERT_TRUE(first.wait(60s));
    ASSERT_TRUE(first.result().has_value()) << first.result().error().toStdString();
    // The whole working folder is gone, and stale.txt with it.
    EXPECT_FALSE(QFileInfo::exists(paths.restoreDirPath()));
    EXPECT_EQ(storedLabels(), QStringList({ u"Backed up"_s, u"Later"_s })) << "compatible merges";

    // The strategy was left at its default for the merge above; from here on the restore has to
    // replace the records.
    h.container->notifier(appSettingProvider).update([](AppSettingProps props) {
        props.restoreStrategy = RestoreStrategy::override;
        return props;
    });
    // Uses the same archive again, so the first restore must have left it in place.
    const auto replaced = awaitTask(action.restore(RestoreOption::onlyProfiles), 60s);
    ASSERT_TRUE(replaced.has_value());
    ASSERT_TRUE(replaced->has_value()) << replaced->error().toStdString();
    EXPECT_EQ(storedLabels(), QStringList({ u"Backed up"_s })) << "override replaces";
    EXPECT_EQ(h.container->read(appSettingProvider).restoreStrategy, RestoreStrategy::override)
        << "only profiles leaves the settings";
}

namespace
{
    /// A data folder whose state differs from the one in its backup, so a
    /// restore that wrote anything shows.
    class RestoreOutcomeTest : public StoreActionsTest
    {
    protected:
        // Runs in two phases: store a state and back it up, then change the live state so that it
        // differs in files, records and settings. Callers wrap it in ASSERT_NO_FATAL_FAILURE,
        // because a failed ASSERT in here returns only from this helper.
        void backUpThenMoveOn(const QByteArray &backedUpContent)
        {
            ASSERT_TRUE(awaitTask(preferences.setVersion()));
            ASSERT_TRUE(awaitTask(database->restore({ first, second }, { script }, {}, {}, {}, true)));
            // The first profile takes the content given by the test, as it is the entry that the
            // damage cases aim at.
            writeStoreTestFile(paths.getProfilePath(first.id.value()), backedUpContent);
            writeStoreTestFile(paths.getProfilePath(second.id.value()), "backed up second\n");
            writeStoreTestFile(paths.getScriptPath(script.id.value()), "backed up script");
            BackupAction action = backupAction();
            const auto archive = awaitTask(action.backup(), 60s);
            ASSERT_TRUE(archive.has_value());
            ASSERT_TRUE(archive->has_value()) << archive->error().toStdString();
            ASSERT_TRUE(QFile::rename(**archive, paths.backupFilePath()));

            // Since then: the first profile and the script were edited, the
            // second profile's file is gone, a profile was added and the
            // restore strategy changed.
            writeStoreTestFile(paths.getProfilePath(first.id.value()), "the user's good copy\n");
            writeStoreTestFile(paths.getScriptPath(script.id.value()), "the user's script");
            ASSERT_TRUE(QFile::remove(paths.getProfilePath(second.id.value())));
            ASSERT_TRUE(awaitTask(database->restore({ first, second, later }, { script }, {}, {}, {}, true)));
            h.container->notifier(appSettingProvider).update([](AppSettingProps props) {
                props.restoreStrategy = RestoreStrategy::override;
                return props;
            });
            // Set after the backup was made, so the archive cannot contain this name. Finding it
            // later means that it came from the live settings.
            h.container->notifier(excludeSSIDsProvider).setValue(SharedTextList({ u"Home"_s }));
        }

        // The counterpart of the changes in backUpThenMoveOn. Each value checked here differs from
        // the backed up one, so a partly applied restore fails at least one line.
        void expectDataAsItWas()
        {
            EXPECT_EQ(readStoreTestFile(paths.getProfilePath(first.id.value())), "the user's good copy\n");
            EXPECT_EQ(readStoreTestFile(paths.getScriptPath(script.id.value())), "the user's script");
            // The backup does hold this file, so its return would mean that the restore had placed
            // it.
            EXPECT_FALSE(QFileInfo::exists(paths.getProfilePath(second.id.value())));
            EXPECT_EQ(storedLabels(), QStringList({ u"First"_s, u"Later"_s, u"Second"_s }));
            EXPECT_EQ(h.container->read(appSettingProvider).restoreStrategy, RestoreStrategy::override);
            // Nothing of the failed restore waits in the data folder.
            EXPECT_FALSE(QFileInfo::exists(paths.restoreDirPath()));
        }

        /// The settings as the next start reads them from disk.
        std::optional<Json> storedSettings() const
        {
            const Preferences nextStart(root.filePath(u"home/shared_preferences.json"_s));
            return nextStart.getConfigMap();
        }

        // Fresh ids for each test. Only the first two profiles and the script get into the backup;
        // the third is added afterwards.
        const Profile first = Profile::normal(ProfileId(freshId()), u"First"_s);
        const Profile second = Profile::normal(ProfileId(freshId()), u"Second"_s);
        const Profile later = Profile::normal(ProfileId(freshId()), u"Later"_s);
        const Script script = Script::create(ScriptId(freshId()), u"Script"_s, h.clock);
    };

    struct DamageCase
    {
        const char *name;
        /// Subscription-like text compresses, so damage breaks or bends
        /// the inflate stream; random bytes are stored as they are and only
        /// the checksum tells.
        bool randomContent;
        /// Where in the profile entry's stored data a byte is flipped, in
        /// thousandths; none for an intact profile.
        std::optional<int> profileFlipAt;
        // Flips a byte halfway through the stored data of database.sqlite.
        bool damageDatabase;
        /// Where the archive file is cut off, in thousandths of its size.
        std::optional<int> truncateAt {};
    };

    class DamagedRestoreTest : public RestoreOutcomeTest, public ::testing::WithParamInterface<DamageCase>
    {
    };
}

TEST_P(DamagedRestoreTest, ADamagedEntryFailsTheRestoreAndWritesNothing)
{
    const DamageCase &damage = GetParam();
    QByteArray content;
    if (damage.randomContent) {
        // The fixed seed gives the same bytes in each run, so a failure can be repeated.
        QRandomGenerator random(41);
        content.resize(300'000);
        // Fills whole 32-bit words: 300,000 bytes make 75,000 of them with no remainder, so no
        // byte is left unset.
        random.fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
    } else {
        // The running number and its hash make each line different, while the repeated words
        // around them still compress. The loop overshoots by part of a line and the cut afterwards
        // brings the text to the same length as the random content.
        for (int line = 0; content.size() < 300'000; ++line)
            content += "  - {name: node-" + QByteArray::number(line) + ", type: ss, server: 10.0.0.1, password: "
                + QCryptographicHash::hash(QByteArray::number(line), QCryptographicHash::Sha1).toHex() + "}\n";
        content.truncate(300'000);
    }
    ASSERT_NO_FATAL_FAILURE(backUpThenMoveOn(content));
    const QString profileEntry = u"profiles/"_s + QFileInfo(paths.getProfilePath(first.id.value())).fileName();
    // An archive that could not be damaged stops the test here, as an intact one would make the
    // restore succeed for the wrong reason.
    if (damage.profileFlipAt) {
        ASSERT_TRUE(flipByteInEntry(paths.backupFilePath(), profileEntry, *damage.profileFlipAt));
    }
    if (damage.damageDatabase) {
        ASSERT_TRUE(flipByteInEntry(paths.backupFilePath(), u"database.sqlite"_s, 500));
    }
    if (damage.truncateAt) {
        QFile archive(paths.backupFilePath());
        // 600 keeps the first 60 percent. A zip file has its central directory at the end, so the
        // list of entries is lost along with some of the data.
        ASSERT_TRUE(archive.resize(archive.size() * *damage.truncateAt / 1000));
    }

    BackupAction action = backupAction();
    const auto restored = awaitTask(action.restore(RestoreOption::all), 60s);
    ASSERT_TRUE(restored.has_value());
    // Success must not be reported even though other entries of the archive are still readable.
    ASSERT_FALSE(restored->has_value()) << "a damaged archive is no success";
    if (damage.profileFlipAt) {
        // The message has to name the damaged entry. In the case that damages both, this and the
        // next check apply to the same message, so the restore may not stop looking at the first
        // bad entry.
        EXPECT_TRUE(restored->error().contains(profileEntry)) << restored->error().toStdString();
    }
    if (damage.damageDatabase) {
        EXPECT_TRUE(restored->error().contains(u"database.sqlite"_s)) << restored->error().toStdString();
    }
    expectDataAsItWas();
}

// The first two cases flip the same text at 4.8 and at 50 percent of the stored data. The
// truncated archive has no single entry to blame, so only the failure and the untouched data are
// checked.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedRestoreTest,
    ::testing::Values(DamageCase { "TextProfileStreamBreaks", false, 48, false },
        DamageCase { "TextProfileInflatesToOtherBytes", false, 500, false },
        DamageCase { "RandomProfileFailsItsChecksum", true, 500, false }, DamageCase { "Database", false, {}, true },
        DamageCase { "ProfileAndDatabase", true, 500, true }, DamageCase { "TruncatedArchive", false, {}, false, 600 }),
    CaseName());

namespace
{
    struct FailingStepCase
    {
        const char *name;
        /// The database refuses the records; otherwise a folder stands in
        /// the way of the script file, which is placed after the profiles.
        bool databaseRefuses;
    };

    class FailedRestoreTest : public RestoreOutcomeTest, public ::testing::WithParamInterface<FailingStepCase>
    {
    };
}

TEST_P(FailedRestoreTest, AFailedStepLeavesTheDataAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(backUpThenMoveOn("backed up first\n"));
    const QString scriptPath = paths.getScriptPath(script.id.value());
    if (GetParam().databaseRefuses) {
        const auto created = awaitTask(database->transaction<bool>({}, [](SqlSession &session) {
            // The trigger aborts inserts into profiles, so the failure comes from the database
            // itself while the archive is intact.
            session.exec(
                u"CREATE TRIGGER refuse BEFORE INSERT ON profiles BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s, {});
            return true;
        }));
        ASSERT_TRUE(created.has_value() && created->has_value());
    } else {
        // Writing a file below the script's path turns that path into a folder, and a file cannot
        // be put in its place. Profile files placed before that point then have to be put back.
        ASSERT_TRUE(QFile::remove(scriptPath));
        writeStoreTestFile(scriptPath + u"/in-the-way"_s, "x");
    }

    BackupAction action = backupAction();
    const auto restored = awaitTask(action.restore(RestoreOption::all), 60s);
    ASSERT_TRUE(restored.has_value());
    ASSERT_FALSE(restored->has_value()) << "the restore cannot have succeeded";
    // Checked line by line instead of with expectDataAsItWas, because in the second case the
    // script's path is a folder and holds no text to read.
    EXPECT_EQ(readStoreTestFile(paths.getProfilePath(first.id.value())), "the user's good copy\n");
    // The restore may have placed this file before the step that failed; it did not exist before,
    // so undoing means removing it.
    EXPECT_FALSE(QFileInfo::exists(paths.getProfilePath(second.id.value())));
    const QString scriptLeft = GetParam().databaseRefuses ? scriptPath : scriptPath + u"/in-the-way"_s;
    // The obstacle counts as the user's data as well: a restore may not delete the folder to make
    // room.
    EXPECT_EQ(readStoreTestFile(scriptLeft), GetParam().databaseRefuses ? "the user's script" : "x");
    EXPECT_EQ(storedLabels(), QStringList({ u"First"_s, u"Later"_s, u"Second"_s }));
    EXPECT_EQ(h.container->read(appSettingProvider).restoreStrategy, RestoreStrategy::override);
    EXPECT_FALSE(QFileInfo::exists(paths.restoreDirPath()));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedRestoreTest,
    ::testing::Values(
        FailingStepCase { "DatabaseRefusesTheRecords", true }, FailingStepCase { "ALaterFileCannotBePlaced", false }),
    CaseName());

TEST_F(RestoreOutcomeTest, ASuccessfulRestoreReplacesFilesRecordsAndSettings)
{
    ASSERT_NO_FATAL_FAILURE(backUpThenMoveOn("backed up first\n"));
    BackupAction action = backupAction();
    const auto restored = awaitTask(action.restore(RestoreOption::all), 60s);
    ASSERT_TRUE(restored.has_value());
    ASSERT_TRUE(restored->has_value()) << restored->error().toStdString();
    // Covers both kinds of placement: this file existed and is replaced, while the second
    // profile's file was gone and is created again.
    EXPECT_EQ(readStoreTestFile(paths.getProfilePath(first.id.value())), "backed up first\n");
    EXPECT_EQ(readStoreTestFile(paths.getProfilePath(second.id.value())), "backed up second\n");
    EXPECT_EQ(readStoreTestFile(paths.getScriptPath(script.id.value())), "backed up script");
    // Profiles hold proxy passwords: only their owner reads them.
    const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Checked on the second profile because its file did not exist, so its permissions cannot be
    // inherited from an older file.
    EXPECT_FALSE(QFileInfo(paths.getProfilePath(second.id.value())).permissions() & others);
    // The later profile is gone because the live strategy was override when the restore began. The
    // backup itself carries the compatible strategy, which the next check finds in effect
    // afterwards.
    EXPECT_EQ(storedLabels(), QStringList({ u"First"_s, u"Second"_s }));
    EXPECT_EQ(h.container->read(appSettingProvider).restoreStrategy, RestoreStrategy::compatible);
    EXPECT_FALSE(QFileInfo::exists(paths.restoreDirPath()));
    // No entry of a regular backup is skipped, so the user gets no notice.
    EXPECT_EQ(h.ui.notices, QStringList {});
    // On disk before the restore says it succeeded, Wi-Fi names excepted.
    const std::optional<Json> stored = storedSettings();
    ASSERT_TRUE(stored.has_value());
    const auto config = Config::fromJson(*stored);
    ASSERT_TRUE(config.has_value()) << config.error().toStdString();
    EXPECT_EQ(config->appSettingProps.restoreStrategy, RestoreStrategy::compatible);
    // The name was added after the backup, so the restore must have kept the live list when it
    // wrote the restored settings.
    EXPECT_EQ(config->excludeSSIDs, SharedTextList({ u"Home"_s }));
}

TEST_F(RestoreOutcomeTest, ARestoreNotSettledAtStartBlocksTheNextOneAndLosesNothing)
{
    ASSERT_NO_FATAL_FAILURE(backUpThenMoveOn("backed up first\n"));
    // The only copy of a file an interrupted restore replaced.
    writeStoreTestFile(paths.restoreDirPath() + u"/previous/0"_s, "the only copy");
    // Builds by hand the journal of an unfinished restore. Its entry refers to the first profile's
    // file and to the kept copy written above.
    RestoreJournal journal;
    journal.entries.append({ paths.restoreDirPath() + u"/profiles/x.yaml"_s, paths.getProfilePath(first.id.value()),
        paths.restoreDirPath() + u"/previous/0"_s, true });
    // Saved where the restore looks for it; without a journal the folder would count as mere
    // leftovers, like stale.txt in the earlier test, and be cleaned.
    ASSERT_TRUE(journal.save(RestoreJournal::path(paths)).has_value());

    BackupAction action = backupAction();
    const auto restored = awaitTask(action.restore(RestoreOption::all), 60s);
    ASSERT_TRUE(restored.has_value());
    // Refusing is the only way to keep the copy, since a new restore begins by clearing the same
    // working folder.
    ASSERT_FALSE(restored->has_value());
    EXPECT_EQ(readStoreTestFile(paths.restoreDirPath() + u"/previous/0"_s), "the only copy");
    EXPECT_EQ(readStoreTestFile(paths.getProfilePath(first.id.value())), "the user's good copy\n");
    EXPECT_EQ(storedLabels(), QStringList({ u"First"_s, u"Later"_s, u"Second"_s }));
}

namespace
{
    struct SkippedCase
    {
        const char *name;
        // Entry names that a restore must leave out; each is expected in a warning.
        QStringList refusedEntries;
        // The exact text shown to the user, or empty if no notice may appear.
        QString notice;
    };

    class SkippedEntriesTest : public StoreActionsTest, public ::testing::WithParamInterface<SkippedCase>
    {
    };
}

TEST_P(SkippedEntriesTest, TheUserIsToldHowManyItemsWereSkippedAndTheLogListsThem)
{
    const SkippedCase &skipped = GetParam();
    {
        // The archive is written by hand because a backup would not contain such names. The
        // enclosing block ends before the restore starts, so the zip is closed and complete by
        // then.
        QuaZip zip(paths.backupFilePath());
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        QStringList names { u"config.json"_s };
        names += skipped.refusedEntries;
        for (const QString &name : names) {
            QuaZipFile entry(&zip);
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
            // The settings hold just a version, which is enough for a valid archive; the refused
            // entries need only some content.
            entry.write(name == u"config.json"_s ? QByteArray(R"({"version": 6})") : QByteArray("x"));
            entry.close();
        }
        zip.close();
    }
    BackupAction action = backupAction();
    const auto restored = awaitTask(action.restore(RestoreOption::all), 60s);
    ASSERT_TRUE(restored.has_value());
    // Refused entries are left out, but they do not make the restore fail.
    ASSERT_TRUE(restored->has_value()) << restored->error().toStdString();
    const QStringList expectedNotices = skipped.notice.isEmpty() ? QStringList {} : QStringList { skipped.notice };
    // Compares the whole list, so a second notice or one per entry would fail too.
    EXPECT_EQ(h.ui.notices, expectedNotices);
    for (const QString &name : skipped.refusedEntries)
        EXPECT_TRUE(std::any_of(
            h.warnings.cbegin(), h.warnings.cend(), [&name](const QString &line) { return line.contains(name); }))
            << name.toStdString() << " is not in the log";
}

// One name climbs out of the folder with dots and the other is an absolute path. The counts of one
// and two also cover the singular and plural wording.
INSTANTIATE_TEST_SUITE_P(Cases, SkippedEntriesTest,
    ::testing::Values(SkippedCase { "None", {}, {} },
        SkippedCase { "One", { u"../outside.yaml"_s }, u"1 item in the backup was skipped; see the log for details"_s },
        SkippedCase { "Two", { u"../outside.yaml"_s, u"/etc/absolute"_s },
            u"2 items in the backup were skipped; see the log for details"_s }),
    CaseName());

TEST(ThemeActionTest, SizeAndBrightnessChangeOnlyAfterTheCurrentFrame)
{
    ActionHarness h;
    Brightness platform = Brightness::light;
    ThemeAction action({ .global = h.global, .platformBrightness = [&platform] { return platform; } });
    // Differs from the platform's light value, so a brightness written too early would be visible.
    h.container->notifier(systemBrightnessProvider).setValue(Brightness::dark);

    // Both calls only schedule their writes. The checks that follow run before events are
    // processed and must still find the old values.
    action.updateViewSize(QSizeF(1200, 800));
    action.updateBrightness();
    EXPECT_NE(h.container->read(viewSizeProvider), QSizeF(1200, 800)) << "not while the frame is built";
    EXPECT_EQ(h.container->read(systemBrightnessProvider), Brightness::dark);
    // The platform's value is read when the write happens.
    platform = Brightness::light;
    // Waits for the size only; the brightness, requested in the same frame, must have been written
    // by then as well.
    EXPECT_TRUE(TestWait::until([&] { return h.container->read(viewSizeProvider) == QSizeF(1200, 800); }));
    EXPECT_EQ(h.container->read(systemBrightnessProvider), Brightness::light);
}
