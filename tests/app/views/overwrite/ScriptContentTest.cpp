/*
 * Runs the script mode body inside a real override page, on a temporary database that holds one
 * stored profile. Writes go through the container's notifiers and show up later, so the tests wait
 * for the stored profile or the radio buttons to reach the wanted state before they check
 * anything. The fixture stores the profile first and opens the page second; the body then finds
 * its profile from the page around it. Choosing a script changes the profile, while adding or
 * deleting one changes the rows.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ActionHarness.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "database/Database.h"
#include "l10n/AppLocalizations.h"
#include "providers/ConnectionState.h"
#include "providers/StoredLists.h"
#include "views/profiles/overwrite/OverwriteView.h"
#include "views/profiles/overwrite/ScriptContent.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The script mode body inside the override page of one stored profile.
    class ScriptContentTest : public WidgetTestSupport::WindowTest
    {
    protected:
        // Members are built in the order they are declared: the directory, then the database file
        // inside it, then the harness that uses the database. They are torn down in reverse, so
        // the database is gone before its directory is removed.
        ScriptContentTest()
            : database(dir.filePath(u"database.sqlite"_s))
            , h(&database)
        {
            AppLocalizations::load(Locale(u"en"_s));
        }

        void SetUp() override
        {
            WidgetTestSupport::WindowTest::SetUp();
            // The callbacks ignore the values; what counts is that both providers stay subscribed
            // until TearDown closes the subscriptions.
            profilesHold = h.container->listen(profilesProvider, nullptr, [](const SharedList<Profile> &) {});
            scriptsHold = h.container->listen(scriptsProvider, nullptr, [](const AsyncValue<SharedList<Script>> &) {});
            Profile profile = Profile::normal(profileId, u"Home"_s);
            // The mode is set before the profile is stored, so the page opens straight on the
            // script body.
            profile.overwriteType = OverwriteType::script;
            h.container->notifier(profilesProvider).put(profile);
            // The page is built only once the profile can be read back.
            ASSERT_TRUE(TestWait::until([&] { return profile_().has_value(); }));

            OverwriteViewServices services;
            services.container = h.container.get();
            services.global = &h.global;
            ScriptContentServices script;
            script.container = h.container.get();
            // Stands in for the real scripts page: it counts the openings and hands back an empty
            // widget.
            script.scriptsPage = [this]() -> QWidget * {
                ++scriptsOpened;
                return new QWidget;
            };
            // The services are captured by value because the page may call this factory after
            // SetUp and its locals are gone.
            services.scriptContent = [script]() -> QWidget * { return new ScriptContent(script); };
            view = new OverwriteView(services, profileId, window.get());
            view->resize(700, 560);
            view->show();
            ASSERT_TRUE(TestWait::until([&] { return content() != nullptr; }));
        }

        void TearDown() override
        {
            // The view goes first, while the window that is its parent and the providers it reads
            // still exist. Were the window destroyed earlier, it would take the view with it and
            // this delete would hit a dead pointer.
            delete view;
            scriptsHold.close();
            profilesHold.close();
            WidgetTestSupport::WindowTest::TearDown();
        }

        // Returns a copy of the profile as it is now, so callers ask again after each change
        // instead of keeping the result.
        [[nodiscard]] std::optional<Profile> profile_() const
        {
            for (const Profile &profile : h.container->read(profilesProvider))
                if (profile.id == profileId)
                    return profile;
            return std::nullopt;
        }

        [[nodiscard]] ScriptContent *content() const { return view->findChild<ScriptContent *>(u"scriptContent"_s); }

        // Null means there is no visible row for this script, which lets the tests wait for a row
        // to appear or to go.
        [[nodiscard]] QAbstractButton *radio(qint64 id) const
        {
            // Replaced rows linger hidden until deleted.
            for (auto *button : view->findChildren<QAbstractButton *>(u"scriptRadio_"_s + QString::number(id))) {
                if (button->isVisibleTo(view))
                    return button;
            }
            return nullptr;
        }

        void seed(qint64 id, const QString &label)
        {
            h.container->notifier(scriptsProvider).put(Script::create(ScriptId(id), label, h.clock));
            // Waiting for the radio covers the whole way from the write to the rebuilt row, so a
            // test can tap it right after seeding.
            ASSERT_TRUE(TestWait::until([&] { return radio(id) != nullptr; }));
        }

        QTemporaryDir dir;
        Database database;
        ActionHarness h;
        ProfileId profileId { 9001 };
        StateSubscription profilesHold;
        StateSubscription scriptsHold;
        OverwriteView *view = nullptr;
        int scriptsOpened = 0;
    };

    TEST_F(ScriptContentTest, BodyFindsItsProfileAndWithoutScriptsShowsOnlyTheWayToConfigure)
    {
        ASSERT_EQ(content()->profileId(), std::optional<ProfileId>(profileId));
        // The pattern matches a radio of any script id, and hidden ones would be found too.
        EXPECT_TRUE(content()->findChildren<QAbstractButton *>(QRegularExpression(u"^scriptRadio_"_s)).isEmpty());
        auto *configure = content()->findChild<QWidget *>(u"goToConfigureScriptButton"_s);
        ASSERT_NE(configure, nullptr);
        content()->openScripts();
        EXPECT_EQ(scriptsOpened, 1);
    }

    TEST_F(ScriptContentTest, RadioTogglesTheChoiceOnAndOffAndTappingAnotherReplacesIt)
    {
        seed(1, u"one"_s);
        seed(2, u"two"_s);
        EXPECT_FALSE(radio(1)->isChecked());
        EXPECT_FALSE(radio(2)->isChecked());

        // Each step names the tapped script and the choice expected afterwards. Tapping 1 chooses
        // it, tapping 2 replaces it, and tapping 2 again clears the choice; the last two steps do
        // the same on and off with 1.
        const struct
        {
            qint64 tapped;
            std::optional<qint64> chosen;
        } steps[] = { { 1, 1 }, { 2, 2 }, { 2, std::nullopt }, { 1, 1 }, { 1, std::nullopt } };
        for (const auto &step : steps) {
            SCOPED_TRACE(step.tapped);
            // Looked up anew in each step, since a change may have replaced the row.
            QAbstractButton *button = radio(step.tapped);
            ASSERT_NE(button, nullptr);
            button->click();
            const std::optional<ScriptId> expected
                = step.chosen ? std::optional<ScriptId>(ScriptId(*step.chosen)) : std::nullopt;
            ASSERT_TRUE(TestWait::until([&] { return profile_()->scriptId == expected; }));
            // The null checks cover the moment when rows are being replaced. An empty choice
            // equals neither 1 nor 2, so both radios must then be unchecked.
            ASSERT_TRUE(TestWait::until([&] {
                return radio(1) && radio(2) && radio(1)->isChecked() == (step.chosen == 1)
                    && radio(2)->isChecked() == (step.chosen == 2);
            }));
        }
        EXPECT_EQ(profile_()->overwriteType, OverwriteType::script) << "only the choice changes";
    }

    TEST_F(ScriptContentTest, DeletedChosenScriptKeepsItsIdButShowsNothingSelected)
    {
        seed(1, u"one"_s);
        seed(2, u"two"_s);
        content()->choose(ScriptId(2));
        ASSERT_TRUE(TestWait::until([&] { return radio(2) && radio(2)->isChecked(); }));
        h.container->notifier(scriptsProvider).del(ScriptId(2));
        // Waiting for row 1 as well makes sure the list has been rebuilt, not merely emptied for a
        // moment.
        ASSERT_TRUE(TestWait::until([&] { return radio(2) == nullptr && radio(1) != nullptr; }));
        EXPECT_FALSE(radio(1)->isChecked());
        // Deleting a script does not touch the profile, so the stored id may point to a script
        // that is no longer there.
        EXPECT_EQ(profile_()->scriptId, std::optional<ScriptId>(ScriptId(2)));
    }
}
