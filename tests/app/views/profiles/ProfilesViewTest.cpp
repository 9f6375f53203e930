/*
 * Tests the profiles page on a StateContainer and GlobalState of its own, with the page's services
 * replaced by recording lambdas and fakes. build() makes the container, then the global state,
 * then the view on top of both; a test finds a card by its label, runs an action and reads what
 * was recorded. State is changed through the container's notifiers, and the page has to follow.
 * updateGate holds back page.updateProfile, so a test that wants such an update to finish has to
 * complete the gate. One further test checks export file names without a view.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>

#include "ActionFakes.h"
#include "FakeClock.h"
#include "FakeFileDialogs.h"
#include "RecordingSession.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "actions/GlobalState.h"
#include "async/Completer.h"
#include "l10n/AppLocalizations.h"
#include "models/AppState.h"
#include "pickers/Picker.h"
#include "platform/AppPath.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "views/profiles/ProfilesLogic.h"
#include "views/profiles/ProfilesView.h"
#include "widgets/CommonScaffold.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // An empty url becomes no URL at all, which makes this a file profile that an update of all
    // profiles skips.
    Profile profileOf(qint64 id, const QString &label, const QString &url = {})
    {
        Profile profile = Profile::normal(ProfileId(id), label, url.isEmpty() ? std::nullopt : std::optional(url));
        return profile;
    }

    class ProfilesViewTest : public WidgetTestSupport::WindowTest
    {
    protected:
        ProfilesViewTest()
        {
            texts = AppLocalizations::load(Locale(u"en"_s));
            services.clock = &clock;
        }

        void TearDown() override
        {
            // The page goes before the window that holds it.
            view.reset();
            WidgetTestSupport::WindowTest::TearDown();
        }

        void build(QList<Profile> profiles, bool developer = false, double width = 900)
        {
            // The old view works on the container and global state that are replaced below, so it
            // has to go first.
            view.reset();
            std::vector<StateOverride> overrides = buildAppStateOverrides(AppState {});
            overrides.push_back(profilesProvider.overrideWithValue(SharedList<Profile>(profiles)));
            container = std::make_unique<StateContainer>(services, overrides);
            // The page takes its column count from this provider, so the width is set here as well
            // as on the widget.
            container->notifier(viewSizeProvider).setValue(QSizeF(width, 700));
            container->notifier(appSettingProvider).update([developer](AppSettingProps props) {
                props.developerMode = developer;
                return props;
            });
            global = std::make_unique<GlobalState>(ui, [this](const QString &text, LogLevel) { logs.append(text); });
            global->setContainer(*container);
            ProfilesViewServices page;
            page.container = container.get();
            page.global = global.get();
            page.clock = &clock;
            page.session = session;
            page.updateProfile = [this](Profile profile) -> QCoro::Task<tl::expected<void, QString>> {
                updated.append(profile.label);
                ++running;
                maxRunning = std::max(maxRunning, running);
                // The coroutine keeps its own copy of the gate for the whole wait. While
                // updateGate is not completed, each call stops here with running already raised,
                // which is how maxRunning comes to show the number of overlapping updates.
                const Completer<> gate = updateGate;
                co_await gate;
                --running;
                // The label decides the outcome after the gate: "bad0" fails with "boom bad0",
                // while "url1" succeeds.
                if (profile.label.startsWith(u"bad"_s))
                    co_return tl::make_unexpected(u"boom "_s + profile.label);
                co_return {};
            };
            page.deleteProfile = [this](ProfileId id) -> QCoro::Task<> {
                // Only the id is noted; the list of profiles in the container stays as it was.
                deleted.append(id.value());
                co_return;
            };
            page.saveFile
                = [this](QString name, QByteArray bytes) -> QCoro::Task<tl::expected<std::optional<QString>, QString>> {
                auto saving = picker->saveFile(std::move(name), std::move(bytes));
                const auto saved = co_await std::move(saving);
                // A cancelled dialog is not an error. It arrives as an empty optional inside a
                // successful result and is passed on that way.
                if (!saved)
                    co_return tl::make_unexpected(saved.error().message);
                co_return *saved;
            };
            page.profileFile = [this](const Profile &profile) -> tl::expected<QString, QString> {
                // Profile 5 maps to 5.yaml in the temporary directory. Nothing is created here, so
                // a test that exports has to write the file itself.
                return dir.filePath(QString::number(profile.id.value()) + u".yaml"_s);
            };
            page.copyText = [this](const QString &text) { copied = text; };
            view = std::make_unique<ProfilesView>(page, window.get());
            view->resize(static_cast<int>(width), 700);
            view->show();
        }

        // Gives null when no card has the label. Tests look the card up again for each action
        // instead of keeping the pointer, so they do not rely on a card outliving a change of
        // state.
        ProfileItem *card(const QString &label) const
        {
            for (ProfileItem *item : view->cards()) {
                if (item->profile().label == label)
                    return item;
            }
            return nullptr;
        }

        AppLocalizations texts = AppLocalizations::current();
        QTemporaryDir dir;
        FakeClock clock;
        StateServices services;
        RecordingUiHost ui;
        QStringList logs;
        std::unique_ptr<GlobalState> global;
        std::unique_ptr<StateContainer> container;
        std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
        FakeFileDialogs dialogs;
        std::unique_ptr<AppPath> paths
            = std::make_unique<AppPath>(AppPath::Locations { dir.path(), dir.path(), dir.path(), dir.path() });
        // Built from dialogs and *paths, so both have to stay declared above it.
        std::unique_ptr<Picker> picker = std::make_unique<Picker>(dialogs, *paths);
        Completer<> updateGate;
        QStringList updated;
        int running = 0;
        int maxRunning = 0;
        QList<qint64> deleted;
        QString copied;
        std::unique_ptr<ProfilesView> view;
    };

    TEST_F(ProfilesViewTest, ColumnsFollowTheContentWidth)
    {
        // The widths sit on both sides of multiples of 280: 559 still gives one column and 560 = 2
        // x 280 gives two, 839 gives two and 840 = 3 x 280 gives three. A width below 280 still
        // gives one.
        const struct
        {
            double width;
            int columns;
        } cases[] = { { 200, 1 }, { 559, 1 }, { 560, 2 }, { 839, 2 }, { 840, 3 } };
        build({ profileOf(1, u"mine"_s, u"https://example.com/a"_s) });
        for (const auto &c : cases) {
            // Only the provider changes. The widget keeps the width of 900 from build(), so the
            // columns have to come from the provider.
            container->notifier(viewSizeProvider).setValue(QSizeF(c.width, 700));
            EXPECT_TRUE(TestWait::until([&] { return view->columns() == c.columns; }))
                << c.width << " wide gives " << view->columns() << " columns";
        }
    }

    TEST_F(ProfilesViewTest, UpdateAllRunsTheUrlProfilesTogetherOnceAndSkipsFiles)
    {
        QList<Profile> profiles;
        // Indexes 0, 5, 10 and 15 get a "bad" label, so 4 of the 20 updates fail.
        for (int i = 0; i < 20; ++i)
            profiles.append(
                profileOf(100 + i, (i % 5 == 0 ? u"bad%1"_s : u"url%1"_s).arg(i), u"https://example.com/%1"_s.arg(i)));
        profiles.append(profileOf(200, u"local"_s));
        build(profiles);

        // The gate is still closed, so the first run hangs with its updates open while the second
        // one starts. The second has to return by itself and leave those updates alone.
        TaskProbe<void> first(view->updateAll());
        TaskProbe<void> second(view->updateAll());
        ASSERT_TRUE(second.wait()) << "a second press waits for nothing";
        EXPECT_EQ(maxRunning, 20) << "every URL profile updates at the same time";
        EXPECT_FALSE(updated.contains(u"local"_s));
        EXPECT_EQ(updated.size(), 20) << "the second press started nothing";
        EXPECT_TRUE(view->isUpdatingAll());

        updateGate.complete();
        ASSERT_TRUE(first.wait());
        EXPECT_FALSE(view->isUpdatingAll());
        ASSERT_EQ(ui.updatingTitles.size(), 1) << "one summary dialog";
        // Only failures are listed, so the 16 updates that succeed add no line to the dialog.
        EXPECT_EQ(ui.updatingMessages.size(), 4);
        EXPECT_EQ(ui.updatingMessages.first().label, u"bad0"_s);
        EXPECT_EQ(ui.updatingMessages.first().message, u"boom bad0"_s);
    }

    TEST_F(ProfilesViewTest, UpdateAllOfFileProfilesShowsNoDialog)
    {
        build({ profileOf(1, u"a"_s), profileOf(2, u"b"_s) });
        // Completed in advance so that an update started by mistake would end and fail the check
        // below instead of blocking runTask.
        updateGate.complete();
        runTask(view->updateAll());
        EXPECT_TRUE(updated.isEmpty());
        EXPECT_TRUE(ui.updatingTitles.isEmpty());
    }

    TEST_F(ProfilesViewTest, ACardsUpdateGoesToTheRightPlace)
    {
        build({ profileOf(1, u"svc"_s, u"https://panel.example/sub?token=x"_s),
            profileOf(2, u"mine"_s, u"https://mine.example/sub?token=secret"_s) });
        // runTask waits for the end of the update, so the gate has to be open before the card of
        // "mine" is used.
        updateGate.complete();
        // The profile at panel.example is refreshed through the session, the one at mine.example
        // through page.updateProfile. Each record may hold its own entry and nothing else.
        runTask(card(u"svc"_s)->updateProfile());
        runTask(card(u"mine"_s)->updateProfile());
        EXPECT_EQ(session->calls, QStringList({ u"refresh svc 1"_s })) << "a user's own URL never reaches the service";
        EXPECT_EQ(updated, QStringList({ u"mine"_s }));
        EXPECT_TRUE(ui.notices.isEmpty());

        session->updateOk = false;
        runTask(card(u"svc"_s)->updateProfile());
        EXPECT_EQ(ui.notices, QStringList({ texts.mvUpdateSubscriptionFailed() }));
    }

    TEST_F(ProfilesViewTest, DeveloperModeShowsTheAddButtonAndTheServiceMenu)
    {
        const QList<Profile> profiles { profileOf(1, u"svc"_s, u"https://panel.example/s"_s),
            profileOf(2, u"mine"_s, u"https://mine.example/s"_s), profileOf(3, u"file"_s) };
        build(profiles, false);
        EXPECT_EQ(view->scaffold()->floatingActionButton(), nullptr);
        EXPECT_FALSE(card(u"svc"_s)->hasMenu());
        EXPECT_TRUE(card(u"mine"_s)->hasMenu());
        // A file profile has no URL, so its menu offers neither an update nor a link to copy.
        EXPECT_FALSE(card(u"file"_s)->menuLabels().contains(texts.updateSubscription()));
        EXPECT_FALSE(card(u"file"_s)->menuLabels().contains(texts.more() + u" / "_s + texts.copyLink()));

        // Switched on the live container without another build(), so the page has to pick up the
        // change itself.
        container->notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        EXPECT_TRUE(TestWait::until([&] { return view->scaffold()->floatingActionButton() != nullptr; }));
        // card() can give null, so the pointer is tested before hasMenu() is called on it.
        ASSERT_TRUE(TestWait::until([&] { return card(u"svc"_s) && card(u"svc"_s)->hasMenu(); }));
        EXPECT_TRUE(card(u"svc"_s)->menuLabels().contains(texts.delete_()));
    }

    TEST_F(ProfilesViewTest, ExportThroughTheSaveDialog)
    {
        // The label holds path separators and an embedded NUL, which the _s literal keeps because
        // it knows its own length.
        build({ profileOf(5, u"../../etc/pass\u0000wd"_s, u"https://mine.example/s"_s) });
        QFile file(dir.filePath(u"5.yaml"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("proxies: []\n");
        // Closed now so that the text is on disk before the export reads it.
        file.close();

        dialogs.answerNext(std::nullopt);
        runTask(card(u"../../etc/pass\u0000wd"_s)->exportFile());
        EXPECT_TRUE(ui.notices.isEmpty()) << "a cancelled dialog shows nothing";

        const QString target = dir.filePath(u"chosen.yaml"_s);
        dialogs.answerNext(target);
        runTask(card(u"../../etc/pass\u0000wd"_s)->exportFile());
        EXPECT_EQ(ui.notices, QStringList({ texts.exportSuccess() }));
        // The cancelled dialog counts as a call too, hence two.
        ASSERT_EQ(dialogs.calls().size(), 2);
        // Each ".." shrinks to ".", each "/" turns into "_" and the NUL is dropped, which leaves
        // "._._etc_passwd".
        EXPECT_EQ(dialogs.calls().last().suggestedName, u"._._etc_passwd"_s);
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("proxies: []\n"));
    }

    TEST(ProfilesLogicTest, ExportNamesStayInTheChosenFolder)
    {
        // The second argument, "7" here, is the name to fall back on: labels of nothing but dots
        // or blanks give "7". In other labels both kinds of slash become "_", a double dot becomes
        // a single one and a NUL disappears, so "nul", NUL, "l" gives "null".
        const struct
        {
            QString label;
            QString name;
        } cases[] = {
            { u"Work"_s, u"Work"_s },
            { u"a/b\\c"_s, u"a_b_c"_s },
            { u".."_s, u"7"_s },
            { u"...."_s, u"7"_s },
            { u"x..y"_s, u"x.y"_s },
            { QString(u"nul\u0000l"_s), u"null"_s },
            { u"  "_s, u"7"_s },
        };
        for (const auto &c : cases)
            EXPECT_EQ(ProfilesLogic::exportFileName(c.label, u"7"_s), c.name) << c.label.toStdString();
    }

    TEST_F(ProfilesViewTest, DeleteAndCopyLink)
    {
        build({ profileOf(9, u"mine"_s, u"https://mine.example/s"_s) });
        ui.answer = false;
        runTask(card(u"mine"_s)->deleteProfile());
        EXPECT_TRUE(deleted.isEmpty()) << "a declined confirmation changes nothing";
        ui.answer = true;
        runTask(card(u"mine"_s)->deleteProfile());
        EXPECT_EQ(deleted, QList<qint64>({ 9 }));
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(ui.messages.back().message, texts.deleteTip(texts.profile()));

        // The fake deletion left the list alone, so the card can still be found.
        card(u"mine"_s)->copyLink();
        EXPECT_EQ(copied, u"https://mine.example/s"_s);
        EXPECT_EQ(ui.notices, QStringList({ texts.copySuccess() }));
    }

    TEST_F(ProfilesViewTest, SignOutEndsTheSessionEvenWhenClearingFails)
    {
        // No profiles are needed, since signing out is an action of the page and not of a card.
        build({});
        ui.answer = false;
        runTask(view->signOut());
        EXPECT_TRUE(session->calls.isEmpty());

        ui.answer = true;
        // Clearing fails, yet logout and end still have to follow in the recorded order. The
        // reason goes into a warning and does not stop the sequence.
        session->clearResult = tl::make_unexpected(u"disk full"_s);
        runTask(view->signOut());
        EXPECT_EQ(session->calls, QStringList({ u"begin"_s, u"clear"_s, u"logout"_s, u"end 7 0"_s }));
        ASSERT_EQ(session->warnings.size(), 1);
        EXPECT_TRUE(session->warnings.first().contains(u"disk full"_s));
    }

    TEST_F(ProfilesViewTest, OneMinuteTickerForEveryCard)
    {
        const QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
        // Set before the view is built, so the three dated profiles have an age of zero when their
        // text is first made.
        clock.setNow(now);
        QList<Profile> profiles;
        for (int i = 0; i < 3; ++i) {
            Profile profile = profileOf(10 + i, u"p%1"_s.arg(i), u"https://x.example/%1"_s.arg(i));
            profile.lastUpdateDate = now;
            profiles.append(profile);
        }
        // Has no lastUpdateDate, so its line is the one expected to be empty.
        profiles.append(profileOf(20, u"never"_s, u"https://x.example/n"_s));
        build(profiles);
        // The same four widgets are read before and after the clock moves, so their text has to be
        // refreshed in place.
        const auto lines = view->findChildren<LastUpdateTimeText *>();
        ASSERT_EQ(lines.size(), 4);
        QStringList before;
        for (LastUpdateTimeText *line : lines)
            before.append(line->text());
        EXPECT_EQ(before.count(texts.justNow()), 3) << before.join(u", "_s).toStdString();
        // The texts are read right after this call without waiting, so the refresh has to happen
        // while the clock advances.
        clock.advance(2min);
        QStringList shown;
        for (LastUpdateTimeText *line : lines)
            shown.append(line->text());
        EXPECT_EQ(shown.count(texts.justNow()), 0) << shown.join(u", "_s).toStdString();
        EXPECT_EQ(shown.count(QString()), 1) << "a profile never updated shows nothing";
    }
}
