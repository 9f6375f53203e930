/*
 * Runs the side bar inside the real home shell, with state from a container and a recording object
 * in place of the service pieces. `build` makes a new container and shell for a given state and
 * window size. Clicks and tasks then go to the side bar, and the tests read the container, the
 * widgets and the recorded calls. The later tests look at its geometry: whether the list fits
 * above the divider, when its ends fade, and how wheel, focus and clicks move it, in several
 * languages and window sizes. They read positions only after the layout has finished.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "ScreenshotReference.h"
#include "TestPages.h"

#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ShellState.h"
#include "manager/appstate/SidebarServices.h"
#include "motion/Motion.h"
#include "navigation/PageStack.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "providers/ViewState.h"
#include "theme/Theme.h"
#include "views/home/HomePageView.h"
#include "views/home/HomeShell.h"
#include "views/shell/AppSidebarContainer.h"
#include "views/shell/Navigation.h"
#include "views/shell/SidebarItems.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Records what the side bar asks of the service pieces.
    class RecordingSidebarServices final : public SidebarServices
    {
    public:
        // Here a label that starts with "svc" marks a service profile, so a test decides by the
        // label alone: "svc-a" is one, "mine" is not.
        bool isMelvoraProfile(const Profile &profile) const override { return profile.label.startsWith(u"svc"_s); }
        QCoro::Task<bool> importMelvoraSubscription() override
        {
            calls.append(u"import"_s);
            // Returns without suspending, so the side bar carries on at once with the answer the
            // test has set. The other tasks here do the same.
            co_return updateOk;
        }
        QCoro::Task<bool> refreshMelvoraProfile(Profile profile, bool showLoading) override
        {
            // The flag is recorded as 1 or 0, so a refresh with the loading display reads "refresh
            // svc-a 1".
            calls.append(u"refresh %1 %2"_s.arg(profile.label).arg(showLoading));
            co_return updateOk;
        }
        bool melvoraGuideIfNoPlan(QWidget *) override
        {
            calls.append(u"guide"_s);
            // True tells the side bar that the guidance was shown, which makes its own failure
            // message unnecessary.
            return guides;
        }
        QCoro::Task<bool> confirm(QString title, QString content, QString cancelText, QString confirmText) override
        {
            // The four texts are recorded in the order title, content, cancel, confirm, so that a
            // test can check the whole dialog in one string.
            calls.append(u"confirm %1|%2|%3|%4"_s.arg(title, content, cancelText, confirmText));
            co_return confirmAnswer;
        }
        QCoro::Task<tl::expected<bool, QString>> clearMelvoraProfiles() override
        {
            calls.append(u"clear"_s);
            co_return clearResult;
        }
        int beginSessionTransition() override
        {
            calls.append(u"begin"_s);
            // A fixed token that is easy to recognise: "end 7 1" proves that the side bar handed
            // back what it was given here.
            return 7;
        }
        void endSessionTransition(int token, bool ok) override { calls.append(u"end %1 %2"_s.arg(token).arg(ok)); }
        void logout() override { calls.append(u"logout"_s); }
        void destroyCsAlive() override { calls.append(u"destroyCs"_s); }
        void manualCheckUpdate() override { calls.append(u"checkUpdate"_s); }
        QString appVersion() const override { return u"1.4.0"_s; }
        void showNotifier(const QString &text) override { messages.append(text); }
        void log(const QString &text, LogLevel level) override
        {
            // Only warnings are kept, so other log output cannot disturb a test that counts them.
            if (level == LogLevel::warning)
                warnings.append(text);
        }

        // All recorded calls share one list, which makes their order across the services
        // checkable.
        QStringList calls;
        QStringList messages;
        QStringList warnings;
        // The answers given to the side bar. By default everything succeeds and the user confirms;
        // a test changes one before it starts the action.
        bool updateOk = true;
        bool guides = false;
        bool confirmAnswer = true;
        tl::expected<bool, QString> clearResult = true;
    };

    Profile sidebarProfile(const QString &label)
    {
        Profile profile;
        profile.label = label;
        return profile;
    }

    class SidebarTest : public ::testing::Test
    {
    protected:
        // Language, theme and motion are global, so they are set here before any widget is built.
        // With a duration scale of zero, a page change is complete without waiting for an
        // animation.
        SidebarTest()
            : navigation([](PageLabel, QWidget *parent) { return new QWidget(parent); })
        {
            AppLocalizations::load(Locale(u"en"_s));
            material::Theme::instance().applyToApplication();
            material::Motion::setDurationScale(0.0);
            // The container takes its navigation rows from the same `Navigation` object, so the
            // side bar lists the real destinations.
            stateServices.navigationItems = [this](bool hasProxies) { return navigation.getItems(hasProxies); };
        }
        ~SidebarTest() override
        {
            shell.reset();
            material::Motion::setDurationScale(1.0);
        }

        /// The side bar as the client has it: in the home shell, around its pages.
        void build(std::vector<StateOverride> overrides = {}, QSizeF size = QSizeF(1200, 800))
        {
            // The old shell holds a reference to the old container, so it has to go before the
            // container is replaced.
            shell.reset();
            container = std::make_unique<StateContainer>(stateServices, overrides);
            // The layout follows this size in the state and not the widget's own, so it is set
            // before the shell is built. The window gets the same size further down.
            container->notifier(viewSizeProvider).setValue(size);
            shell = std::make_unique<HomeShell>(HomeShell::Dependencies {
                .container = *container,
                .sidebar = services,
                .backOrExit = {},
            });
            // A plain pointer into the shell, which owns the side bar. A second `build` replaces
            // it, so pointers to rows and links taken earlier must not be used afterwards.
            sidebar = shell->sidebar();
            // The overlay pages are the service's screens, which these tests do not build.
            sidebar->setOverlayFactory([](ContentOverlay overlay, std::function<void()>, QWidget *parent) {
                return testPage(enumName(overlay), parent);
            });
            shell->resize(size.toSize());
            shell->show();
        }

        [[nodiscard]] QStringList rowNames() const
        {
            QStringList names;
            for (const SidebarNavRow *row : sidebar->rows())
                names.append(row->objectName());
            return names;
        }

        // Finds a link by its object name; the result is null when there is none.
        [[nodiscard]] SidebarLink *link(const QString &name) const { return sidebar->findChild<SidebarLink *>(name); }

        /// Turns the wheel over the list, as far as it goes down.
        static void wheelToTheEnd(QScrollArea *scroll)
        {
            const QScrollBar *bar = scroll->verticalScrollBar();
            const QPoint inside = scroll->viewport()->rect().center();
            // Stops at the end of the range, or after 50 turns if the list does not move, so a
            // list that ignores the wheel fails the caller's check and does not hang the test. A
            // list that fits has a maximum of 0 and gets no event.
            for (int turn = 0; turn < 50 && bar->value() < bar->maximum(); ++turn) {
                // A delta of -120 is one notch of a common wheel, turned downwards.
                QWheelEvent wheel(inside, scroll->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                // `sendEvent` delivers the event before it returns, so the loop sees the new
                // position at its next check.
                QCoreApplication::sendEvent(scroll->viewport(), &wheel);
            }
        }

        Navigation navigation;
        StateServices stateServices;
        // Shared with the shell and kept here too, so a test can change the answers and read the
        // calls while the shell is in use.
        std::shared_ptr<RecordingSidebarServices> services = std::make_shared<RecordingSidebarServices>();
        std::unique_ptr<StateContainer> container;
        // Declared after the container and therefore destroyed before it, because the shell refers
        // to it.
        std::unique_ptr<HomeShell> shell;
        AppSidebarContainer *sidebar = nullptr;
    };

    TEST_F(SidebarTest, ListsTheDestinationsAndAddsProxiesWithAProfile)
    {
        build();
        EXPECT_EQ(rowNames(),
            (QStringList {
                u"dashboardNavRow"_s, u"shopNavRow"_s, u"detectionNavRow"_s, u"supportNavRow"_s, u"toolsNavRow"_s }));
        EXPECT_TRUE(sidebar->rows().at(0)->isSelected());
        // Without a profile support is the row at index 3. With one, the proxies row takes index 3
        // and support moves to 4, so tests with a profile count differently.
        EXPECT_TRUE(sidebar->rows().at(3)->hasEmphasis());
        EXPECT_EQ(sidebar->rows().at(3)->text(), u"Live chat"_s);

        build({ profilesProvider.overrideWithValue(SharedList<Profile>({ sidebarProfile(u"mine"_s) })) });
        EXPECT_EQ(rowNames(),
            (QStringList { u"dashboardNavRow"_s, u"shopNavRow"_s, u"detectionNavRow"_s, u"proxiesNavRow"_s,
                u"supportNavRow"_s, u"toolsNavRow"_s }));
        EXPECT_EQ(sidebar->rows().at(3)->text(), u"Switch line"_s);
    }

    TEST_F(SidebarTest, DestinationTapSwitchesThePageAndSelectsTheRow)
    {
        build();
        // Index 2 is detection, after dashboard and shop.
        sidebar->rows().at(2)->click();
        EXPECT_EQ(container->read(currentPageLabelProvider), PageLabel::detection);
        EXPECT_TRUE(sidebar->rows().at(2)->isSelected());
        EXPECT_FALSE(sidebar->rows().at(0)->isSelected());
        // The selected row is also told apart by its font weight, 700 against 500.
        EXPECT_EQ(sidebar->rows().at(2)->labelWeight(), 700);
        EXPECT_EQ(sidebar->rows().at(1)->labelWeight(), 500);
    }

    TEST_F(SidebarTest, DestinationTapClosesTheOverlayAndPopsThePageNavigator)
    {
        build();
        sidebar->rows().at(2)->click();
        material::PageStack *navigator = shell->pageView()->navigatorOf(PageLabel::detection);
        ASSERT_NE(navigator, nullptr);
        (void)navigator->push(new QWidget, material::PageTransition::none);
        // The depth includes the page at the bottom of the stack, so one pushed page makes 2.
        ASSERT_EQ(navigator->depth(), 2);

        link(u"announcementsLink"_s)->click();
        EXPECT_EQ(container->read(contentOverlayProvider), ContentOverlay::notice);
        EXPECT_TRUE(link(u"announcementsLink"_s)->isSelected());
        EXPECT_NE(sidebar->overlayPage(), nullptr);

        // Detection is the current page all along, below the overlay. Going to it still has two
        // effects: the overlay closes and the page's stack returns to its first page.
        sidebar->goToPage(PageLabel::detection);
        EXPECT_EQ(container->read(contentOverlayProvider), ContentOverlay::none);
        EXPECT_EQ(navigator->depth(), 1);
        EXPECT_FALSE(link(u"announcementsLink"_s)->isSelected());
    }

    TEST_F(SidebarTest, ReselectingTheShownSupportPageReloadsTheSupportPanel)
    {
        build();
        sidebar->goToPage(PageLabel::support);
        // The first call only switches the page. The tick rises when support is already the page
        // in view, as with the second call.
        EXPECT_EQ(container->read(melvoraCsReloadTickProvider), 0);
        sidebar->goToPage(PageLabel::support);
        EXPECT_EQ(container->read(melvoraCsReloadTickProvider), 1);

        // With an overlay open, the tap only closes it.
        link(u"referralLink"_s)->click();
        EXPECT_EQ(container->read(contentOverlayProvider), ContentOverlay::invite);
        sidebar->goToPage(PageLabel::support);
        EXPECT_EQ(container->read(contentOverlayProvider), ContentOverlay::none);
        // Still 1: support was the current page under the overlay, but closing the overlay used up
        // the tap.
        EXPECT_EQ(container->read(melvoraCsReloadTickProvider), 1);
    }

    TEST_F(SidebarTest, AnnouncementsShowTheUnreadBadge)
    {
        build();
        EXPECT_FALSE(link(u"announcementsLink"_s)->showsBadge());
        // The badge follows the state in both directions without the side bar being built again.
        container->notifier(melvoraNoticeUnreadProvider).setValue(true);
        EXPECT_TRUE(link(u"announcementsLink"_s)->showsBadge());
        container->notifier(melvoraNoticeUnreadProvider).setValue(false);
        EXPECT_FALSE(link(u"announcementsLink"_s)->showsBadge());
    }

    TEST_F(SidebarTest, UpdateLinkShowsAKnownNewVersionHighlighted)
    {
        build();
        SidebarLink *update = link(u"updateCheckLink"_s);
        EXPECT_EQ(update->text(), u"Check for updates"_s);
        EXPECT_EQ(update->subtitle(), u"Version 1.4.0"_s);
        EXPECT_FALSE(update->isHighlighted());

        // The version is passed on as found, with its "v", and appears so in the text. The
        // subtitle keeps naming the installed version.
        container->notifier(melvoraUpdateVersionProvider).found(u"v1.5.0"_s);
        EXPECT_EQ(update->text(), u"Version v1.5.0 available"_s);
        EXPECT_EQ(update->subtitle(), u"Version 1.4.0"_s);
        EXPECT_TRUE(update->isHighlighted());
        EXPECT_EQ(update->foreground(), material::Theme::instance().color(&material::ColorScheme::primary));
        // The background is the primary colour at 12 percent opacity, behind text in the full
        // primary colour.
        EXPECT_EQ(update->background(), material::Theme::instance().color(&material::ColorScheme::primary, 0.12));

        update->click();
        // The link runs the same manual check when a new version is already known.
        EXPECT_EQ(services->calls, QStringList { u"checkUpdate"_s });
        EXPECT_EQ(
            link(u"logOutLink"_s)->foreground(), material::Theme::instance().color(&material::ColorScheme::error));
    }

    TEST_F(SidebarTest, UpdatingWithoutAServiceProfileImportsTheSubscription)
    {
        build({ profilesProvider.overrideWithValue(SharedList<Profile>({ sidebarProfile(u"mine"_s) })) });
        // "mine" is no service profile, so there is nothing to refresh and the subscription is
        // imported.
        awaitTask(sidebar->updateSubscription());
        EXPECT_EQ(services->calls, QStringList { u"import"_s });
        EXPECT_EQ(services->messages, QStringList { u"Subscription updated"_s });
    }

    TEST_F(SidebarTest, UpdatingRefreshesTheFirstServiceProfileAndReportsFailure)
    {
        build({ profilesProvider.overrideWithValue(SharedList<Profile>(
            { sidebarProfile(u"mine"_s), sidebarProfile(u"svc-a"_s), sidebarProfile(u"svc-b"_s) })) });
        services->updateOk = false;
        awaitTask(sidebar->updateSubscription());
        // Of the two service profiles only the first in the list is refreshed. After the failure
        // the side bar first asks for the guidance; here the answer is false, so the message
        // follows.
        EXPECT_EQ(services->calls, (QStringList { u"refresh svc-a 1"_s, u"guide"_s }));
        EXPECT_EQ(services->messages, QStringList { u"Update failed, please try again later"_s });

        // When the no-plan guidance was shown, no message follows.
        services->calls.clear();
        services->messages.clear();
        // The update still fails, as `updateOk` was not set back; only the answer to the guidance
        // differs from the run before.
        services->guides = true;
        awaitTask(sidebar->updateSubscription());
        EXPECT_TRUE(services->messages.isEmpty());
    }

    TEST_F(SidebarTest, CancellingSignOutChangesNothing)
    {
        build();
        // Opens an overlay first, so the test can see that a cancelled sign-out leaves it open.
        link(u"referralLink"_s)->click();
        services->confirmAnswer = false;
        awaitTask(sidebar->signOut());
        // The question is the only call: no session transition begins and nothing is cleared
        // before the user confirms.
        EXPECT_EQ(services->calls, QStringList { u"confirm Sign out|Sign out of this account?|Cancel|Exit"_s });
        EXPECT_EQ(container->read(contentOverlayProvider), ContentOverlay::invite);
    }

    TEST_F(SidebarTest, SignOutSignsOutEvenWhenClearingFails)
    {
        build();
        link(u"referralLink"_s)->click();
        awaitTask(sidebar->signOut());
        // Leaves out the first call, the question. The rest has to keep this order: the support
        // panel goes first, then clearing and logging out happen between the begin and the end of
        // the transition. The end carries the token 7 and success as 1.
        EXPECT_EQ(services->calls.mid(1),
            (QStringList { u"destroyCs"_s, u"begin"_s, u"clear"_s, u"logout"_s, u"end 7 1"_s }));
        EXPECT_EQ(container->read(contentOverlayProvider), ContentOverlay::none);

        services->calls.clear();
        services->clearResult = tl::unexpected(u"database locked"_s);
        awaitTask(sidebar->signOut());
        // The same steps in the same order although clearing failed: the logout still takes place,
        // and only the result at the end changes from 1 to 0.
        EXPECT_EQ(services->calls.mid(1),
            (QStringList { u"destroyCs"_s, u"begin"_s, u"clear"_s, u"logout"_s, u"end 7 0"_s }));
        // The list was not emptied between the two runs, so this also shows that the successful
        // sign-out logged no warning.
        ASSERT_EQ(services->warnings.size(), 1);
        EXPECT_TRUE(services->warnings.first().contains(u"database locked"_s));
    }

    TEST_F(SidebarTest, MobileLayoutShowsOnlyThePageContent)
    {
        // At a width of 500 the state calls for the mobile layout.
        build({}, QSizeF(500, 800));
        EXPECT_FALSE(sidebar->sideBar()->isVisible());
        EXPECT_TRUE(sidebar->pageArea()->isVisible());
        // The side bar and its links exist even while hidden, and `click` works on a hidden link.
        // The overlay is then stored in the state but must not show in this layout.
        link(u"announcementsLink"_s)->click();
        EXPECT_TRUE(sidebar->overlayPage() == nullptr || !sidebar->overlayPage()->isVisible());

        // Only the size in the state changes, not the window's; that alone brings the side bar
        // back.
        container->notifier(viewSizeProvider).setValue(QSizeF(1200, 800));
        EXPECT_TRUE(sidebar->sideBar()->isVisible());
    }

    TEST_F(SidebarTest, ReportsTheSideWidthAfterLayout)
    {
        build();
        // The width is reported after the layout pass, so it is polled. It is a floating-point
        // value, hence the tolerance of half a pixel.
        EXPECT_TRUE(TestWait::until(
            [this] { return qAbs(container->read(sideWidthProvider) - AppSidebarContainer::columnWidth) < 0.5; }));
    }

    // At the smallest window people use the whole English list fits above
    // the divider under the brand's name: the items' padding makes room. In a
    // window shorter still the list runs past the divider: the cut-off end
    // fades out to show that it scrolls, and scrolling brings the update link
    // and the version into view.
    TEST_F(SidebarTest, ShortWindowFitsTheListOrFadesItAndScrollsToTheLastLink)
    {
        // With a profile, as signed in: six destinations.
        build({ profilesProvider.overrideWithValue(SharedList<Profile>({ sidebarProfile(u"mine"_s) })) },
            QSizeF(900, 660));
        auto *scroll = sidebar->findChild<QScrollArea *>(u"sideBarScroll"_s);
        ASSERT_NE(scroll, nullptr);
        auto *bottomFade = sidebar->findChild<QWidget *>(u"sideBarFadeBottom"_s);
        auto *topFade = sidebar->findChild<QWidget *>(u"sideBarFadeTop"_s);
        ASSERT_NE(bottomFade, nullptr);
        ASSERT_NE(topFade, nullptr);
        QScrollBar *bar = scroll->verticalScrollBar();
        ASSERT_TRUE(WidgetTestSupport::untilLaidOut(sidebar->sideBar()));
        // A range of 0 means that nothing is left to scroll, so neither end may fade.
        EXPECT_EQ(bar->maximum(), 0) << "the list runs " << bar->maximum() << " px past the divider";
        EXPECT_FALSE(bottomFade->isVisible());
        EXPECT_FALSE(topFade->isVisible());
        // The comparison returns a description of the difference, and an empty text means that the
        // picture matches.
        const QString difference
            = ScreenshotReference::compare(sidebar->sideBar()->grab().toImage(), u"sidebar-900x660.png"_s);
        EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
        // The theme is shared by all tests in the process, so the brightness goes back to light as
        // soon as the dark picture is taken, before its result is checked.
        material::Theme::instance().setBrightness(material::Brightness::dark);
        QCoreApplication::processEvents();
        const QString darkDifference
            = ScreenshotReference::compare(sidebar->sideBar()->grab().toImage(), u"sidebar-900x660-dark.png"_s);
        material::Theme::instance().setBrightness(material::Brightness::light);
        QCoreApplication::processEvents();
        EXPECT_TRUE(darkDifference.isEmpty()) << darkDifference.toStdString();

        // The state and the window shrink together, as the layout mode follows the one and the
        // room for the list the other.
        container->notifier(viewSizeProvider).setValue(QSizeF(900, 480));
        shell->resize(900, 480);
        // The list is as tall as its items at the column's width: it runs a
        // little past the divider, not a screen's height.
        ASSERT_TRUE(TestWait::until([&] { return bar->maximum() > 0; }));
        EXPECT_LT(bar->maximum(), 200);
        // At the top of a list that is too long, only the lower end is cut off, so only that end
        // fades.
        EXPECT_TRUE(bottomFade->isVisible());
        EXPECT_FALSE(topFade->isVisible());

        // A wheel turn over the list scrolls it although no bar is shown.
        wheelToTheEnd(scroll);
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_FALSE(bottomFade->isVisible());
        SidebarLink *update = link(u"updateCheckLink"_s);
        // The link's rectangle in the viewport's coordinates: it lies inside the viewport's own
        // rectangle only when the whole link, with its version line, is in view.
        const QRect shown = QRect(update->mapTo(scroll->viewport(), QPoint()), update->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
    }

    // Labels of scripts without spaces break between characters only where a
    // line must break, and never leave a single character alone.
    TEST_F(SidebarTest, LabelsBreakOnlyWhereTheyMustAndLeaveNoCharacterAlone)
    {
        struct Case
        {
            const char *name;
            QString label;
            int lines;
        };
        const QList<Case> cases {
            { "short Japanese fits", u"紹介報酬"_s, 1 },
            { "short Japanese fits", u"お知らせ"_s, 1 },
            { "long Japanese wraps", u"サブスクリプションを更新"_s, 2 },
            { "Russian wraps at the space", u"Реферальные вознаграждения"_s, 2 },
            { "English fits", u"Log out"_s, 1 },
        };
        build();
        for (const Case &c : cases) {
            // The same link takes each label in turn. The local name hides the method, which is
            // why it is called through `this`.
            SidebarLink *link = this->link(u"referralLink"_s);
            link->setLabel(c.label);
            // The lines depend on the width, so the link gets the column's real width and the
            // height it asks for at that width before they are read.
            link->resize(AppSidebarContainer::columnWidth, link->heightForWidth(AppSidebarContainer::columnWidth));
            const QStringList lines = link->labelLines();
            EXPECT_EQ(lines.size(), c.lines) << c.name << ": " << lines.join(u'|').toStdString();
            // Put together again, the lines must give the whole label, with nothing lost or
            // repeated. Spaces are ignored on both sides, because the one at a break, as in the
            // Russian label, need not belong to either line.
            EXPECT_EQ(lines.join(QString()).remove(u' '), QString(c.label).remove(u' ')) << c.name;
            // A line of size 1 would be a single character left alone.
            for (const QString &line : lines)
                EXPECT_GT(line.size(), 1) << c.name << ": " << lines.join(u'|').toStdString();
        }
    }

    /// How the side bar's list takes a window's height.
    enum class ListFit
    {
        regular, ///< whole, at the regular size
        dense, ///< whole, with the items' padding reduced
        scrolls, ///< past the divider, at the regular size
        denseScrolls, ///< past the divider although dense
    };

    // One language at one window size, with the way the list is expected to fit there.
    struct SidebarWindowCase
    {
        const char *language;
        QSize window;
        ListFit fit;
    };

    // GoogleTest calls this to print the parameter, so a failing case reads "ru 900x660" and not
    // as raw bytes. It finds the function through the parameter's type, so both have to stay in
    // the same namespace.
    void PrintTo(const SidebarWindowCase &c, std::ostream *out)
    {
        *out << c.language << " " << c.window.width() << "x" << c.window.height();
    }

    // The mark and the brand's name stay at the top at every window size and
    // in every language, whose labels wrap differently; below them the list
    // fits whole, fits with dense items, or scrolls, and every item (the last
    // link with the version too) comes whole into view above the divider, by
    // the wheel and by keyboard focus.
    class SidebarWindowSize : public SidebarTest, public ::testing::WithParamInterface<SidebarWindowCase>
    {
    protected:
        [[nodiscard]] QScrollArea *list() const { return sidebar->findChild<QScrollArea *>(u"sideBarScroll"_s); }

        // Reads the fit from two facts: whether there is anything to scroll and whether the first
        // row is dense. Both change with the layout, so it must have finished before this is
        // called.
        [[nodiscard]] ListFit listFit() const
        {
            const bool dense = sidebar->rows().front()->isDense();
            if (list()->verticalScrollBar()->maximum() > 0)
                return dense ? ListFit::denseScrolls : ListFit::scrolls;
            return dense ? ListFit::dense : ListFit::regular;
        }

        /// Where `item` is in the side bar, and the part of it the list shows.
        [[nodiscard]] QRect placed(const QWidget *item) const
        {
            // Uses the side bar's coordinates for every widget, so items inside the scrolled list
            // can be compared with the divider and the labels outside it.
            return { item->mapTo(sidebar->sideBar(), QPoint()), item->size() };
        }
        // The intersection with the viewport: equal to `placed` when the item is wholly in view,
        // smaller when it is cut, and empty when it is scrolled away.
        [[nodiscard]] QRect shownInList(const QWidget *item) const { return placed(item) & placed(list()->viewport()); }
    };

    TEST_P(SidebarWindowSize, KeepsTheBrandsNameAndBringsEveryItemIntoView)
    {
        const SidebarWindowCase &c = GetParam();
        const QString language = QString::fromLatin1(c.language);
        // The catalog is global, and a failed ASSERT leaves the test early. The guard restores
        // English on every way out and is therefore set up before the language changes.
        const auto english = qScopeGuard([] { AppLocalizations::load(Locale(u"en"_s)); });
        const std::optional<Locale> locale = Locale::fromSetting(language);
        ASSERT_TRUE(locale);
        AppLocalizations::load(*locale);
        // With a profile, as signed in: six destinations.
        build({ profilesProvider.overrideWithValue(SharedList<Profile>({ sidebarProfile(u"mine"_s) })) }, c.window);
        QScrollArea *scroll = list();
        const QWidget *divider = sidebar->findChild<QWidget *>(u"sideBarFooterDivider"_s);
        ASSERT_TRUE(scroll && divider);
        QWidget *bar = sidebar->sideBar();
        // The fit, the picture and all positions below depend on a finished layout.
        ASSERT_TRUE(WidgetTestSupport::untilLaidOut(bar));
        QScrollBar *scrollBar = scroll->verticalScrollBar();
        EXPECT_EQ(listFit(), c.fit) << "the list runs " << scrollBar->maximum() << " px past the divider";
        // The English one is the light and dark pair above.
        if (c.window.height() == 660 && language != u"en"_s) {
            // The picture's name carries the language, as in "sidebar-900x660-ru.png"; larger
            // windows are not compared with pictures.
            const QString difference
                = ScreenshotReference::compare(bar->grab().toImage(), u"sidebar-900x660-%1.png"_s.arg(language));
            EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
        }

        EXPECT_TRUE(sidebar->findChild<QWidget *>(u"appIconTile"_s)->isVisibleTo(bar));
        for (const QString &name : { u"brandLabel"_s, u"brandCnLabel"_s }) {
            const auto *label = bar->findChild<QLabel *>(name);
            ASSERT_NE(label, nullptr) << name.toStdString();
            EXPECT_TRUE(label->isVisible()) << name.toStdString();
            // Nothing cuts the label: its box holds its text, the side bar
            // shows the whole box, and it ends above the list.
            EXPECT_GE(label->width(), label->sizeHint().width()) << name.toStdString();
            EXPECT_GE(label->height(), label->sizeHint().height()) << name.toStdString();
            // Compares the part that is really visible with the whole box, so a label covered or
            // clipped by a parent is caught although it counts as visible.
            EXPECT_EQ(label->visibleRegion(), QRegion(label->rect())) << name.toStdString();
            EXPECT_LE(placed(label).bottom(), placed(scroll).top()) << name.toStdString();
        }

        const QRect line = placed(divider);
        // Goes through the items in the list and those below the divider; the two groups are
        // checked differently.
        for (SidebarItem *item : bar->findChildren<SidebarItem *>()) {
            const std::string name = item->objectName().toStdString();
            const bool inList = scroll->isAncestorOf(item);
            if (inList) {
                // Scrolls only as far as needed, without a margin. If the item still shows only in
                // part afterwards, it cannot be brought whole into view.
                scroll->ensureWidgetVisible(item, 0, 0);
                EXPECT_EQ(shownInList(item), placed(item)) << name;
            }
            // A list item may extend behind the divider while it is scrolled, so only its shown
            // part counts. An item outside the list must keep clear of the divider as a whole.
            EXPECT_FALSE((inList ? shownInList(item) : placed(item)).intersects(line)) << name;
            EXPECT_TRUE(bar->rect().contains(placed(item))) << name;
        }

        // A wheel turn over the list scrolls it to the end although no bar is shown.
        SidebarLink *update = link(u"updateCheckLink"_s);
        auto *bottomFade = sidebar->findChild<QWidget *>(u"sideBarFadeBottom"_s);
        // The loop above has moved the list, so it goes back to the top, where the lower fade has
        // to be there exactly in the cases that expect scrolling.
        scrollBar->setValue(0);
        EXPECT_EQ(bottomFade->isVisible(), c.fit == ListFit::scrolls);
        wheelToTheEnd(scroll);
        // This holds for a list that fits as well: both values are 0 then, and no wheel event was
        // sent.
        EXPECT_EQ(scrollBar->value(), scrollBar->maximum());
        EXPECT_FALSE(bottomFade->isVisible());
        EXPECT_EQ(shownInList(update), placed(update));

        // Moving keyboard focus back from the sign-out link below the list
        // lands on the update link and brings it into view.
        scrollBar->setValue(0);
        // Keyboard focus needs an active window, and becoming active can take a moment.
        shell->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
        SidebarLink *logOut = link(u"logOutLink"_s);
        logOut->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(TestWait::until([&] { return logOut->hasFocus(); }));
        // Shift and Tab together go one step back in the tab order, from the first item below the
        // list to the last one in it.
        QTest::keyClick(logOut, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(update->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
        // The list stood at its top before the key was pressed, so where the link was out of view,
        // only the focus change can have scrolled it in.
        EXPECT_EQ(shownInList(update), placed(update));
        EXPECT_FALSE(bottomFade->isVisible());
    }

    // A click on an item the list shows only in part goes to that item and
    // leaves the list where it is: it does not move from under the pointer.
    TEST_F(SidebarWindowSize, ClickOnAHalfShownItemLeavesTheListInPlace)
    {
        // This test uses the fixture for its helpers only and runs once, outside the table of
        // cases, so `GetParam` has no value here.
        const auto english = qScopeGuard([] { AppLocalizations::load(Locale(u"en"_s)); });
        AppLocalizations::load(Locale(u"ru"_s));
        build({ profilesProvider.overrideWithValue(SharedList<Profile>({ sidebarProfile(u"mine"_s) })) },
            QSizeF(900, 660));
        ASSERT_TRUE(WidgetTestSupport::untilLaidOut(sidebar->sideBar()));
        // Russian at this size is a case where the list runs past the divider. Without that no
        // link would be cut off, and the test would have nothing to click.
        ASSERT_EQ(listFit(), ListFit::scrolls);
        shell->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
        QScrollBar *scrollBar = list()->verticalScrollBar();
        SidebarLink *cut = nullptr;
        for (SidebarLink *candidate : list()->findChildren<SidebarLink *>()) {
            const QRect shown = shownInList(candidate);
            // Takes the first link that shows something but not everything; a link that is fully
            // hidden has an empty rectangle and is passed over.
            if (!cut && !shown.isEmpty() && shown != placed(candidate))
                cut = candidate;
        }
        ASSERT_NE(cut, nullptr);
        // Turns the corner of the shown part into the link's own coordinates, which `mouseClick`
        // expects, and moves a little inwards. The point has to lie in the visible part, as a user
        // could not click the rest.
        const QPoint inShownPart = cut->mapFrom(sidebar->sideBar(), shownInList(cut).topLeft()) + QPoint(24, 4);
        QTest::mouseClick(cut, Qt::LeftButton, Qt::NoModifier, inShownPart);
        // The list began at its top. The click also gives the link focus, and unlike focus by
        // keyboard that must not scroll it.
        EXPECT_EQ(scrollBar->value(), 0);
        // Any open overlay will do as proof that the click arrived, since which link is cut off
        // depends on the layout; the message names it.
        EXPECT_NE(container->read(contentOverlayProvider), ContentOverlay::none) << cut->objectName().toStdString();
    }

    // The five languages at the three window sizes people use. Russian, whose
    // labels wrap most, runs past the divider at the smallest size.
    INSTANTIATE_TEST_SUITE_P(Languages, SidebarWindowSize,
        ::testing::Values(SidebarWindowCase { "en", QSize(900, 660), ListFit::dense },
            SidebarWindowCase { "en", QSize(1040, 760), ListFit::regular },
            SidebarWindowCase { "en", QSize(1440, 900), ListFit::regular },
            SidebarWindowCase { "zh_CN", QSize(900, 660), ListFit::dense },
            SidebarWindowCase { "zh_CN", QSize(1040, 760), ListFit::regular },
            SidebarWindowCase { "zh_CN", QSize(1440, 900), ListFit::regular },
            SidebarWindowCase { "zh_Hant", QSize(900, 660), ListFit::dense },
            SidebarWindowCase { "zh_Hant", QSize(1040, 760), ListFit::regular },
            SidebarWindowCase { "zh_Hant", QSize(1440, 900), ListFit::regular },
            SidebarWindowCase { "ja", QSize(900, 660), ListFit::dense },
            SidebarWindowCase { "ja", QSize(1040, 760), ListFit::regular },
            SidebarWindowCase { "ja", QSize(1440, 900), ListFit::regular },
            SidebarWindowCase { "ru", QSize(900, 660), ListFit::scrolls },
            SidebarWindowCase { "ru", QSize(1040, 760), ListFit::dense },
            SidebarWindowCase { "ru", QSize(1440, 900), ListFit::regular }),
        [](const ::testing::TestParamInfo<SidebarWindowCase> &c) {
            // Gives names such as "zh_CN_660". GoogleTest wants them unique and made of letters,
            // digits and underscores; the height is enough to tell sizes apart, as each language
            // has three different ones.
            return std::string(c.param.language) + "_" + std::to_string(c.param.window.height());
        });
}
