/*
 * Checks the tools page and its helper logic against recorded requests, a settable clock and real
 * state providers. The fixture builds a page whose hooks write to lists and counters; a test then
 * taps entries, runs a page task or changes a provider, and compares what was recorded and what
 * the labels show. Provider changes may reach the widgets later, so those checks poll instead of
 * reading once. The last test needs no page: it looks at how the shell wires the entries.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include "ActionFakes.h"
#include "FakeClock.h"
#include "RecordingSession.h"
#include "RunTask.h"
#include "TestPages.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "actions/GlobalState.h"
#include "async/Completer.h"
#include "l10n/AppLocalizations.h"
#include "models/AppState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "views/tools/ToolsLogic.h"
#include "views/tools/ToolsView.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // The label "svc" is what makes the recording session accept this as the service's profile. An
    // empty optional stands for a profile that has never been updated.
    Profile serviceProfile(std::optional<QDateTime> updated)
    {
        Profile profile = Profile::normal(ProfileId(42), u"svc"_s, u"https://panel.example/s"_s);
        profile.lastUpdateDate = std::move(updated);
        return profile;
    }

    // Holds everything the page points to, because the page gets raw pointers to the clock, the
    // container and the global state. Those objects have to stay alive as long as the view does.
    class ToolsViewTest : public WidgetTestSupport::WindowTest
    {
    protected:
        ToolsViewTest()
        {
            // The member initialiser has already taken whatever language was current, so the
            // English texts are loaded and assigned here, before a test compares a label with
            // them.
            texts = AppLocalizations::load(Locale(u"en"_s));
            services.clock = &clock;
            // The same moment as the "now" in the subtitle test, so the direct call and the page
            // must agree on what counts as today.
            clock.setNow(QDateTime(QDate(2024, 5, 2), QTime(10, 30)));
        }

        void TearDown() override
        {
            // The page goes before the window that holds it.
            view.reset();
            WidgetTestSupport::WindowTest::TearDown();
        }

        // May be called several times in one test. Each call gives a new container and page, but
        // the session and the recording lists carry on, so a test that builds twice clears what it
        // compares.
        void build(QList<Profile> profiles = {}, bool developer = false)
        {
            // The old page holds raw pointers to the container and global state replaced below, so
            // it has to go first.
            view.reset();
            std::vector<StateOverride> overrides = buildAppStateOverrides(AppState {});
            overrides.push_back(profilesProvider.overrideWithValue(SharedList<Profile>(profiles)));
            container = std::make_unique<StateContainer>(services, overrides);
            // Set before the view exists, so the first list the page builds already follows the
            // requested developer mode.
            container->notifier(appSettingProvider).update([developer](AppSettingProps props) {
                props.developerMode = developer;
                return props;
            });
            global = std::make_unique<GlobalState>(ui, [this](const QString &text, LogLevel) { logs.append(text); });
            global->setContainer(*container);
            ToolsViewServices page;
            page.container = container.get();
            page.clock = &clock;
            page.global = global.get();
            page.session = session;
            // Records the choice and also writes it to the provider, as the page's routing summary
            // is expected to follow the provider. With the recording alone, the summary would stay
            // on the old mode.
            page.changeMode = [this](Mode mode) {
                modes.append(mode);
                container->notifier(patchClashConfigProvider).update([mode](PatchClashConfig config) {
                    config.mode = mode;
                    return config;
                });
            };
            // Records the mode before and after the choice and finishes at once, without opening a
            // dialog.
            page.globalModeNotice = [this](QWidget *, Mode previous, Mode next) -> QCoro::Task<> {
                notices.append({ previous, next });
                co_return;
            };
            page.manualCheckUpdate = [this]() -> QCoro::Task<> {
                // Counted before the wait, so a test can read the number right after a tap while
                // the check itself is still pending.
                ++checks;
                const Completer<> gate = checkGate;
                // Keeps the check running until the test completes the gate, which is how the busy
                // state can be observed.
                co_await gate;
            };
            page.appVersion = u"1.4.0"_s;
            // The other screens the entries open are not what these tests look at.
            for (const ToolsEntry entry : { ToolsEntry::customNodes, ToolsEntry::developer, ToolsEntry::about,
                     ToolsEntry::theme, ToolsEntry::advancedConfig })
                page.pages.insert(entry, [entry] { return testPage(ToolsView::entryTitle(entry)); });
            view = std::make_unique<ToolsView>(page, window.get());
            view->resize(800, 600);
            view->show();
        }

        // Gives an empty string when the label is missing, so a page without it fails the
        // comparison with the expected text instead of crashing.
        [[nodiscard]] QString subtitle() const
        {
            auto *label = view->findChild<QLabel *>(u"toolsSubscriptionSubtitle"_s);
            return label ? label->text() : QString();
        }

        // Searches the live widget tree on each call, so it can be polled while the list is being
        // rebuilt.
        [[nodiscard]] bool hasEntry(const QString &name) const { return view->findChild<QWidget *>(name) != nullptr; }

        AppLocalizations texts = AppLocalizations::current();
        FakeClock clock;
        StateServices services;
        RecordingUiHost ui;
        QStringList logs;
        std::unique_ptr<GlobalState> global;
        std::unique_ptr<StateContainer> container;
        std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
        QList<Mode> modes;
        QList<std::pair<Mode, Mode>> notices;
        int checks = 0;
        Completer<> checkGate;
        std::unique_ptr<ToolsView> view;
    };

    // Checks each state twice, first through the logic function and then on a built page, so a
    // failure tells whether the text or the page's use of it is wrong.
    TEST_F(ToolsViewTest, SubscriptionSubtitleStates)
    {
        const QDateTime now = QDateTime(QDate(2024, 5, 2), QTime(10, 30));
        // The split is by calendar day, not by elapsed hours. With now at 10:30 on 2 May, 00:05
        // that day is 10 h 25 min ago and reads as today, while 23:59 on 1 May is only six minutes
        // further back, 10 h 31 min, and already shows the date "05-01".
        const struct
        {
            const char *name;
            std::optional<Profile> profile;
            QString expected;
        } cases[] = {
            { "none", std::nullopt, texts.mvNoSubscriptionImported() },
            { "never", serviceProfile(std::nullopt), texts.mvTapBelowToFetchNodes() },
            { "today", serviceProfile(QDateTime(QDate(2024, 5, 2), QTime(0, 5))),
                texts.mvLastUpdatedTodayWith(u"00:05"_s) },
            { "yesterday 23:59", serviceProfile(QDateTime(QDate(2024, 5, 1), QTime(23, 59))),
                texts.mvLastUpdatedWith(u"05-01"_s, u"23:59"_s) },
        };
        for (const auto &c : cases) {
            EXPECT_EQ(ToolsLogic::subscriptionSubtitle(c.profile, now), c.expected) << c.name;
            build(c.profile ? QList<Profile> { *c.profile } : QList<Profile> {});
            EXPECT_EQ(subtitle(), c.expected) << c.name << " on the page";
        }
    }

    TEST_F(ToolsViewTest, UpdateImportsWithoutAServiceProfileAndRefreshesWithOne)
    {
        // The label "mine" does not start with "svc", so a profile exists but none belongs to the
        // service. The update therefore asks for the plan guidance and then imports.
        build({ Profile::normal(ProfileId(3), u"mine"_s, u"https://mine.example/s"_s) });
        runTask(view->updateSubscription());
        EXPECT_EQ(session->calls, QStringList({ u"guide"_s, u"import"_s }));
        EXPECT_EQ(session->notices, QStringList({ texts.mvSubscriptionUpdated() }));

        // The session outlives the rebuild, so the lines of the first half must go before the
        // second is compared.
        session->calls.clear();
        session->notices.clear();
        build({ serviceProfile(std::nullopt) });
        session->updateOk = false;
        runTask(view->updateSubscription());
        // With a service profile the refresh comes first, and the guidance is asked for after it
        // has failed. Because the guidance declines here, the user gets the retry notice.
        EXPECT_EQ(session->calls, QStringList({ u"refresh svc 1"_s, u"guide"_s }));
        EXPECT_EQ(session->notices, QStringList({ texts.mvUpdateFailedRetry() }));

        // The plan guidance takes over from the failure notice.
        session->calls.clear();
        session->notices.clear();
        session->guides = true;
        // Still the failing refresh on the same page; the one difference is that the guidance now
        // reports that it has taken over.
        runTask(view->updateSubscription());
        EXPECT_TRUE(session->notices.isEmpty());
    }

    TEST_F(ToolsViewTest, DeveloperEntriesFollowTheSettingLive)
    {
        build();
        EXPECT_FALSE(hasEntry(u"toolsEntry_customNodes"_s));
        EXPECT_FALSE(hasEntry(u"toolsEntry_developer"_s));
        container->notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        // The page is not built again by the test: the new entries must appear on the existing
        // view once the setting change reaches it.
        EXPECT_TRUE(TestWait::until([&] { return hasEntry(u"toolsEntry_customNodes"_s); }));
        EXPECT_TRUE(hasEntry(u"toolsEntry_developer"_s));
        container->notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = false;
            return props;
        });
        EXPECT_TRUE(TestWait::until([&] { return !hasEntry(u"toolsEntry_developer"_s); }));
    }

    TEST_F(ToolsViewTest, ARebuiltListNeverOutlivesTheView)
    {
        build();
        // A guarded pointer turns null when the widget is destroyed, so it can be tested after the
        // list may have been deleted.
        const QPointer<QWidget> first = view->findChild<QWidget *>(u"toolsList"_s);
        ASSERT_FALSE(first.isNull());
        container->notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        ASSERT_TRUE(TestWait::until([&] { return hasEntry(u"toolsEntry_customNodes"_s); }));
        // Until its deferred delete the old list is no window that language
        // changes reach after the view went, and it goes with the view.
        if (first) {
            EXPECT_FALSE(first->isWindow());
        }
        // Holds in both cases: a list that still exists must not be a top-level widget, and a null
        // pointer is not in that list either.
        EXPECT_FALSE(QApplication::topLevelWidgets().contains(first.data()));
        container->notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = false;
            return props;
        });
        // Collected while the view still exists, since its children cannot be searched afterwards.
        // There can be more than one match, as a replaced list may still be waiting for its
        // deferred delete.
        QList<QPointer<QWidget>> lists;
        for (QWidget *list : view->findChildren<QWidget *>(u"toolsList"_s))
            lists.append(list);
        // Reset with the second setting change possibly still on its way, so the view has to take
        // down old and current lists by itself. No event loop runs between this and the checks.
        view.reset();
        for (const QPointer<QWidget> &list : lists)
            EXPECT_TRUE(list.isNull());
        EXPECT_TRUE(first.isNull());
    }

    TEST_F(ToolsViewTest, TwoQuickTapsRunOneVersionCheck)
    {
        build();
        auto *entry = view->findChild<ListItem *>(u"toolsVersionItem"_s);
        ASSERT_NE(entry, nullptr);
        entry->tap();
        // The first check is still held by the gate, so this tap must be ignored rather than
        // queued: the counter stays at 1.
        entry->tap();
        EXPECT_EQ(checks, 1);
        EXPECT_TRUE(view->isCheckingVersion());
        checkGate.complete();
        EXPECT_TRUE(TestWait::until([&] { return !view->isCheckingVersion(); }));
        // Once the busy state has cleared, a tap must start a new check; the counter going to 2
        // shows that the guard is released.
        entry->tap();
        EXPECT_EQ(checks, 2);
    }

    TEST_F(ToolsViewTest, SignOutEndsTheSessionWhateverTheClearingDid)
    {
        build();
        session->confirmAnswer = false;
        runTask(view->signOut());
        // Declining the question must stop before the transition begins, so nothing but the
        // confirm line is recorded.
        EXPECT_EQ(session->calls.size(), 1) << "only the question";

        session->calls.clear();
        session->confirmAnswer = true;
        // Makes the clearing fail while the user agrees, to show that a failure does not keep the
        // user signed in.
        session->clearResult = tl::make_unexpected(u"locked"_s);
        runTask(view->signOut());
        // The order matters: the transition opens before anything is cleared and closes after the
        // logout. It closes with the token 7 it was given and with 0, since the clearing failed.
        EXPECT_EQ(session->calls,
            QStringList({ u"confirm %1|%2|%3|%4"_s.arg(
                              texts.mvSignOut(), texts.mvSignOutConfirmShort(), texts.cancel(), texts.mvExit()),
                u"begin"_s, u"clear"_s, u"logout"_s, u"end 7 0"_s }));
    }

    TEST_F(ToolsViewTest, RoutingSheetChoosesAndExplainsGlobalOnce)
    {
        build();
        view->openRouting();
        auto *globalOption = window->findChild<ListItem *>(u"routingGlobalOption"_s);
        ASSERT_NE(globalOption, nullptr);
        globalOption->tap();
        // Read straight after the tap, so the choice has to reach the hook without waiting for an
        // animation or the event loop.
        EXPECT_EQ(modes, QList<Mode>({ Mode::global }));
        ASSERT_EQ(notices.size(), 1);
        // The test sets no mode, so the previous one is the configuration's initial mode, rule. It
        // must be read before the change is applied, or both halves of the pair would be global.
        EXPECT_EQ(notices.first(), std::pair(Mode::rule, Mode::global));
        auto *summary = view->findChild<QLabel *>(u"toolsRoutingSubtitle"_s);
        EXPECT_TRUE(TestWait::until([&] {
            // Looked up again on each pass, so the check does not rely on a label that a rebuild
            // may have replaced.
            summary = view->findChild<QLabel *>(u"toolsRoutingSubtitle"_s);
            return summary && summary->isVisible() && summary->text() == texts.mvGlobalModeSummary();
        }));

        // From global mode, global again: the previous mode is global.
        EXPECT_TRUE(TestWait::until([&] { return !window->findChild<ListItem *>(u"routingGlobalOption"_s); }));
        // The wait above matters: while the first sheet is still closing, the search below could
        // find its option instead of the new one.
        view->openRouting();
        globalOption = window->findChild<ListItem *>(u"routingGlobalOption"_s);
        ASSERT_NE(globalOption, nullptr);
        globalOption->tap();
        ASSERT_EQ(notices.size(), 2);
        // The hook is called even though the mode does not change. The page passes both modes on
        // and leaves it to the hook to decide what to show.
        EXPECT_EQ(notices.last(), std::pair(Mode::global, Mode::global));
    }

    TEST_F(ToolsViewTest, DirectModeWarnsAndTheSheetMarksSmartRouting)
    {
        build();
        // Direct mode is set through the provider, not through the sheet, so the page has to cope
        // with a mode chosen elsewhere.
        container->notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
            config.mode = Mode::direct;
            return config;
        });
        EXPECT_TRUE(TestWait::until([&] {
            auto *summary = view->findChild<QLabel *>(u"toolsRoutingSubtitle"_s);
            return summary && summary->isVisible() && summary->text() == texts.mvDirectModeSummary();
        }));
        view->openRouting();
        auto *rule = window->findChild<ListItem *>(u"routingRuleOption"_s);
        ASSERT_NE(rule, nullptr);
        // The trailing widget is the selection mark. In direct mode it sits on the rule option,
        // while the global option has none.
        EXPECT_NE(rule->tile()->props().trailing, nullptr) << "smart routing is marked";
        auto *globalOption = window->findChild<ListItem *>(u"routingGlobalOption"_s);
        EXPECT_EQ(globalOption->tile()->props().trailing, nullptr);
    }

    TEST(ToolsLogicTest, LanguageNames)
    {
        // The text for no chosen language comes from the current localisation, so the language is
        // fixed before anything is compared.
        AppLocalizations::load(Locale(u"en"_s));
        const AppLocalizations texts = AppLocalizations::current();
        EXPECT_EQ(ToolsLogic::languageName(std::nullopt), texts.defaultText());
        // Languages are named in their own script, whatever language the interface uses; only the
        // default entry is translated.
        EXPECT_EQ(ToolsLogic::languageName(u"zh_Hant"_s), u"繁體中文"_s);
        EXPECT_EQ(ToolsLogic::languageName(u"ja"_s), u"日本語"_s);
        EXPECT_EQ(ToolsLogic::languageOptions().first(), QString());
        // Has to be raised or lowered together with the options whenever a language is added or
        // removed.
        EXPECT_EQ(ToolsLogic::languageOptions().size(), 6);
    }
}

#include "views/shell/ShellPages.h"

namespace
{
    // Keeps the wiring and the pending list in step: once an entry is wired, its name has to leave
    // the list, and an entry without a hook has to be on it.
    TEST(ToolsHooksTest, EveryEntryIsWiredOrListedAsPending)
    {
        // Entries are checked only if they stand in this table, so a new one must be added here
        // with the name used in the pending list.
        const std::pair<ToolsEntry, const char *> entries[] = {
            { ToolsEntry::customNodes, "customNodes" },
            { ToolsEntry::buyOrRenew, "buyOrRenew" },
            { ToolsEntry::userCenter, "userCenter" },
            { ToolsEntry::referralRewards, "referralRewards" },
            { ToolsEntry::announcements, "announcements" },
            { ToolsEntry::dataUsage, "dataUsage" },
            { ToolsEntry::reportIssue, "reportIssue" },
            { ToolsEntry::theme, "theme" },
            { ToolsEntry::developer, "developer" },
            { ToolsEntry::about, "about" },
            { ToolsEntry::application, "application" },
            { ToolsEntry::basicConfig, "basicConfig" },
            { ToolsEntry::backupAndRestore, "backupAndRestore" },
            { ToolsEntry::hotkeys, "hotkeys" },
            { ToolsEntry::advancedConfig, "advancedConfig" },
        };
        // An empty context is enough because the hooks are only tested for being set; none of them
        // is called.
        const ToolsViewServices services = shellToolsServices(ShellPageContext {});
        QStringList pending;
        for (const auto &[hook, filledBy] : pendingShellPageHooks())
            pending.append(hook);
        for (const auto &[entry, name] : entries) {
            // A missing key yields an empty function, which counts as not wired. Either a page or
            // an action is enough.
            const bool wired = services.pages.value(entry) || services.actions.value(entry);
            // Exactly one listing counts. The entry "theme" is looked up as "toolsPage.theme", and
            // an unwired entry listed twice fails like one not listed at all.
            const bool listed = pending.count(u"toolsPage."_s + QString::fromLatin1(name)) == 1;
            EXPECT_NE(wired, listed) << name << (wired ? " is wired and still listed" : " is neither wired nor listed");
        }
        EXPECT_TRUE(
            services.profilesPage && services.logsPage && services.networkSettings && services.globalModeNotice);
        // The support entries come with the session's support features (the
        // journeys check them wired); they are never left pending.
        for (const char *name : { "contactSupport", "myTickets", "quickTour" })
            EXPECT_FALSE(pending.contains(u"toolsPage."_s + QString::fromLatin1(name))) << name;
    }
}
