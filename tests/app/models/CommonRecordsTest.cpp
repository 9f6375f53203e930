/*
 * Tests of small records: how they compare, hash, print themselves and turn into JSON. The script
 * tests also go through the file system: a record holds only its id, label and time, while its
 * text lives in a file named after the id, and saving returns a new record with a fresh time. A
 * fake clock and a temporary folder keep times and paths under control, so exact results can be
 * expected. Records that hold functions are compared by the identity of those functions, which the
 * later tests check with copies and lookalikes.
 */
#include "FreshIds.h"
#include "models/Callback.h"
#include "models/CloseWindowIntent.h"
#include "models/Field.h"
#include "models/FileInfo.h"
#include "models/IconButtonData.h"
#include "models/NavigationItem.h"
#include "models/PopupMenuItemData.h"
#include "models/Script.h"
#include "models/UpdatingMessage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "FakeClock.h"
#include "RecordTestSupport.h"
#include "l10n/AppLocalizations.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // --- Script -------------------------------------------------------------

    class ScriptTest : public testing::Test
    {
    protected:
        // The fixture does not create this folder, so the first save has to make it along with the
        // scripts folder inside.
        QString home() const { return m_dir.path() + u"/home"_s; }
        QString scriptFile(qint64 id) const { return home() + u"/scripts/"_s + QString::number(id) + u".js"_s; }

        // Must stay above m_appPath: members are initialised in declaration order, and the paths
        // below are built from this folder. It is removed with its files when the fixture is
        // destroyed, so no test sees scripts saved by another.
        QTemporaryDir m_dir;
        AppPath m_appPath { AppPath::Locations {
            m_dir.path() + u"/home"_s, m_dir.path(), m_dir.path(), m_dir.path() } };
        FakeClock m_clock { QDateTime(QDate(2024, 5, 1), QTime(9, 0), QTimeZone::utc()) };
    };

    TEST_F(ScriptTest, PathNamesTheIdInTheScriptsFolder)
    {
        const Script script { ScriptId(42), u"Rewrite"_s, m_clock.now() };
        EXPECT_EQ(QDir::cleanPath(script.path(m_appPath)), QDir::cleanPath(scriptFile(42)));
        EXPECT_TRUE(script.path(m_appPath).endsWith(u"/scripts/42.js"_s));
    }

    TEST_F(ScriptTest, ContentOfMissingFileIsNothingNotEmpty)
    {
        const Script script { ScriptId(42), u"Rewrite"_s, m_clock.now() };
        ASSERT_FALSE(QFile::exists(home() + u"/scripts"_s));
        // Three layers are unwrapped below: the outer one tells whether the task gave a result,
        // the next whether reading succeeded or left an error text, and the innermost whether
        // there was any content. A missing file is thus a success holding nothing, not an error.
        const auto content = awaitTask(script.content(m_appPath));
        ASSERT_TRUE(content.has_value());
        ASSERT_TRUE(content->has_value()) << content->error().toStdString();
        EXPECT_EQ(**content, std::nullopt);
    }

    TEST_F(ScriptTest, SaveCreatesFolderWritesTextAndStampsTime)
    {
        const Script script { ScriptId(7), u"Rewrite"_s, m_clock.now() };
        // The time has to move before the save. The record was made at 09:00:00 and is saved at
        // 09:01:30, so the new stamp can be told from the old one and the inequality below holds.
        m_clock.advance(90s);
        // The last two characters are outside ASCII, so reading the file as UTF-8 below also
        // checks the encoding on disk.
        const QString text = u"const main = (config) => { config.mode = \"rule\"; return config; } // 規則"_s;
        const auto saved = awaitTask(script.save(text, m_appPath, m_clock));
        ASSERT_TRUE(saved.has_value());
        ASSERT_TRUE(saved->has_value()) << saved->error().toStdString();
        EXPECT_EQ((*saved)->id, ScriptId(7));
        EXPECT_EQ((*saved)->label, u"Rewrite"_s);
        EXPECT_EQ((*saved)->lastUpdateTime, m_clock.now());
        EXPECT_NE(**saved, script);

        QFile file(scriptFile(7));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()), text);

        // The old record reads the new text too, since the file is found by the id and not by the
        // time.
        const auto content = awaitTask(script.content(m_appPath));
        ASSERT_TRUE(content && content->has_value());
        EXPECT_EQ(**content, text);

        // Saving the empty text leaves an empty file, which reads as "", not nothing.
        ASSERT_TRUE(awaitTask(script.save(QString(), m_appPath, m_clock)).value().has_value());
        const auto empty = awaitTask(script.content(m_appPath));
        ASSERT_TRUE(empty && empty->has_value());
        // An optional without a value would not equal QString(), so this also proves that the file
        // was found.
        EXPECT_EQ(**empty, QString());
    }

    TEST_F(ScriptTest, SaveFailureLeavesNoNewRecord)
    {
        // A file where the scripts folder should be.
        QDir().mkpath(home());
        QFile blocker(home() + u"/scripts"_s);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const Script script { ScriptId(7), u"Rewrite"_s, m_clock.now() };
        const auto saved = awaitTask(script.save(u"x"_s, m_appPath, m_clock));
        ASSERT_TRUE(saved.has_value());
        EXPECT_FALSE(saved->has_value());
    }

    TEST_F(ScriptTest, CreateJsonAndLookup)
    {
        const Script a = Script::create(ScriptId(freshId()), u"A"_s, m_clock);
        const Script b = Script::create(ScriptId(freshId()), u"B"_s, m_clock);
        // Needs freshId() to return rising numbers from one call to the next.
        EXPECT_GT(b.id, a.id);
        EXPECT_EQ(a.lastUpdateTime, m_clock.now());

        // 2^60 + 3 is above 2^53, so an id passed through a double would lose its last digits and
        // the expected texts would not match.
        const Script fixed { ScriptId((qint64(1) << 60) + 3), u"A"_s, m_clock.now() };
        EXPECT_EQ(fixed.toJson().dump(),
            R"({"id":1152921504606846979,"label":"A","lastUpdateTime":"2024-05-01T09:00:00.000Z"})");
        EXPECT_EQ(
            fixed.toString(), u"Script(id: 1152921504606846979, label: A, lastUpdateTime: 2024-05-01T09:00:00.000Z)"_s);

        // Shares the id of a but comes after it in the list, so the lookup below must return the
        // first match.
        const Script twin { a.id, u"twin"_s, m_clock.now() };
        const QList<Script> scripts { a, twin, b };
        EXPECT_EQ(ScriptsExt::get(scripts, std::nullopt), std::nullopt);
        EXPECT_EQ(ScriptsExt::get(scripts, a.id), a);
        EXPECT_EQ(ScriptsExt::get(scripts, b.id), b);
        // Relies on neither a nor b having been given the id 1.
        EXPECT_EQ(ScriptsExt::get(scripts, ScriptId(1)), std::nullopt);
    }

    // --- FileInfo -----------------------------------------------------------

    TEST(FileInfoTest, DescriptionJoinsSizeAndAge)
    {
        // The age is a localised text, so the language must be chosen before getDesc is called.
        AppLocalizations::load(Locale(u"en"_s));
        const QDateTime now(QDate(2024, 5, 1), QTime(9, 0), QTimeZone::utc());
        FakeClock clock(now);
        // 1536 / 1024 gives 1.5KB. The time is 61 seconds back, at 08:58:59, which is just past
        // one minute and is shown in whole minutes.
        const FileInfo info { 1536, now.addSecs(-61) };
        EXPECT_EQ(info.getDesc(clock), u"1.5KB  ·  1 minute ago"_s);
        EXPECT_EQ((FileInfo { 0, now }).getDesc(clock), u"0B  ·  Just now"_s);
        EXPECT_EQ(info, (FileInfo { 1536, now.addSecs(-61) }));
        EXPECT_EQ(info.toString(), u"FileInfo(size: 1536, lastModified: 2024-05-01T08:58:59.000Z)"_s);
    }

    // --- Records holding functions ------------------------------------------

    TEST(CallbackRecordsTest, FunctionsCompareByIdentity)
    {
        int pressed = 0;
        const Callback<void()> press = [&pressed] { ++pressed; };
        const IconButtonData a { 0xe145, press };
        const IconButtonData copy = a;
        // Same code and same capture, but a separately made function, so the record must differ.
        // Copying a keeps the identity of its function, and the equal records must then give equal
        // hashes.
        const IconButtonData lookalike { 0xe145, [&pressed] { ++pressed; } };
        EXPECT_EQ(a, copy);
        EXPECT_EQ(qHash(a), qHash(copy));
        EXPECT_NE(a, lookalike);
        copy.onPressed();
        EXPECT_EQ(pressed, 1);
        EXPECT_EQ(a.toString(), u"IconButtonData(icon: 0xe145, onPressed: Closure)"_s);

        // The validator returns nothing for good input and a message otherwise. Text that is not a
        // number becomes 0 in toInt, so it is refused in the same way as "0".
        const Field field { u"Port"_s, u"7890"_s, [](const QString &text) -> std::optional<QString> {
                               return text.toInt() > 0 ? std::nullopt : std::optional(u"invalid"_s);
                           } };
        EXPECT_EQ(field.validator(u"0"_s), u"invalid"_s);
        EXPECT_EQ(field.validator(u"80"_s), std::nullopt);
        // A function may be left unset: two such fields compare equal, and the text form shows
        // null.
        const Field plain { u"Name"_s, u"x"_s, {} };
        EXPECT_FALSE(static_cast<bool>(plain.validator));
        EXPECT_EQ(plain, (Field { u"Name"_s, u"x"_s, {} }));
        EXPECT_EQ(plain.toString(), u"Field(label: Name, value: x, validator: null)"_s);
    }

    TEST(CallbackRecordsTest, NavigationItem)
    {
        const Callback<QWidget *(QWidget *)> builder = [](QWidget *) -> QWidget * { return nullptr; };
        NavigationItem item;
        item.icon = 0xF7F5;
        item.label = PageLabel::dashboard;
        item.builder = builder;
        item.keep = false;
        item.modes = { NavigationItemMode::mobile, NavigationItemMode::desktop };
        NavigationItem same = item;
        EXPECT_EQ(same, item);
        // A new list with the same entries in the same order: modes compare by content. The
        // builder does not, so the identical-looking lambda assigned further down breaks the
        // equality.
        same.modes = QList<NavigationItemMode> { NavigationItemMode::mobile, NavigationItemMode::desktop };
        EXPECT_EQ(same, item);
        EXPECT_EQ(qHash(same), qHash(item));
        same.builder = [](QWidget *) -> QWidget * { return nullptr; };
        EXPECT_NE(same, item);
        EXPECT_EQ(item.toString(),
            u"NavigationItem(icon: 0xf7f5, label: PageLabel.dashboard, description: null, builder: Closure, "
            u"keep: false, path: null, modes: [NavigationItemMode.mobile, NavigationItemMode.desktop])"_s);
    }

    TEST(CommonRecordsTest, SmallRecords)
    {
        // This entry opens a submenu and has no action of its own, so its function stays unset
        // while the nested entry gets one.
        PopupMenuItemData menu { u"More"_s, {}, 0xe5d4, false, {} };
        menu.subItems.append(PopupMenuItemData { u"Delete"_s, [] {}, std::nullopt, true, {} });
        EXPECT_EQ(menu.subItems.size(), 1);
        EXPECT_TRUE(menu.subItems.first().danger);
        EXPECT_FALSE(static_cast<bool>(menu.onPressed));

        EXPECT_EQ(CloseWindowIntent {}, CloseWindowIntent {});
        const UpdatingMessage message { u"Work"_s, u"timeout"_s };
        EXPECT_EQ(message.toString(), u"UpdatingMessage(label: Work, message: timeout)"_s);
        EXPECT_NE(message, (UpdatingMessage { u"Work"_s, u"other"_s }));
    }
}
