/*
 * Runs the backup, restore and orphan-scan tasks of BackupTasks against a temporary data folder
 * and checks what ends up in the archive, in memory and on disk. Archives come either from
 * backupTask or from writeCraftedArchive, which can forge entry names, file types and sizes.
 * restoreTask reads the archive from the backup path that AppPath gives, so a test has to put one
 * there before it calls restore(). A successful restore returns the parsed data, the skipped
 * entries and pairs of staged file and target, and leaves the data folder itself alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QCoroTask>

#include <memory>

#include "FreshIds.h"
#include "RunTask.h"
#include "common/Clock.h"
#include "common/Snowflake.h"
#include "database/Database.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Locale.h"
#include "platform/AppPath.h"
#include "profile/BackupTasks.h"

using namespace Qt::StringLiterals;

namespace
{
    void writeBackupTestFile(const QString &path, const QByteArray &content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Gives an empty array both for a missing file and for an empty one, so a comparison with
    // non-empty text also proves that the file exists.
    QByteArray readBackupTestFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Names come back in the order the archive lists them, so comparing with a fixed list checks
    // the order too.
    QStringList archiveEntries(const QString &path)
    {
        QuaZip zip(path);
        EXPECT_TRUE(zip.open(QuaZip::mdUnzip));
        QStringList names;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile())
            names.append(zip.getCurrentFileName());
        return names;
    }

    struct CraftedEntry
    {
        QString name;
        QByteArray content;
        // The file type is part of the mode: 0100644 is a regular file, 0120777 a symbolic link
        // whose content is its target path.
        quint32 unixMode = 0100644;
        // Negative means that the header gets the real size of the content. From zero up, the
        // value goes into the header whatever the content holds.
        qint64 declaredSize = -1;
    };

    void writeCraftedArchive(const QString &path, const QList<CraftedEntry> &entries)
    {
        QuaZip zip(path);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        for (const CraftedEntry &entry : entries) {
            QuaZipNewInfo info(entry.name);
            // Zip files made for Unix keep the mode in the upper 16 bits: 0100644 is 0x81A4, so
            // the field becomes 0x81A40000.
            info.externalAttr = entry.unixMode << 16;
            QuaZipFile file(&zip);
            if (entry.declaredSize >= 0) {
                // Raw stored data with whatever size the header claims.
                info.uncompressedSize = static_cast<ulong>(entry.declaredSize);
                // The last argument turns on raw mode: QuaZip then takes the size from `info`
                // instead of counting the bytes written. Method 0 means stored without
                // compression.
                ASSERT_TRUE(file.open(QIODevice::WriteOnly, info, nullptr, 0, 0, 0, true));
            } else
                ASSERT_TRUE(file.open(QIODevice::WriteOnly, info));
            file.write(entry.content);
            file.close();
        }
        zip.close();
    }

    class BackupTasksTest : public ::testing::Test
    {
    protected:
        BackupTasksTest()
            : m_paths(AppPath::Locations { m_dir.filePath(u"home"_s), m_dir.filePath(u"downloads"_s),
                m_dir.filePath(u"tmp"_s), m_dir.filePath(u"bin"_s) })
            , m_ids(Clock::system())
            , m_l10n(AppLocalizations::load(Locale(u"en"_s)))
        {
            QDir().mkpath(m_dir.filePath(u"tmp"_s));
        }

        QString home(const QString &relative) const { return QDir(m_paths.homeDirPath()).filePath(relative); }

        // Folds two results into one: the outer says whether the task ended while awaitTask
        // waited, the inner is the restore's own. A task that did not end is recorded as a failure
        // and returned as an ordinary error, so callers check one level.
        tl::expected<BackupTasks::RestoreResult, QString> restore(BackupTasks::ArchiveLimits limits = {})
        {
            auto result = awaitTask(BackupTasks::restoreTask(m_paths, m_l10n, m_ids, Clock::system(), limits));
            EXPECT_TRUE(result.has_value()) << "the restore did not end";
            return result ? *result : tl::unexpected(u"no result"_s);
        }

        // Declared first because m_paths is built from it and members are initialised in
        // declaration order. It is also destroyed last, so the folder goes after the other
        // members.
        QTemporaryDir m_dir;
        AppPath m_paths;
        Snowflake m_ids;
        AppLocalizations m_l10n;
    };
}

TEST_F(BackupTasksTest, BackupAndRestoreRoundTrip)
{
    auto database = std::make_unique<Database>(m_paths.databasePath());
    Profile profile = Profile::normal(ProfileId(freshId()), u"Work"_s, u"https://sub.example/a"_s);
    // Has a row but never gets a YAML file, although its file name is handed to the backup below.
    Profile missingFile = Profile::normal(ProfileId(freshId()), u"No file"_s);
    Script script { ScriptId(m_ids.id()), u"Tweak"_s, QDateTime::fromMSecsSinceEpoch(1700000000000) };
    const Rule rule = *Rule::parse(u"DOMAIN,a.com,DIRECT"_s, RuleId(m_ids.id()));
    const ProfileRuleLink link { profile.id, rule.id, RuleScene::added, OrderKey(u"a0"_s) };
    {
        auto writing = database->restore({ profile, missingFile }, { script }, { rule }, { link }, {}, true);
        ASSERT_TRUE(awaitTask(std::move(writing)).value_or(tl::unexpected(DatabaseError { u"timeout"_s })));
    }
    const QString profileName = profile.id.toString() + u".yaml"_s;
    const QString scriptName = script.id.toString() + u".js"_s;
    writeBackupTestFile(home(u"profiles/"_s + profileName), "mixed-port: 1\n");
    // No row has this id and the name is not passed to the backup, so it must stay out of the
    // archive and turn up as an orphan later.
    writeBackupTestFile(home(u"profiles/12345.yaml"_s), "deleted profile\n");
    // The folder carries the id of a live profile: the cache is not archived, and the scan must
    // not report it.
    writeBackupTestFile(home(u"profiles/providers/"_s + profile.id.toString() + u"/proxies/abc"_s), "cache");
    writeBackupTestFile(home(u"scripts/"_s + scriptName), "function main(c) { return c; }");

    const Json settings = Json::parse(R"({"appSettingProps": {"locale": "en"}, "version": 6})");
    const QStringList fileNames { profileName, missingFile.id.toString() + u".yaml"_s, scriptName };
    auto backingUp = BackupTasks::backupTask(*database, m_paths, settings, fileNames);
    const auto archive = awaitTask(std::move(backingUp));
    ASSERT_TRUE(archive.has_value());
    ASSERT_TRUE(archive->has_value()) << archive->error().toStdString();
    // The list is exact: database and settings come first, the absent file of `missingFile` is
    // left out without an error, and so are the two files that were not asked for.
    EXPECT_EQ(archiveEntries(**archive),
        (QStringList {
            u"database.sqlite"_s, u"config.json"_s, u"profiles/"_s + profileName, u"scripts/"_s + scriptName }));
    // The archive holds the subscription addresses: it waits where only the
    // user can read, never in the shared temporary folder.
    const QString folder = QFileInfo(**archive).absolutePath();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), m_dir.filePath(u"tmp"_s));
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(u"melvora-"_s)) << folder.toStdString();
    // The mask keeps read and execute for group and others. Mode 0700 leaves nothing of it; 0750
    // would leave ReadGroup and ExeGroup.
    EXPECT_EQ(QFileInfo(folder).permissions()
            & (QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup),
        QFileDevice::Permissions());
    EXPECT_EQ(QDir(m_dir.filePath(u"tmp"_s)).entryList(QDir::Files), QStringList {});
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { QFileInfo(**archive).fileName() });

    // Restore into a data folder that lost its files.
    ASSERT_TRUE(QFile::rename(**archive, m_paths.backupFilePath()));
    ASSERT_TRUE(QFile::remove(home(u"profiles/"_s + profileName)));
    ASSERT_TRUE(QFile::remove(home(u"scripts/"_s + scriptName)));
    const auto restored = restore();
    ASSERT_TRUE(restored.has_value()) << restored.error().toStdString();
    EXPECT_TRUE(restored->skipped.isEmpty());
    const MigrationData &data = restored->data;
    ASSERT_TRUE(data.configMap.has_value());
    EXPECT_EQ(data.configMap->get(), settings);
    ASSERT_EQ(data.profiles.size(), 2);
    EXPECT_EQ(data.scripts.get(), QList<Script> { script });
    EXPECT_EQ(data.rules.size(), 1);
    EXPECT_EQ(data.rules->front().rawValue(), u"DOMAIN,a.com,DIRECT"_s);
    ASSERT_EQ(data.links.size(), 1);
    EXPECT_EQ(data.links->front().scene, RuleScene::added);
    // The files wait in the restore folder; the data folder is untouched.
    const QList<BackupTasks::Placement> expectedPlacements { { home(u"restore/profiles/"_s + profileName),
                                                                 home(u"profiles/"_s + profileName) },
        { home(u"restore/scripts/"_s + scriptName), home(u"scripts/"_s + scriptName) } };
    // Each archived profile or script file gives a pair of staged path and target; the profile
    // without a file gives none.
    EXPECT_EQ(restored->placements, expectedPlacements);
    EXPECT_EQ(readBackupTestFile(home(u"restore/profiles/"_s + profileName)), "mixed-port: 1\n");
    EXPECT_EQ(readBackupTestFile(home(u"restore/scripts/"_s + scriptName)), "function main(c) { return c; }");
    EXPECT_FALSE(QFileInfo::exists(home(u"profiles/"_s + profileName)));
    EXPECT_FALSE(QFileInfo::exists(home(u"scripts/"_s + scriptName)));
    EXPECT_FALSE(QFileInfo::exists(home(u"profiles/"_s + missingFile.id.toString() + u".yaml"_s)));

    // The deleted profile's file and anything that is no stored id are orphans.
    writeBackupTestFile(home(u"profiles/notes.txt"_s), "x");
    writeBackupTestFile(home(u"profiles/providers/stray.yaml"_s), "x");
    // The scan gets the live ids and returns full paths. A timeout gives an empty list, which
    // fails the comparison.
    auto scanning = BackupTasks::shakingProfileTask(
        m_paths, { profile.id.value(), missingFile.id.value() }, { script.id.value() });
    QStringList orphans = awaitTask(std::move(scanning)).value_or(QStringList {});
    orphans.sort();
    QStringList expected { home(u"profiles/12345.yaml"_s), home(u"profiles/notes.txt"_s),
        home(u"profiles/providers/stray.yaml"_s) };
    expected.sort();
    EXPECT_EQ(orphans, expected);
    database.reset();
}

TEST_F(BackupTasksTest, CraftedArchiveWritesNothingOutside)
{
    const QString outside = m_dir.filePath(u"outside"_s);
    ASSERT_TRUE(QDir().mkpath(outside));
    // The first and last entries are good. The five between them try a climb out of the folder, a
    // climb behind a subfolder, an absolute path, a symbolic link, and a declared size of
    // 1073741824 bytes for four bytes of content.
    writeCraftedArchive(m_paths.backupFilePath(),
        { { u"config.json"_s, R"({"version": 6, "a": 1})" }, { u"../x"_s, "climb" }, { u"profiles/../../y"_s, "climb" },
            { outside + u"/abs"_s, "absolute" }, { u"link"_s, outside.toUtf8(), 0120777 },
            { u"big.bin"_s, "tiny", 0100644, qint64(1) << 30 }, { u"profiles/1.yaml"_s, "ok" } });
    // Left over from an earlier restore.
    writeBackupTestFile(home(u"restore/old.txt"_s), "old");

    // At most 100 entries and 67108864 bytes: the seven entries fit the count, while big.bin
    // declares sixteen times the size limit.
    const auto restored = restore({ 100, 64 * 1024 * 1024 });
    ASSERT_TRUE(restored.has_value()) << restored.error().toStdString();
    EXPECT_EQ(restored->skipped.size(), 5) << restored->skipped.join(u"; "_s).toStdString();
    EXPECT_EQ(restored->data.configMap->get(), Json::parse(R"({"version": 6, "a": 1})"));
    EXPECT_TRUE(restored->data.profiles.isEmpty());
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList {});
    EXPECT_FALSE(QFileInfo::exists(home(u"x"_s)));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(u"y"_s)));
    EXPECT_FALSE(QFileInfo::exists(home(u"restore/link"_s)));
    // exists() follows a link and is false when the target is missing, so the link itself is
    // checked separately.
    EXPECT_FALSE(QFileInfo(home(u"restore/link"_s)).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(home(u"restore/big.bin"_s)));
    // Gone because the restore folder is cleared of earlier files before the archive's own are
    // kept there.
    EXPECT_FALSE(QFileInfo::exists(home(u"restore/old.txt"_s)));
    EXPECT_EQ(readBackupTestFile(home(u"restore/profiles/1.yaml"_s)), "ok");

    // The entry count is capped as well.
    const auto counted = restore({ 2, 64 * 1024 * 1024 });
    ASSERT_TRUE(counted.has_value());
    // The seventh entry lies beyond a limit of two, and its report starts with the entry's name.
    // The same archive was read twice, so a restore leaves it in place.
    EXPECT_TRUE(counted->skipped.last().startsWith(u"profiles/1.yaml"_s));
}

TEST_F(BackupTasksTest, ArchivesWithoutDatabaseOrSettings)
{
    writeCraftedArchive(m_paths.backupFilePath(), { { u"profiles/1.yaml"_s, "x" } });
    const auto invalid = restore();
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), u"Invalid backup file"_s);

    // Opening with mdCreate replaces the previous archive. Settings without a database are enough;
    // the lists of rows then stay empty.
    writeCraftedArchive(m_paths.backupFilePath(), { { u"config.json"_s, R"({"version": 6, "b": true})" } });
    const auto settingsOnly = restore();
    ASSERT_TRUE(settingsOnly.has_value()) << settingsOnly.error().toStdString();
    EXPECT_EQ(settingsOnly->data.configMap->get(), Json::parse(R"({"version": 6, "b": true})"));
    EXPECT_TRUE(settingsOnly->data.profiles.isEmpty());
    EXPECT_TRUE(settingsOnly->data.rules.isEmpty());

    writeCraftedArchive(m_paths.backupFilePath(), { { u"config.json"_s, "{not json" } });
    // Unreadable settings fail the whole restore instead of being skipped like a bad path.
    EXPECT_FALSE(restore().has_value());
}

TEST_F(BackupTasksTest, LegacyArchiveIsConverted)
{
    writeCraftedArchive(m_paths.backupFilePath(),
        { { u"config.json"_s,
              R"({"profiles": [{"id": "old-1", "label": "Legacy", "autoUpdateDuration": 86400000000}],
                  "currentProfileId": "old-1", "scripts": [{"id": "s1", "label": "S", "content": "x"}]})" },
            { u"profiles/old-1.yaml"_s, "mixed-port: 7890\n" } });
    const auto restored = restore();
    ASSERT_TRUE(restored.has_value()) << restored.error().toStdString();
    ASSERT_EQ(restored->data.profiles.size(), 1);
    const qint64 id = restored->data.profiles->front().id.value();
    // The profile gets a new numeric id and the reference follows it: `old-1` becomes that number.
    EXPECT_EQ(restored->data.configMap->get()["currentProfileId"], id);
    ASSERT_EQ(restored->data.scripts.size(), 1);
    const QString profileName = QString::number(id) + u".yaml"_s;
    const QString scriptName = restored->data.scripts->front().id.toString() + u".js"_s;
    // Converted files are staged in a folder of their own under names made from the new ids, so
    // they match the rows in `data`.
    const QList<BackupTasks::Placement> expectedPlacements { { home(u"restore/converted/profiles/"_s + profileName),
                                                                 home(u"profiles/"_s + profileName) },
        { home(u"restore/converted/scripts/"_s + scriptName), home(u"scripts/"_s + scriptName) } };
    EXPECT_EQ(restored->placements, expectedPlacements);
    EXPECT_EQ(readBackupTestFile(expectedPlacements[0].staged), "mixed-port: 7890\n");
    EXPECT_EQ(readBackupTestFile(expectedPlacements[1].staged), "x");
    EXPECT_FALSE(QFileInfo::exists(home(u"profiles"_s)));
    EXPECT_FALSE(QFileInfo::exists(home(u"scripts"_s)));
}

TEST_F(BackupTasksTest, ADatabaseOrSettingsFarBeyondWhatABackupHoldsFailsBeforeAnythingIsWritten)
{
    struct Case
    {
        const char *name;
        qint64 declared;
    };
    // One mebibyte of deflated zeros is a gibibyte of database.
    const Case cases[] { { "database.sqlite", qint64(1) << 30 }, { "config.json", qint64(64) << 20 } };
    for (const Case &oversized : cases) {
        SCOPED_TRACE(oversized.name);
        const QString name = QString::fromLatin1(oversized.name);
        QList<CraftedEntry> entries { { u"profiles/1.yaml"_s, "ok" }, { name, "tiny", 0100644, oversized.declared } };
        // The database case needs readable settings, or it could fail for their sake. The settings
        // case already has its config.json, the oversized one.
        if (name != u"config.json"_s)
            entries.prepend({ u"config.json"_s, R"({"version": 6})" });
        writeCraftedArchive(m_paths.backupFilePath(), entries);
        const auto restored = restore();
        // Unlike big.bin in the crafted archive, an oversized database or settings file is not
        // skipped: it ends the restore with an error.
        ASSERT_FALSE(restored.has_value());
        EXPECT_TRUE(restored.error().contains(name)) << restored.error().toStdString();
        EXPECT_TRUE(restored.error().contains(QString::number(oversized.declared))) << restored.error().toStdString();
        // Judged by its declared size, not found damaged after writing what it had.
        EXPECT_TRUE(restored.error().contains(u"unpacks to"_s)) << restored.error().toStdString();
        EXPECT_FALSE(QFileInfo::exists(home(u"restore/"_s + name)));
    }
}
