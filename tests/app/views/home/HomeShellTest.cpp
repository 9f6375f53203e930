/*
 * Runs the real HomeShell in a shown window and checks how pages, bars, badges and back requests
 * follow the shared state. The fixture's Navigation builds placeholder pages and counts the builds
 * per label, which separates a page that was kept from one built again. A test calls build()
 * first, then writes to the StateContainer or clicks a destination, and reads the outcome from the
 * page view, its navigators and the recorded exit calls. Motion is switched off by default, and
 * tests about sliding turn it on after build(). Size decides the layout: narrow has a bottom bar
 * and one navigator for the shell, wide has a side bar and a navigator for each page.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <set>

#include "TestPaths.h"
#include "Wait.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ShellState.h"
#include "manager/appstate/SidebarServices.h"
#include "motion/Motion.h"
#include "navigation/PageStack.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "providers/ViewState.h"
#include "theme/Theme.h"
#include "views/home/HomeBackScopeContainer.h"
#include "views/home/HomeNavigationBar.h"
#include "views/home/HomePageView.h"
#include "views/home/HomeShell.h"
#include "views/shell/AppSidebarContainer.h"
#include "views/shell/Navigation.h"
#include "views/shell/PagePlaceholder.h"
#include "widgets/LanguageFollow.h"
#include "widgets/Scopes.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The side bar's service links, answering neutrally.
    class QuietSidebarServices final : public SidebarServices
    {
    public:
        bool isMelvoraProfile(const Profile &) const override { return false; }
        // QCoro tasks start at once, so these answers are complete as soon as the caller receives
        // the task and no test has to wait for them.
        QCoro::Task<bool> importMelvoraSubscription() override { co_return true; }
        QCoro::Task<bool> refreshMelvoraProfile(Profile, bool) override { co_return true; }
        bool melvoraGuideIfNoPlan(QWidget *) override { return false; }
        // Questions are answered with no, so nothing that needs a confirmation goes ahead.
        QCoro::Task<bool> confirm(QString, QString, QString, QString) override { co_return false; }
        QCoro::Task<tl::expected<bool, QString>> clearMelvoraProfiles() override { co_return true; }
        int beginSessionTransition() override { return 0; }
        void endSessionTransition(int, bool) override { }
        void logout() override { }
        void destroyCsAlive() override { }
        void manualCheckUpdate() override { }
        QString appVersion() const override { return u"1.0.0"_s; }
        void showNotifier(const QString &) override { }
        void log(const QString &, LogLevel) override { }
    };

    // One labelled profile is enough for build(), which makes it the whole profile list.
    Profile homeProfile()
    {
        Profile profile;
        profile.label = u"mine"_s;
        return profile;
    }

    class HomeShellTest : public ::testing::Test
    {
    protected:
        HomeShellTest()
            : navigation([this](PageLabel label, QWidget *parent) {
                // The lambda uses builds, which is declared after navigation. That works because
                // it runs only when a page is requested, once the fixture is complete.
                ++builds[label];
                auto *page = new PagePlaceholder(label, parent);
                // The mark is set while the page is built, so a test has to fill following before
                // it calls build().
                if (following.count(label))
                    LanguageFollow::markFollowsLanguage(page);
                return page;
            })
        {
            AppLocalizations::load(Locale(u"en"_s));
            // Theme, language and motion are shared by the whole process, so each test sets them
            // anew and does not depend on what ran before.
            material::Theme::instance().setSettings({});
            material::Theme::instance().applyToApplication();
            // A scale of 0 ends animations at once, which lets tests check a page change right
            // after making it. The destructor sets the scale back to 1.
            material::Motion::setDurationScale(0.0);
            // This has to be set before build() creates the container from these services.
            stateServices.navigationItems = [this](bool hasProxies) { return navigation.getItems(hasProxies); };
        }
        ~HomeShellTest() override
        {
            // The shell is destroyed while motion is still off, before the normal scale returns
            // for later tests.
            shell.reset();
            material::Motion::setDurationScale(1.0);
        }

        void build(QSize size, std::vector<StateOverride> overrides = {})
        {
            // The old shell works with the old container, so it has to go before that container is
            // replaced.
            shell.reset();
            overrides.push_back(profilesProvider.overrideWithValue(SharedList<Profile>({ homeProfile() })));
            container = std::make_unique<StateContainer>(stateServices, overrides);
            // The view size in the state is separate from the widget's size. It is written before
            // the shell exists, so that the shell starts in the right layout instead of switching
            // to it.
            container->notifier(viewSizeProvider).setValue(QSizeF(size));
            shell = std::make_unique<HomeShell>(HomeShell::Dependencies {
                .container = *container,
                .sidebar = std::make_shared<QuietSidebarServices>(),
                .backOrExit = [this]() -> QCoro::Task<> {
                    exitCalls.append(container->read(backBlockProvider));
                    co_return;
                },
            });
            shell->resize(size);
            // isVisible() is true only below a shown window, so the visibility checks in the tests
            // depend on this.
            shell->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
        }

        void resizeTo(QSize size)
        {
            // Both sizes change together, as in build(); resizing the widget alone would leave the
            // state with the old size.
            container->notifier(viewSizeProvider).setValue(QSizeF(size));
            shell->resize(size);
        }

        void toPage(PageLabel label) { container->notifier(currentPageLabelProvider).toPage(label); }

        [[nodiscard]] HomePageView *view() const { return shell->pageView(); }
        [[nodiscard]] QWidget *page(PageLabel label) const { return view()->pageOf(label); }
        [[nodiscard]] bool pageVisible(PageLabel label) const
        {
            // False covers two cases, a page that is not built and a kept page that is hidden.
            // Tests that need to tell them apart also look at page().
            QWidget *built = page(label);
            return built && built->isVisible();
        }

        /// Runs one back request to its end.
        void back()
        {
            // The spy is connected before the request, so a back request that ends immediately is
            // counted too. backHandled also comes when a page refuses to close, so returning from
            // here does not mean that something was closed.
            QSignalSpy handled(shell->backScope(), &HomeBackScopeContainer::backHandled);
            shell->backScope()->requestBack();
            ASSERT_TRUE(TestWait::until([&] { return handled.count() == 1; }));
        }

        /// Pages that re-read their texts themselves.
        std::set<PageLabel> following;
        Navigation navigation;
        std::map<PageLabel, int> builds;
        StateServices stateServices;
        std::unique_ptr<StateContainer> container;
        std::unique_ptr<HomeShell> shell;
        /// Each call of the back-or-exit action, with the back-block flag at the time.
        QList<bool> exitCalls;
    };

    TEST_F(HomeShellTest, pageFollowsTheCurrentLabelAndKeepsOnlyKeptPages)
    {
        build(QSize(1200, 800));
        EXPECT_EQ(view()->shownLabel(), std::optional(PageLabel::dashboard));
        EXPECT_TRUE(pageVisible(PageLabel::dashboard));
        // Created after the first page is up, so it counts only the changes that follow.
        QSignalSpy shown(view(), &HomePageView::pageShown);

        // Detection is kept; the dashboard is not.
        toPage(PageLabel::detection);
        EXPECT_TRUE(pageVisible(PageLabel::detection));
        // Third place, after dashboard and shop, the same order as in the bottom bar of the narrow
        // layout.
        EXPECT_EQ(view()->shownIndex(), 2);
        EXPECT_EQ(page(PageLabel::dashboard), nullptr);
        EXPECT_EQ(shown.count(), 1);

        // Writing the same label again moves nothing.
        toPage(PageLabel::detection);
        EXPECT_EQ(shown.count(), 1);

        // A label that is not a destination of the layout changes nothing.
        toPage(PageLabel::logs);
        EXPECT_EQ(view()->shownLabel(), std::optional(PageLabel::detection));
        // pageIndex() looks up the label in the state and finds no destination for it, while
        // shownLabel() stays with the page on screen.
        EXPECT_EQ(view()->pageIndex(), -1);
        EXPECT_EQ(builds[PageLabel::logs], 0);

        toPage(PageLabel::shop);
        EXPECT_TRUE(pageVisible(PageLabel::shop));
        ASSERT_NE(page(PageLabel::detection), nullptr);
        EXPECT_FALSE(page(PageLabel::detection)->isVisible());
        toPage(PageLabel::detection);
        toPage(PageLabel::dashboard);
        // Detection was visited twice but built once, because it was only hidden in between. The
        // dashboard was dropped on leaving and had to be built again, and the shop page is gone
        // now that it has been left.
        EXPECT_EQ(builds[PageLabel::detection], 1);
        EXPECT_EQ(builds[PageLabel::dashboard], 2);
        EXPECT_EQ(builds[PageLabel::shop], 1);
        EXPECT_EQ(page(PageLabel::shop), nullptr);

        // The side bar's tap reaches the page the same way.
        shell->sidebar()->goToPage(PageLabel::support);
        EXPECT_TRUE(pageVisible(PageLabel::support));
    }

    TEST_F(HomeShellTest, unknownLabelAtStartShowsTheFirstPageUntilAKnownOneIsChosen)
    {
        // The override puts the label in place before the shell is built, so there is no earlier
        // page to stay on and the first destination is used.
        build(QSize(1200, 800), { currentPageLabelProvider.overrideWithValue(PageLabel::requests) });
        EXPECT_EQ(view()->shownLabel(), std::optional(PageLabel::dashboard));
        toPage(PageLabel::tools);
        EXPECT_TRUE(pageVisible(PageLabel::tools));
    }

    TEST_F(HomeShellTest, narrowLayoutHasTheBottomBarAndWideLayoutTheSideBar)
    {
        build(QSize(480, 800));
        auto *bar = shell->navigationBar();
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->height(), HomeNavigationBar::barHeight);
        EXPECT_FALSE(shell->sidebar()->sideBar()->isVisible());
        // Comparing name and text of each destination in one list also fixes their number and
        // order.
        QStringList names;
        for (const HomeNavDestination *destination : bar->destinations())
            names.append(destination->objectName() + u':' + destination->text());
        EXPECT_EQ(names,
            (QStringList { u"dashboardNavDestination:Home"_s, u"shopNavDestination:Plans"_s,
                u"detectionNavDestination:Check"_s, u"proxiesNavDestination:Lines"_s,
                u"supportNavDestination:Support"_s, u"toolsNavDestination:Me"_s }));
        // Pages of the narrow layout open their routes over the whole shell.
        EXPECT_EQ(material::PageStack::of(page(PageLabel::dashboard)), shell->rootNavigator());

        // A destination tap writes the label; the page and the selection follow.
        bar->destinationFor(PageLabel::proxies)->click();
        // The click is checked in the state first, because page and selection are meant to follow
        // from there.
        EXPECT_EQ(container->read(currentPageLabelProvider), PageLabel::proxies);
        EXPECT_TRUE(pageVisible(PageLabel::proxies));
        EXPECT_TRUE(bar->destinationFor(PageLabel::proxies)->isSelected());
        EXPECT_FALSE(bar->destinationFor(PageLabel::dashboard)->isSelected());

        // Wide: no bottom bar, the same page at once, in a navigator of its own.
        QSignalSpy shown(view(), &HomePageView::pageShown);
        // With normal durations a slide would be visible to isSliding(), so the check below shows
        // that a change of layout does not slide.
        material::Motion::setDurationScale(1.0);
        resizeTo(QSize(1200, 800));
        EXPECT_FALSE(bar->isVisible());
        EXPECT_TRUE(shell->sidebar()->sideBar()->isVisible());
        EXPECT_FALSE(view()->isSliding());
        // The label did not change, yet the page is reported as shown once, since it moved into
        // the navigator of the wide layout.
        EXPECT_EQ(shown.count(), 1);
        EXPECT_TRUE(pageVisible(PageLabel::proxies));
        material::PageStack *own = view()->navigatorOf(PageLabel::proxies);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(material::PageStack::of(page(PageLabel::proxies)), own);
        EXPECT_EQ(own->objectName(), u"proxiesNavigator"_s);

        // And back to narrow.
        resizeTo(QSize(480, 800));
        EXPECT_TRUE(bar->isVisible());
        // The page's own navigator exists in the wide layout only; back in the narrow one the page
        // belongs to the shell's navigator again.
        EXPECT_EQ(view()->navigatorOf(PageLabel::proxies), nullptr);
        EXPECT_TRUE(pageVisible(PageLabel::proxies));
    }

    TEST_F(HomeShellTest, narrowLayoutSlidesOnlyWithPageAnimationsOn)
    {
        build(QSize(480, 800));
        // Set after build(), so that the first page is up before animations take time.
        material::Motion::setDurationScale(1.0);
        QSignalSpy shown(view(), &HomePageView::pageShown);
        shell->navigationBar()->destinationFor(PageLabel::support)->click();
        EXPECT_TRUE(view()->isSliding());
        // The label already names the target when the slide starts, whereas pageShown comes when
        // it ends.
        EXPECT_EQ(view()->shownLabel(), std::optional(PageLabel::support));
        // Both pages are on screen while it slides.
        EXPECT_TRUE(pageVisible(PageLabel::dashboard));
        EXPECT_TRUE(pageVisible(PageLabel::support));
        ASSERT_TRUE(TestWait::until([&] { return shown.count() == 1; }));
        EXPECT_FALSE(view()->isSliding());
        // Measured in shell coordinates, 0 means that the page has come to rest at the left edge.
        // The dashboard is dropped only now, as it was needed on screen during the slide.
        EXPECT_EQ(page(PageLabel::support)->mapTo(shell.get(), QPoint(0, 0)).x(), 0);
        EXPECT_EQ(page(PageLabel::dashboard), nullptr);

        container->notifier(appSettingProvider).update([](AppSettingProps props) {
            props.isAnimateToPage = false;
            return props;
        });
        toPage(PageLabel::shop);
        EXPECT_FALSE(view()->isSliding());
        // The count rises without a wait, so the change was finished inside toPage().
        EXPECT_EQ(shown.count(), 2);
        EXPECT_TRUE(pageVisible(PageLabel::shop));
    }

    TEST_F(HomeShellTest, wideLayoutChangesPageAtOnce)
    {
        build(QSize(1200, 800));
        // Animations are on here, as in the sliding test above, so only the wide layout explains
        // the missing slide.
        material::Motion::setDurationScale(1.0);
        toPage(PageLabel::support);
        EXPECT_FALSE(view()->isSliding());
        EXPECT_TRUE(pageVisible(PageLabel::support));
    }

    TEST_F(HomeShellTest, toolsDotFollowsUnreadNoticesAndSupportDotIsAlwaysGreen)
    {
        build(QSize(480, 800));
        auto *bar = shell->navigationBar();
        HomeNavDestination *tools = bar->destinationFor(PageLabel::tools);
        HomeNavDestination *support = bar->destinationFor(PageLabel::support);
        EXPECT_FALSE(tools->badge().has_value());
        ASSERT_TRUE(support->badge().has_value());
        EXPECT_EQ(support->badge()->size, 7);
        EXPECT_EQ(support->badgeColor(), QColor::fromRgba(0xFF22C55E));

        // The flag is the only thing changed, so the new dot on tools comes from it. The dashboard
        // must stay without one, and the support dot must survive when the flag is cleared.
        container->notifier(melvoraNoticeUnreadProvider).setValue(true);
        ASSERT_TRUE(tools->badge().has_value());
        EXPECT_EQ(tools->badge()->size, 8);
        // The colour is read from the theme's error role and not written as a number, so it holds
        // for whatever scheme is active. The support dot is a fixed green instead.
        EXPECT_EQ(tools->badgeColor(), material::Theme::instance().color(&material::ColorScheme::error));
        EXPECT_FALSE(bar->destinationFor(PageLabel::dashboard)->badge().has_value());

        container->notifier(melvoraNoticeUnreadProvider).setValue(false);
        EXPECT_FALSE(tools->badge().has_value());
        EXPECT_TRUE(support->badge().has_value());
    }

    // Pages read their texts when built: a new language builds the built ones
    // again, the shown one at once and on the same page, the others on their
    // next visit; routes open above the shown page stay until the user is
    // back on it; a page that follows the language itself is left alone.
    TEST_F(HomeShellTest, aNewLanguageBuildsPagesAgainOnTheSamePage)
    {
        // Filled before build(), since the page builder reads it when it creates the support page.
        following = { PageLabel::support };
        build(QSize(1200, 800));
        // The order matters: detection comes last and is the shown page, while proxies and support
        // are kept hidden behind it.
        for (const PageLabel label : { PageLabel::proxies, PageLabel::support, PageLabel::detection })
            toPage(label);
        // The event goes straight to the shell without loading another language, since only the
        // rebuilding is under test.
        const auto languageChange = [this] {
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(shell.get(), &change);
        };

        // the shown page at once, kept pages on their next visit.
        const QPointer<QWidget> detection = page(PageLabel::detection);
        const QPointer<QWidget> proxies = page(PageLabel::proxies);
        const QPointer<QWidget> support = page(PageLabel::support);
        ASSERT_TRUE(detection && proxies && support);
        languageChange();
        ASSERT_TRUE(TestWait::until([&] { return builds[PageLabel::detection] == 2; }));
        EXPECT_EQ(view()->shownLabel(), std::optional(PageLabel::detection));
        EXPECT_TRUE(pageVisible(PageLabel::detection));
        EXPECT_NE(page(PageLabel::detection), detection.data());
        // A hidden page is dropped and not rebuilt right away, so its build count rises only with
        // the visit below. Support keeps the same widget throughout because it was marked as
        // following the language.
        EXPECT_EQ(page(PageLabel::proxies), nullptr);
        EXPECT_EQ(page(PageLabel::support), support.data());
        EXPECT_TRUE(TestWait::until([&] { return !detection && !proxies; }));
        toPage(PageLabel::proxies);
        toPage(PageLabel::support);
        EXPECT_EQ(builds[PageLabel::proxies], 2);
        EXPECT_EQ(builds[PageLabel::support], 1);
        EXPECT_EQ(page(PageLabel::support), support.data());

        // a route above the shown page stays until it is closed.
        toPage(PageLabel::detection);
        material::PageStack *own = view()->navigatorOf(PageLabel::detection);
        ASSERT_NE(own, nullptr);
        auto *route = new QLabel(u"route"_s);
        (void)own->push(route, material::PageTransition::none);
        ASSERT_TRUE(TestWait::until([&] { return own->depth() == 2 && !own->isTransitioning(); }));
        // The count is 2 by now, from the first build and the language change above. Taking it as
        // a base keeps the checks below independent of that.
        const int before = builds[PageLabel::detection];
        languageChange();
        // Two more events of one switch still build once.
        languageChange();
        // Lets a queued rebuild run if there is one, so the unchanged count shows that the open
        // route really holds it back.
        QCoreApplication::processEvents();
        EXPECT_EQ(builds[PageLabel::detection], before);
        EXPECT_EQ(own->currentPage(), route);
        // Closing the route makes the page the top of its navigator again, and that releases the
        // rebuild that was put off.
        back();
        ASSERT_TRUE(TestWait::until([&] { return builds[PageLabel::detection] == before + 1; }));
        EXPECT_TRUE(pageVisible(PageLabel::detection));
        EXPECT_EQ(view()->shownLabel(), std::optional(PageLabel::detection));
        // A second rebuild left over from the two language events would run here and raise the
        // count once more.
        QCoreApplication::processEvents();
        EXPECT_EQ(builds[PageLabel::detection], before + 1);
    }

    TEST_F(HomeShellTest, backClosesTheRouteInsideThePageBeforeLeaving)
    {
        build(QSize(1200, 800));
        toPage(PageLabel::detection);
        material::PageStack *own = view()->navigatorOf(PageLabel::detection);
        ASSERT_NE(own, nullptr);
        (void)own->push(new QLabel(u"route"_s), material::PageTransition::none);
        // The page itself counts as the first level, so one route above it makes 2 and a depth of
        // 1 means that nothing is left to close.
        ASSERT_EQ(own->depth(), 2);

        back();
        EXPECT_EQ(own->depth(), 1);
        EXPECT_TRUE(exitCalls.isEmpty());
        EXPECT_EQ(container->read(currentPageLabelProvider), PageLabel::detection);

        back();
        // With no route left the request reaches the back-or-exit action. The recorded value is
        // the back-block flag, false because nothing blocks here.
        EXPECT_EQ(exitCalls, QList<bool> { false });

        // A route whose page says no keeps it, and the app stays.
        bool allow = false;
        // The variable is captured by reference, so setting allow to true later changes the answer
        // of the page that is already open.
        auto *guarded = new CommonPopScope([&allow]() -> QCoro::Task<bool> { co_return allow; });
        guarded->setChild(new QLabel(u"form"_s));
        (void)own->push(guarded, material::PageTransition::none);
        ASSERT_TRUE(TestWait::until([&] { return guarded->isVisible(); }));
        back();
        EXPECT_EQ(own->depth(), 2);
        // Still 1 from before: a refused request ends there and is not passed on to the exit
        // action.
        EXPECT_EQ(exitCalls.size(), 1);
        allow = true;
        back();
        EXPECT_EQ(own->depth(), 1);
        EXPECT_EQ(exitCalls.size(), 1);
    }

    TEST_F(HomeShellTest, backKeysFromInsideAPageFollowTheShellsRule)
    {
        build(QSize(1200, 800));
        // A widget has focus only in the active window, so the wait for hasFocus() below depends
        // on this.
        shell->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
        material::PageStack *own = view()->navigatorOf(PageLabel::dashboard);
        ASSERT_NE(own, nullptr);
        auto *route = new QLabel(u"route"_s);
        route->setFocusPolicy(Qt::StrongFocus);
        (void)own->push(route, material::PageTransition::none);
        route->setFocus();
        ASSERT_TRUE(TestWait::until([&] { return route->hasFocus(); }));

        // Alt+Left arrives at the route's own widget and still closes the route. The request runs
        // on its own, so the depth is waited for and not read at once.
        QTest::keyClick(route, Qt::Key_Left, Qt::AltModifier);
        ASSERT_TRUE(TestWait::until([&] { return own->depth() == 1; }));
        EXPECT_TRUE(exitCalls.isEmpty());

        // On the page's root the key leaves through the back-or-exit action.
        QWidget *root = page(PageLabel::dashboard);
        root->setFocusPolicy(Qt::StrongFocus);
        root->setFocus();
        QTest::keyClick(root, Qt::Key_Back);
        ASSERT_TRUE(TestWait::until([&] { return exitCalls.size() == 1; }));

        // The mouse's back button on the page does the same.
        QTest::mouseClick(root, Qt::BackButton);
        // The list grows from 1 to 2, one entry for the key and one for the mouse button.
        ASSERT_TRUE(TestWait::until([&] { return exitCalls.size() == 2; }));
    }

    TEST_F(HomeShellTest, narrowLayoutBackClosesTheRouteOverTheShellFirst)
    {
        build(QSize(480, 800));
        material::PageStack *root = material::PageStack::of(page(PageLabel::dashboard));
        ASSERT_EQ(root, shell->rootNavigator());
        (void)root->push(new QLabel(u"details"_s), material::PageTransition::none);
        // In the narrow layout a route lies over the whole shell, so it covers the bottom bar as
        // well; the bar returns once the route is closed.
        EXPECT_FALSE(shell->navigationBar()->isVisible());

        back();
        EXPECT_EQ(root->depth(), 1);
        EXPECT_TRUE(shell->navigationBar()->isVisible());
        EXPECT_TRUE(exitCalls.isEmpty());
        back();
        EXPECT_EQ(exitCalls.size(), 1);
    }

    TEST_F(HomeShellTest, backOrExitSeesTheBlockOfAnOpenSearchUntilTheLastBlockGoes)
    {
        build(QSize(1200, 800));
        // The counter writes the state's flag through this callback. Two blocks share it, so the
        // flag may clear only when the last holder is gone.
        auto blocks = std::make_shared<BackBlockCounter>(
            [this](bool blocked) { container->notifier(backBlockProvider).setValue(blocked); });
        material::PageStack *own = view()->navigatorOf(PageLabel::dashboard);
        auto *first = new SystemBackBlock(blocks, page(PageLabel::dashboard));
        auto *second = new SystemBackBlock(blocks, page(PageLabel::dashboard));
        first->show();
        second->show();
        ASSERT_TRUE(TestWait::until([&] { return blocks->holders() == 2; }));
        EXPECT_TRUE(container->read(backBlockProvider));
        delete first;
        // The flag has to stay set while one holder remains; the back request below runs in
        // exactly that state.
        ASSERT_TRUE(TestWait::until([&] { return blocks->holders() == 1; }));
        back();
        // The page had no route to close, so the request went on to the action. The shell does not
        // stop at the block itself but leaves the decision to the action, which can read the flag.
        ASSERT_EQ(own->depth(), 1);
        // The action ran while the remaining block still held the flag.
        EXPECT_EQ(exitCalls, QList<bool> { true });
        delete second;
        ASSERT_TRUE(TestWait::until([&] { return !container->read(backBlockProvider); }));
    }

    // The name becomes both the suffix of the test name and part of the image file name, so it has
    // to stay within the letters, digits and underscores that GoogleTest accepts.
    struct HomeShot
    {
        const char *name;
        QSize size;
    };

    class HomeShellShotTest : public HomeShellTest, public ::testing::WithParamInterface<HomeShot>
    {
    };

    TEST_P(HomeShellShotTest, rendersTheShellToAnArtifact)
    {
        const HomeShot shot = GetParam();
        build(shot.size);
        // Unread notices and a page other than the first give the picture a badge and a moved
        // selection to show.
        container->notifier(melvoraNoticeUnreadProvider).setValue(true);
        toPage(PageLabel::detection);
        ASSERT_TRUE(TestWait::until([&] { return pageVisible(PageLabel::detection); }));
        // Nothing is compared with a reference image. The test fails only if the grab is empty or
        // the file can't be written, and the picture is there to be looked at.
        const QImage image = shell->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // QImage::save() creates no directories, so the artifacts directory has to exist already.
        // The desktop case is written to home-desktop.png.
        const QString path = QDir(QString::fromUtf8(MELVORA_TEST_ARTIFACTS_DIR))
                                 .filePath(u"home-%1.png"_s.arg(QString::fromLatin1(shot.name)));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

    // One size for each layout: 1200 wide gives the side bar, 420 the bottom bar. The last
    // argument names the cases after the shots instead of numbering them.
    INSTANTIATE_TEST_SUITE_P(Layouts, HomeShellShotTest,
        ::testing::Values(HomeShot { "desktop", QSize(1200, 800) }, HomeShot { "mobile", QSize(420, 820) }),
        [](const ::testing::TestParamInfo<HomeShot> &shotInfo) { return std::string(shotInfo.param.name); });
}
