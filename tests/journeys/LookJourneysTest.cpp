// The landed screens as a user sees them, at the three window sizes people
// use, light and dark, and in the languages with the longest and the widest
// labels: Home, the proxies page, the side bar, a notice, the shop with its
// method sheet and checkout, and the orders page. Each step checks what a
// user would call broken and saves the window under the test artifacts
// (look-pages/). The shop's plan chips are checked in Russian, whose chips
// are the longest; the side bar's header and list in all five languages at
// the two smaller sizes.

#include <QAbstractButton>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "motion/Motion.h"
#include "overlays/Notifier.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "theme/Theme.h"
#include "views/dashboard/CurrentRoute.h"
#include "views/dashboard/DashboardView.h"
#include "views/melvora/MelvoraOrdersPage.h"
#include "views/melvora/MelvoraQrCode.h"
#include "views/melvora/MelvoraShopPage.h"
#include "views/shell/Navigation.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    // Passed to TestWait::until where a step has more to wait for than a repaint, such as
    // connecting, loading plans or changing language. Calls without it keep the helper's own
    // default.
    constexpr std::chrono::seconds lookPageWait { 30 };

    // Keeps the folder name in one place, so every shot of these tests lands together and only the
    // file name has to be unique. Two shots with the same name would compete for one file, which
    // is why callers put size, brightness or language into it.
    void lookShot(const JourneyClient &client, const QString &name)
    {
        client.saveShot(u"look-pages"_s, name);
    }

    // Holds the look of the application for one test: it remembers the theme on construction, lets
    // the test change brightness and window size, and puts the theme back when it goes out of
    // scope. Tests declare it after the client, so it is destroyed first and its reference stays
    // valid. A failed ASSERT returns from the test body, so the destructor runs on that path too.
    struct LookSetup
    {
        explicit LookSetup(const JourneyClient &journeyClient)
            : client(journeyClient)
            , original(material::Theme::instance().settings())
        {
            // A scale of zero leaves animations no duration, so a shot shows the end state and not
            // a frame on the way there. The destructor sets 1.0, not the scale found here.
            material::Motion::setDurationScale(0.0);
        }
        ~LookSetup()
        {
            // Theme and motion scale belong to the whole process, not to this client, so a later
            // test in the same run would otherwise start with the last brightness and no
            // animations.
            material::Theme::instance().setSettings(original);
            material::Motion::setDurationScale(1.0);
        }
        // A copy would have a destructor of its own and reset the shared theme and motion scale
        // while the first object is still in use.
        LookSetup(const LookSetup &) = delete;
        LookSetup &operator=(const LookSetup &) = delete;

        void themed(bool dark) const
        {
            // Starts from the remembered settings on each call, so only the brightness differs and
            // repeated calls do not build on one another. It is const because it changes the
            // shared Theme, not this object.
            material::ThemeSettings theme = original;
            theme.brightness = dark ? material::Brightness::dark : material::Brightness::light;
            material::Theme::instance().setSettings(theme);
        }
        [[nodiscard]] bool sized(const QSize &size) const
        {
            client.window()->resize(size);
            // The window may take its new size only after events have run, so the size is waited
            // for. The result is false if the window never reaches exactly this size, and callers
            // must assert on it before taking a shot named after the size.
            return TestWait::until([&] { return client.window()->size() == size; });
        }
        [[nodiscard]] static QString tag(const QSize &size, bool dark)
        {
            // QSize(900, 660) with dark set gives "900x660-dark". The tag goes into file names and
            // step names, so it has to tell apart every round of the loops that use it.
            return u"%1x%2-%3"_s.arg(size.width()).arg(size.height()).arg(dark ? u"dark"_s : u"light"_s);
        }

        // A reference, not a copy: the client must outlive this object.
        const JourneyClient &client;
        // Read in the constructor's initializer list, before any call to themed(), so it holds the
        // theme as the test found it.
        const material::ThemeSettings original;
    };

    // Goes through two brightnesses and three sizes, six rounds in one signed-in client. Each
    // round leaves Home scrolled to the top and the notices cleared, because the next one starts
    // from the same window.
    TEST(LookJourneys, homeProxiesSideBarAndNoticesAtEverySizeLightAndDark)
    {
        JourneySteps steps("home, proxies, side bar and notices");
        JourneyMachine machine;
        JourneyClient client(machine);
        // A fatal failure inside a helper only returns from that helper. The wrapper makes the
        // test stop as well, so later steps do not run on a client that never started or signed
        // in.
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const LookSetup look(client);

        for (const bool dark : { false, true }) {
            look.themed(dark);
            for (const QSize size : { QSize(900, 660), QSize(1040, 760), QSize(1440, 900) }) {
                const QString tag = LookSetup::tag(size, dark);
                JOURNEY_STEP(steps, QString(u"Home at "_s + tag).toStdString());
                ASSERT_TRUE(look.sized(size));
                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
                auto *home = client.shown<DashboardView>(Navigation::pageObjectName(PageLabel::dashboard));
                ASSERT_NE(home, nullptr);
                QScrollBar *bar = home->scrollArea()->verticalScrollBar();
                // The page can keep a scroll position from earlier, so the first shot is forced to
                // the top.
                bar->setValue(0);
                lookShot(client, u"home-"_s + tag);
                // The maximum is 0 when the whole page fits the window; a second shot would then
                // be the same picture, so "home-scrolled-" files exist only for sizes where the
                // page scrolls.
                if (bar->maximum() > 0) {
                    bar->setValue(bar->maximum());
                    lookShot(client, u"home-scrolled-"_s + tag);
                    bar->setValue(0);
                }

                JOURNEY_STEP(steps, QString(u"proxies at "_s + tag).toStdString());
                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
                ASSERT_NE(client.shown(u"proxiesTabBar"_s), nullptr);
                lookShot(client, u"proxies-"_s + tag);

                JOURNEY_STEP(steps, QString(u"a joined notice at "_s + tag).toStdString());
                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
                auto *notifier = material::Notifier::of(client.window());
                ASSERT_NE(notifier, nullptr);
                // Two messages are raised back to back, without handling events between them, so
                // the shot shows how the notifier presents both together.
                notifier->show(u"Enhanced mode is not available on this machine for now."_s);
                notifier->show(u"System proxy has been turned on; apps that follow it now use Melvora."_s);
                // Lets pending layout and paint events run; without it the shot could be taken
                // before the notices are drawn.
                QCoreApplication::processEvents();
                lookShot(client, u"notice-"_s + tag);
                // Otherwise the notices could still lie over Home in the next round's first shot.
                notifier->clear();
            }
        }
    }

    TEST(LookJourneys, globalModeNamesTheNodeTheTrafficTakes)
    {
        JourneySteps steps("global mode route");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const LookSetup look(client);
        // One fixed size serves this whole test; the tag of the closing shots repeats it by hand,
        // so both must be changed together.
        ASSERT_TRUE(look.sized(QSize(1040, 760)));

        JOURNEY_STEP(steps, "connect");
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        // The title is compared with the localized text, not a literal, so the check follows
        // whatever language the client runs in. Routing is switched only after this wait has
        // succeeded.
        ASSERT_TRUE(TestWait::until(
            [&] { return client.connectTitle() == AppLocalizations::current().mvConnected(); }, lookPageWait))
            << "the connect button reads " << client.connectTitle().toStdString();

        JOURNEY_STEP(steps, "switch to All via proxy");
        StateContainer *container = ClientRuntimeProbe::container(client.runtime());
        ASSERT_NE(container, nullptr);
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsRoutingItem"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"routingGlobalOption"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"globalModeGotItButton"_s));
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        auto *route = client.shown<CurrentRoute>(u"currentRoute"_s);
        ASSERT_NE(route, nullptr);
        // The banner is waited for before the title is judged, so the check below does not start
        // on the card as it was before the switch.
        ASSERT_TRUE(TestWait::until([&] { return route->banner() != nullptr; }, lookPageWait));

        JOURNEY_STEP(steps, "the card names a node, not a group");
        // The names are copied once, before the wait, and the lambda below compares the title with
        // this fixed list each time it polls.
        const QStringList groups = [&] {
            QStringList names;
            for (const Group &group : *container->read(groupsProvider))
                names.append(group.name);
            return names;
        }();
        // Once "GLOBAL" is bound to the service's group, the card follows
        // the chain down to the node.
        EXPECT_TRUE(TestWait::until(
            [&] { return !groups.contains(route->title()) && route->title() != u"DIRECT"_s; }, lookPageWait))
            << route->title().toStdString() << " is a group or the direct route";
        for (const bool dark : { false, true }) {
            look.themed(dark);
            // Taken after the wait above, so the pictures show the card once its title has settled
            // on a node.
            lookShot(client, u"home-global-"_s + LookSetup::tag(QSize(1040, 760), dark));
        }
    }

    TEST(LookJourneys, homeAndSideBarInJapaneseAndRussian)
    {
        JourneySteps steps("other languages");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const LookSetup look(client);
        StateContainer *container = ClientRuntimeProbe::container(client.runtime());
        ASSERT_NE(container, nullptr);
        const QStringList english = client.sideBarItems();
        // Runs on every way out of the test, a failed ASSERT included, and clears the chosen
        // locale. It is declared after the client and so runs while the client still exists.
        const auto restore = qScopeGuard([container] {
            container->notifier(appSettingProvider).update([](AppSettingProps props) {
                props.locale = std::nullopt;
                return props;
            });
        });
        for (const QString &language : { u"ja"_s, u"ru"_s }) {
            JOURNEY_STEP(steps, language.toStdString());
            // As a user does: from the settings page, then back to Home.
            ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
            container->notifier(appSettingProvider).update([language](AppSettingProps props) {
                props.locale = language;
                return props;
            });
            ASSERT_TRUE(TestWait::until([&] { return client.sideBarItems() != english; }, lookPageWait));
            for (const QSize size : { QSize(900, 660), QSize(1040, 760) }) {
                ASSERT_TRUE(look.sized(size));
                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
                for (const bool dark : { false, true }) {
                    look.themed(dark);
                    // The two-argument arg() fills both places in one pass, giving names such as
                    // "home-ja-900x660-light". Two languages, two sizes and two brightnesses make
                    // eight files.
                    lookShot(client, u"home-%1-%2"_s.arg(language, LookSetup::tag(size, dark)));
                }
            }
        }
    }

    // Five languages at two sizes give ten rounds. The faults come from the client as lines of
    // text, and an empty list means the side bar passed.
    TEST(LookJourneys, sideBarKeepsTheBrandsNameInEveryLanguageAtTheSmallSizes)
    {
        JourneySteps steps("the side bar's header in every language");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const LookSetup look(client);
        // Declared after the client and the look, so the language is reset before either is
        // destroyed.
        const auto restore = qScopeGuard([&client] { client.setLanguage(std::nullopt); });
        // Each differs from the one before, so its rows show when it is loaded.
        for (const QString &language : { u"zh_CN"_s, u"zh_Hant"_s, u"ja"_s, u"ru"_s, u"en"_s }) {
            // Taken anew in every round, so the wait compares with the language just left and not
            // with the one the test began in. Two neighbours in the list with equal rows would
            // make the wait time out.
            const QStringList before = client.sideBarItems();
            client.setLanguage(language);
            ASSERT_TRUE(TestWait::until([&] { return client.sideBarItems() != before; }, lookPageWait))
                << language.toStdString();
            for (const QSize size : { QSize(900, 660), QSize(1040, 760) }) {
                const QString tag = u"%1-%2x%3"_s.arg(language).arg(size.width()).arg(size.height());
                JOURNEY_STEP(steps, tag.toStdString());
                ASSERT_TRUE(look.sized(size));
                // The faults are gathered first, the shot is saved next, and only then is the
                // result judged. A failing round therefore still leaves its picture, and EXPECT
                // lets the remaining rounds run.
                const QStringList faults = client.sideBarFaults();
                lookShot(client, u"sidebar-"_s + tag);
                EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            }
        }
    }

    TEST(LookJourneys, shopMethodSheetCheckoutAndOrdersDark)
    {
        JourneySteps steps("shop look");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const LookSetup look(client);
        // Saves whatever is open at both sizes, so sheets and dialogs stay open while the window
        // is resized under them. The lambda returns nothing, as ASSERT requires, and its callers
        // wrap it so that a failed resize ends the test. It leaves the window at 1440x900, the
        // size at which the next click happens.
        const auto shots = [&](const QString &name) {
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
                ASSERT_TRUE(look.sized(size));
                QCoreApplication::processEvents();
                lookShot(client, name + u"-"_s + LookSetup::tag(size, true));
            }
        };
        // Must come before the first shot, because the tag in the lambda above is fixed to dark.
        look.themed(true);

        JOURNEY_STEP(steps, "the shop");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::shop));
        ASSERT_NE(client.shown<MelvoraShopPage>(Navigation::pageObjectName(PageLabel::shop)), nullptr);
        // The page can be shown before its plans are there; the buy button marks the point where a
        // plan can be clicked.
        ASSERT_TRUE(TestWait::until([&] { return client.isShown(u"planBuyButton"_s); }, lookPageWait));
        ASSERT_NO_FATAL_FAILURE(shots(u"shop"_s));

        JOURNEY_STEP(steps, "the method sheet");
        ASSERT_NO_FATAL_FAILURE(client.click(u"planBuyButton"_s));
        ASSERT_NE(client.shown(u"planPeriodSheet"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(shots(u"period-sheet"_s));
        // The period sheet leads on to the method sheet, so the two are walked in this order, each
        // checked as shown before it is shot.
        ASSERT_NO_FATAL_FAILURE(client.click(u"periodBuyButton"_s));
        ASSERT_NE(client.shown(u"melvoraMethodSheet"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(shots(u"method-sheet"_s));

        JOURNEY_STEP(steps, "the QR checkout");
        ASSERT_NO_FATAL_FAILURE(client.click(u"melvoraPayTile"_s));
        ASSERT_NE(client.shown<MelvoraQrCodeView>(u"melvoraQrCode"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(shots(u"qr-checkout"_s));

        JOURNEY_STEP(steps, "the orders page");
        // The orders page is opened only once the waiting dialog has gone, since it would cover
        // the card to be clicked. The limit is twice lookPageWait.
        ASSERT_TRUE(
            TestWait::until([&] { return !client.isShown(u"melvoraPayWaitDialog"_s); }, std::chrono::seconds(60)));
        ASSERT_NO_FATAL_FAILURE(client.click(u"myOrdersCard"_s));
        auto *orders = client.shown<MelvoraOrdersPage>(u"melvoraOrdersPage"_s);
        ASSERT_NE(orders, nullptr);
        // Both conditions are needed: a list that is not loading may still be empty, and the shots
        // are meant to show orders.
        ASSERT_TRUE(TestWait::until([&] { return !orders->isLoading() && !orders->orders().isEmpty(); }, lookPageWait));
        ASSERT_NO_FATAL_FAILURE(shots(u"orders"_s));
    }

    TEST(LookJourneys, shopPlanChipsFitInRussianAtEverySizeLightAndDark)
    {
        JourneySteps steps("shop in Russian");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        // This test looks only at the shop, so it signs in without awaiting the import.
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        const LookSetup look(client);
        const auto restore = qScopeGuard([&client] { client.setLanguage(std::nullopt); });
        client.setLanguage(u"ru"_s);
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::shop));
        ASSERT_TRUE(TestWait::until(
            [&] {
                // No chip exists until plans have loaded, so null counts as not yet. The Russian
                // unit in the text shows that the plans are there and the language has reached
                // them.
                const auto *chip = client.findShown<TooltipText>(u"planChipText"_s);
                return chip && chip->text().contains(u"ГБ"_s);
            },
            lookPageWait))
            << "the shop shows no Russian plan chips";

        for (const bool dark : { false, true }) {
            look.themed(dark);
            for (const QSize size : { QSize(900, 660), QSize(1040, 760), QSize(1440, 900) }) {
                const QString tag = LookSetup::tag(size, dark);
                JOURNEY_STEP(steps, QString(u"the shop at "_s + tag).toStdString());
                ASSERT_TRUE(look.sized(size));
                // Every chip lies inside its card's row; its text is cut off
                // only when the chip alone is wider than the row.
                const auto laidOut = [&] {
                    bool fits = true;
                    for (QWidget *row : client.findAll(u"planChips"_s)) {
                        // Rows that are not on screen need not have been laid out for this size,
                        // so they are not judged.
                        if (!row->isVisible())
                            continue;
                        for (QWidget *chip : row->findChildren<QWidget *>(u"planChip"_s)) {
                            const auto *text = chip->findChild<TooltipText *>(u"planChipText"_s);
                            const bool alone = chip->sizeHint().width() <= row->width();
                            // A missing text label stops the chain before text is used, so it
                            // counts as a failure and not a crash.
                            fits = fits && text && row->rect().contains(chip->geometry())
                                && text->isOverflowing() != alone;
                        }
                    }
                    return fits;
                };
                // Polled because the rows are laid out again after the resize. EXPECT keeps going
                // on failure, so the shot of the faulty layout is still saved.
                EXPECT_TRUE(TestWait::until(laidOut)) << "a plan chip is clipped at " << tag.toStdString();
                lookShot(client, u"shop-ru-"_s + tag);
            }
        }
    }
}
