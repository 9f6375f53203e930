// A language switch as a user makes it, in "Account & settings": every page
// already built (Home, the proxies page, the settings page itself) and the
// side bar read the new language at once, without a restart; the first-time
// tip on Home reads it too.

#include <QLabel>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "views/home/HomePageView.h"
#include "views/proxies/ProxiesTexts.h"
#include "views/shell/Navigation.h"
#include "views/shell/SidebarItems.h"
#include "widgets/CommonScaffold.h"

using namespace Qt::StringLiterals;

namespace
{
    // Time limit for the waits where a page is built or texts have to change language; the other
    // waits in these tests pass no limit and use the default of TestWait::until.
    constexpr std::chrono::seconds languageWait { 30 };

    /// The title the built page of `label` shows; empty when it is not built.
    QString switchPageTitle(const JourneyClient &client, PageLabel label)
    {
        // Each missing link (no home view, page not built, no scaffold in it) ends in an empty
        // title instead of a crash, so this can be polled while the page is still being built. The
        // window itself is not checked, so the client must have been started.
        const auto *view = client.window()->findChild<HomePageView *>(u"homePageView"_s);
        QWidget *page = view ? view->pageOf(label) : nullptr;
        const auto *scaffold = page ? page->findChild<CommonScaffold *>() : nullptr;
        return scaffold ? scaffold->title() : QString();
    }

    /// The text of the shown label `name`; empty when none is shown.
    QString switchLabelText(const JourneyClient &client, const QString &name)
    {
        // findShown looks once and returns null quietly, whereas shown would wait and fail the
        // test, which would not suit a condition that is polled.
        const QLabel *label = client.findShown<QLabel>(name);
        return label ? label->text() : QString();
    }

    TEST(LanguageSwitchJourneys, aTraditionalChineseSystemGetsTraditionalChineseAlsoWhenChosen)
    {
        JourneySteps steps("Traditional Chinese system");
        // Declared before the client so that the language is in place when it starts. Destruction
        // runs in reverse, so the environment comes back only after the client has quit.
        const JourneySystemLanguage system("zh_TW.UTF-8");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());

        JOURNEY_STEP(steps, "the first start speaks the system's language");
        ASSERT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }));
        // Compared with a literal rather than the client's own translation: a fallback to
        // Simplified Chinese would agree with itself but not with this text.
        EXPECT_TRUE(TestWait::until(
            [&] { return switchLabelText(client, u"signInTitleLabel"_s) == u"登入帳戶"_s; }, languageWait))
            << switchLabelText(client, u"signInTitleLabel"_s).toStdString();
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // The expected label comes from the client's own function, so this shows only that the
        // side bar agrees with it; the literal on the next line pins down which language that is.
        EXPECT_TRUE(client.sideBarItems().contains(melvoraNavLabel(PageLabel::dashboard, true)));
        EXPECT_EQ(AppLocalizations::current().tools(), u"帳戶與設定"_s);

        JOURNEY_STEP(steps, "choose 繁體中文 in Account & settings");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsLanguageItem"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"optionRow5"_s));
        // The window already read Traditional Chinese before the click, so only the stored locale
        // can show that the choice was taken. The title check that follows then shows that
        // choosing it did not switch the texts away.
        EXPECT_TRUE(TestWait::until(
            [&] { return client.container().read(appSettingProvider).locale == std::optional(u"zh_Hant"_s); }));
        EXPECT_TRUE(
            TestWait::until([&] { return switchPageTitle(client, PageLabel::tools) == u"帳戶與設定"_s; }, languageWait))
            << switchPageTitle(client, PageLabel::tools).toStdString();
        client.saveShot(u"language-switch"_s, u"tools-zh_TW-system"_s);
    }

    TEST(LanguageSwitchJourneys, builtPagesAndTheSideBarFollowALanguageChosenInSettings)
    {
        JourneySteps steps("language switch");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        ASSERT_NE(ClientRuntimeProbe::container(client.runtime()), nullptr);
        // Runs on every way out, including a failed ASSERT, and before the client is destroyed
        // because it is declared after it.
        const auto restore = qScopeGuard([&client] { client.setLanguage(std::nullopt); });

        JOURNEY_STEP(steps, "build Home, the proxies page and the settings page in English");
        // Noted while Home is still the page on view, since the next steps leave it.
        const bool tipShown = client.isShown(u"connectTipLabel"_s);
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
        // The page has to exist before the first switch; built afterwards, it would simply be
        // created in the new language and prove nothing about following a change.
        ASSERT_TRUE(TestWait::until([&] { return client.isShown(u"proxiesTabBar"_s); }, languageWait));
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NE(client.shown(u"toolsPage"_s), nullptr);

        // Each row: the option's place in the language list and its name.
        const struct
        {
            int option;
            const char *language;
        } switches[] = { { 4, "zh_CN" }, { 5, "zh_Hant" }, { 2, "ja" }, { 3, "ru" } };
        // The rows build on each other: every switch starts from the language of the row before,
        // so neighbouring rows must differ.
        for (const auto &row : switches) {
            JOURNEY_STEP(steps, std::string("choose ") + row.language + " in Account & settings");
            // Taken before the click so that the wait below can notice the change without knowing
            // the new texts. Choosing the language already shown would leave the list equal and
            // run into the time limit.
            const QStringList before = client.sideBarItems();
            ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
            ASSERT_NO_FATAL_FAILURE(client.click(u"toolsLanguageItem"_s));
            // The option number becomes part of the object name: 4 gives "optionRow4", the row for
            // zh_CN.
            ASSERT_NO_FATAL_FAILURE(client.click(u"optionRow%1"_s.arg(row.option)));
            ASSERT_TRUE(TestWait::until([&] { return client.sideBarItems() != before; }, languageWait));
            // Fetched only once the side bar has changed; fetched before the click, it would hold
            // the previous language's texts.
            const AppLocalizations texts = AppLocalizations::current();

            JOURNEY_STEP(steps, std::string(row.language) + ": the side bar and the settings page");
            const QStringList items = client.sideBarItems();
            EXPECT_TRUE(items.contains(melvoraNavLabel(PageLabel::dashboard, true))
                && items.contains(melvoraNavLabel(PageLabel::proxies, true)))
                << items.join(u", "_s).toStdString();
            EXPECT_EQ(client.shown<SidebarLink>(u"updateSubscriptionLink"_s)->text(), texts.mvUpdateSubscription());
            EXPECT_TRUE(TestWait::until([&] { return switchPageTitle(client, PageLabel::tools) == texts.tools(); }))
                << switchPageTitle(client, PageLabel::tools).toStdString();

            JOURNEY_STEP(steps, std::string(row.language) + ": the proxies page");
            ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
            EXPECT_TRUE(TestWait::until(
                [&] { return switchPageTitle(client, PageLabel::proxies) == ProxiesTexts::title(); }, languageWait))
                << switchPageTitle(client, PageLabel::proxies).toStdString();

            JOURNEY_STEP(steps, std::string(row.language) + ": Home");
            ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
            EXPECT_TRUE(TestWait::until(
                [&] { return switchPageTitle(client, PageLabel::dashboard) == texts.dashboard(); }, languageWait))
                << switchPageTitle(client, PageLabel::dashboard).toStdString();
            // Without a tip at the start there is nothing to compare, so the check is skipped here
            // and the expectation after the loop reports the absence.
            if (tipShown) {
                EXPECT_TRUE(TestWait::until([&] {
                    return switchLabelText(client, u"connectTipLabel"_s) == texts.mvTipConnectFirst();
                })) << switchLabelText(client, u"connectTipLabel"_s).toStdString();
            }
            // One picture per language, such as "home-ja". Failed EXPECTs above do not stop the
            // round, so it is also saved when a text was wrong.
            client.saveShot(u"language-switch"_s, u"home-%1"_s.arg(QString::fromLatin1(row.language)));
        }
        // The first-time tip is on Home after sign-in.
        EXPECT_TRUE(tipShown) << "the first-time tip was not on Home after sign-in";
    }
}
