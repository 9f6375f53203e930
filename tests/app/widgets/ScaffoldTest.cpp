/*
 * Exercises CommonScaffold, the page frame with app bar, search, keyword chips and floating
 * button, along with BaseScaffold, genActions and the back action provider. Tests reach inner
 * widgets by object name, click them or send events, and then read the scaffold's state and what
 * its callbacks recorded. Search is driven by an AppBarSearchState whose optional query tells an
 * open search from a closed one. Several effects arrive through the event loop, so the tests wait
 * for them before going on. The back tests put scaffolds on a PageStack and pop it to see who
 * takes the back action.
 */
#include "AppWidgetTest.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Wait.h"
#include "controls/Chip.h"
#include "controls/IconButton.h"
#include "controls/ProgressIndicator.h"
#include "navigation/PageStack.h"
#include "widgets/CommonChip.h"
#include "widgets/CommonScaffold.h"
#include "widgets/Scopes.h"

using namespace Qt::StringLiterals;

namespace
{
    class ScaffoldTest : public AppWidgetTest
    {
    protected:
        // Fills the fixture's window with one scaffold and returns it once shown. A widget has
        // just one layout, so tests that lay out the window themselves do not call this.
        CommonScaffold *makeScaffold()
        {
            auto *layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            auto *scaffold = new CommonScaffold;
            scaffold->setTitle(u"Profiles"_s);
            scaffold->setBody(new QLabel(u"body"_s));
            layout->addWidget(scaffold);
            // A widget added to a shown window is shown from the event loop.
            EXPECT_TRUE(TestWait::until([scaffold] { return scaffold->isVisible(); }));
            return scaffold;
        }

        // Gives the first match not hidden below `root`, or null. A hidden button thus counts as
        // absent. isVisibleTo() asks only about the chain up to `root`, so this works before the
        // window itself is shown.
        template <class T> T *find(QWidget *root, const QString &name)
        {
            const auto all = root->findChildren<T *>(name);
            for (T *w : all) {
                if (w->isVisibleTo(root))
                    return w;
            }
            return nullptr;
        }

        // The query stays unset, which means search is available but closed. The callback writes
        // to the fixture, so the state must not be used after the test ends.
        AppBarSearchState searchState(bool autoAdd = true)
        {
            AppBarSearchState state;
            state.autoAddSearch = autoAdd;
            state.onSearch = Callback<void(const QString &)>([this](const QString &q) { queries.append(q); });
            return state;
        }

        // Each text handed to onSearch, in order.
        QStringList queries;
    };

    TEST_F(ScaffoldTest, genActionsSpacesConsecutiveWidgetsAndEndsWithEightPixels)
    {
        // Even without widgets the trailing space of 8 px is there.
        const auto empty = genActions({});
        ASSERT_EQ(empty.size(), 1);
        EXPECT_EQ(empty[0]->width(), 8);

        QWidget a;
        QWidget b;
        QWidget c;
        const auto actions = genActions({ &a, &b, &c });
        // Three widgets sit at 0, 2 and 4, the gaps of 4 px at 1 and 3, and the closing 8 px at 5.
        ASSERT_EQ(actions.size(), 6);
        EXPECT_EQ(actions[0], &a);
        EXPECT_EQ(actions[1]->width(), 4);
        EXPECT_EQ(actions[3]->width(), 4);
        EXPECT_EQ(actions[5]->width(), 8);
        // The second argument replaces the gap of 4 px between widgets.
        const auto wide = genActions({ &a, &b }, 8);
        EXPECT_EQ(wide[1]->width(), 8);
        // The spacers have no parent here and are deleted by hand. The three widgets live on the
        // stack and must be left out.
        for (QWidget *w : actions + empty + wide) {
            if (w != &a && w != &b && w != &c)
                delete w;
        }
    }

    TEST_F(ScaffoldTest, appBarIs56HighAndShowsTheLoadingBarOnlyWhileLoading)
    {
        auto *scaffold = makeScaffold();
        auto *host = scaffold->findChild<QWidget *>(u"scaffoldAppBarHost"_s);
        ASSERT_TRUE(host);
        ASSERT_TRUE(TestWait::until([&] { return host->height() == 56; }));
        auto *bar = scaffold->findChild<material::LinearProgressIndicator *>(u"scaffoldLoadingBar"_s);
        ASSERT_TRUE(bar);
        EXPECT_FALSE(bar->isVisible());
        scaffold->setLoading(true);
        EXPECT_TRUE(bar->isVisible());
        // QRect::bottom() is top plus height minus one, hence the + 1: a bar 4 px high at 52 has
        // its bottom at 55 and ends at 56, flush with the app bar's lower edge.
        EXPECT_EQ(bar->geometry().bottom() + 1, 56);

        // A given app bar keeps the loading bar but gets no search or actions.
        auto *custom = new QLabel(u"custom bar"_s);
        // Set before the custom bar, so that the missing search button below is due to that bar
        // and not to a missing search state.
        scaffold->setSearchState(searchState());
        scaffold->setAppBar(custom);
        ASSERT_TRUE(TestWait::until([custom] { return custom->isVisible(); }));
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(find<material::IconButton>(scaffold, u"scaffoldSearchButton"_s), nullptr);
    }

    TEST_F(ScaffoldTest, withoutSearchStateThereIsNoSearchAndExitingDoesNothing)
    {
        auto *scaffold = makeScaffold();
        EXPECT_EQ(find<material::IconButton>(scaffold, u"scaffoldSearchButton"_s), nullptr);
        QSignalSpy spy(scaffold, &CommonScaffold::appBarStateChanged);
        // Leaving a search that was never entered must be silent: no state change is announced.
        scaffold->handleExitSearching();
        EXPECT_EQ(spy.count(), 0);
        EXPECT_FALSE(scaffold->isSearching());
    }

    TEST_F(ScaffoldTest, searchButtonEntersSearchAndCloseLeavesWithTheTextCleared)
    {
        auto *scaffold = makeScaffold();
        scaffold->setSearchState(searchState());
        auto *search = find<material::IconButton>(scaffold, u"scaffoldSearchButton"_s);
        ASSERT_TRUE(search);
        search->click();
        ASSERT_TRUE(scaffold->isSearching());
        // An optional equals a value only when it holds one, so this checks that the query is set
        // and empty, not merely unset.
        EXPECT_EQ(scaffold->appBarState().searchState->query, QString());
        auto *field = scaffold->searchField();
        ASSERT_TRUE(field);
        EXPECT_TRUE(find<QWidget>(scaffold, u"scaffoldSearchAppBar"_s));
        // Keys arrive one at a time, so the callback sees each stage of the text.
        QTest::keyClicks(field, u"hk"_s);
        EXPECT_EQ(queries, (QStringList { u"h"_s, u"hk"_s }));
        // The typed text never goes into the query.
        EXPECT_EQ(scaffold->appBarState().searchState->query, QString());

        // The page handing the same state again does not end the search.
        const auto page = scaffold->appBarState().searchState;
        // A copy of the scaffold's own state keeps the same callback; calling searchState() again
        // would wrap a new lambda. With the query reset it is what the page handed over at first.
        AppBarSearchState same = *page;
        same.query.reset();
        scaffold->setSearchState(same);
        EXPECT_TRUE(scaffold->isSearching());

        auto *close = find<material::IconButton>(scaffold, u"scaffoldCloseButton"_s);
        ASSERT_TRUE(close);
        close->click();
        EXPECT_FALSE(scaffold->isSearching());
        // Leaving search reports an empty text, so that a page filtering by it shows everything
        // again.
        EXPECT_EQ(queries.last(), QString());
        EXPECT_EQ(scaffold->searchField(), nullptr);
        // Entering again starts from an empty field.
        find<material::IconButton>(scaffold, u"scaffoldSearchButton"_s)->click();
        EXPECT_EQ(scaffold->searchField()->text(), QString());
        // The back button in the search bar is the second way out, next to the close button.
        auto *back = find<material::IconButton>(scaffold, u"scaffoldSearchBackButton"_s);
        ASSERT_TRUE(back);
        back->click();
        EXPECT_FALSE(scaffold->isSearching());
    }

    TEST_F(ScaffoldTest, withoutAutoAddAQueryStillEntersSearch)
    {
        auto *scaffold = makeScaffold();
        scaffold->setSearchState(searchState(false));
        EXPECT_EQ(find<material::IconButton>(scaffold, u"scaffoldSearchButton"_s), nullptr);
        AppBarSearchState searching = searchState(false);
        // Set but empty: this alone opens the search, with no button involved.
        searching.query = QString();
        scaffold->setSearchState(searching);
        EXPECT_TRUE(scaffold->isSearching());
        // A new state that differs replaces it, so a page can leave search.
        scaffold->setSearchState(std::nullopt);
        EXPECT_FALSE(scaffold->isSearching());
    }

    TEST_F(ScaffoldTest, backWhileSearchingOnlyClosesTheSearchAndBlocksTheAppBack)
    {
        auto *layout = new QVBoxLayout(window.get());
        auto *stack = new material::PageStack;
        layout->addWidget(stack);
        // A page underneath, so that a pop that did reach the stack would show as a depth of 1.
        stack->push(new QLabel(u"first"_s), material::PageTransition::none);
        bool blocked = false;
        auto *scaffold = new CommonScaffold;
        // The counter's callback reports whether the app's own back action is held off; the test
        // mirrors it in `blocked`.
        scaffold->setBackBlocks(std::make_shared<BackBlockCounter>([&blocked](bool value) { blocked = value; }));
        scaffold->setBody(new QLabel(u"body"_s));
        scaffold->setSearchState(searchState());
        stack->push(scaffold, material::PageTransition::none);
        ASSERT_TRUE(TestWait::until([&] { return scaffold->isVisible(); }));
        find<material::IconButton>(scaffold, u"scaffoldSearchButton"_s)->click();
        ASSERT_TRUE(scaffold->isSearching());
        // The block is not expected at once after the click but through the event loop.
        ASSERT_TRUE(TestWait::until([&] { return blocked; }));

        // The first pop is used up by the search: both pages stay, the search closes and the
        // cleared text is reported.
        auto firstPop = stack->maybePop();
        ASSERT_TRUE(TestWait::until([&] { return firstPop.isReady(); }));
        EXPECT_EQ(stack->depth(), 2);
        EXPECT_FALSE(scaffold->isSearching());
        EXPECT_EQ(queries.last(), QString());
        // The block has to be lifted first, or the second pop would not be tested from a settled
        // state.
        ASSERT_TRUE(TestWait::until([&] { return !blocked; }));

        QPointer<CommonScaffold> guard(scaffold);
        auto secondPop = stack->maybePop();
        ASSERT_TRUE(TestWait::until([&] { return secondPop.isReady(); }));
        // With no search open the same call now removes the scaffold itself.
        EXPECT_EQ(stack->depth(), 1);
    }

    TEST_F(ScaffoldTest, searchReopenedAtOnceKeepsItsBackGuard)
    {
        auto *layout = new QVBoxLayout(window.get());
        auto *stack = new material::PageStack;
        layout->addWidget(stack);
        stack->push(new QLabel(u"first"_s), material::PageTransition::none);
        auto *scaffold = new CommonScaffold;
        scaffold->setBody(new QLabel(u"body"_s));
        scaffold->setSearchState(searchState());
        stack->push(scaffold, material::PageTransition::none);
        ASSERT_TRUE(TestWait::until([&] { return scaffold->isVisible(); }));
        // Open, close and open again before the old bar is gone.
        find<material::IconButton>(scaffold, u"scaffoldSearchButton"_s)->click();
        scaffold->handleExitSearching();
        find<material::IconButton>(scaffold, u"scaffoldSearchButton"_s)->click();
        // Two scopes can exist for a moment, the closed search's and the new one's. Waiting for a
        // single one makes sure that the old scope's departure has not taken the new guard with
        // it, which the pop then proves.
        ASSERT_TRUE(TestWait::until([&] { return scaffold->findChildren<CommonPopScope *>().size() == 1; }));
        auto pop = stack->maybePop();
        ASSERT_TRUE(TestWait::until([&] { return pop.isReady(); }));
        EXPECT_EQ(stack->depth(), 2);
        EXPECT_FALSE(scaffold->isSearching());
    }

    // The first page of a stack shows a back arrow only while a page lies
    // above it, also when it comes back with the page above still leaving.
    TEST_F(ScaffoldTest, firstPageLosesTheBackArrowOnceThePageAboveHasLeft)
    {
        auto *layout = new QVBoxLayout(window.get());
        auto *stack = new material::PageStack;
        layout->addWidget(stack);
        auto *home = new CommonScaffold;
        home->setTitle(u"Home"_s);
        home->setBody(new QLabel(u"body"_s));
        stack->push(home, material::PageTransition::none);
        ASSERT_TRUE(TestWait::until([&] { return home->isVisible(); }));
        EXPECT_EQ(find<material::IconButton>(home, u"scaffoldImpliedBackButton"_s), nullptr);
        // Without a transition the page above goes at once; with a slide it may still be leaving
        // when the home page shows again. The arrow must vanish in both.
        for (const auto transition : { material::PageTransition::none, material::PageTransition::slide }) {
            auto *detail = new CommonScaffold;
            detail->setBody(new QLabel(u"detail"_s));
            stack->push(detail, transition);
            // Home has to be hidden before the pop, so that it really comes back afterwards.
            ASSERT_TRUE(TestWait::until([&] { return detail->isVisible() && !home->isVisible(); }));
            auto pop = stack->maybePop();
            ASSERT_TRUE(TestWait::until([&] { return pop.isReady() && stack->depth() == 1; }));
            // Waited for separately, as the arrow may go later than the pop is ready.
            EXPECT_TRUE(TestWait::until(
                [&] { return find<material::IconButton>(home, u"scaffoldImpliedBackButton"_s) == nullptr; }));
        }
    }

    TEST_F(ScaffoldTest, keywordsAddOnceDeleteThroughTheChipAndReportAfterTheFrame)
    {
        auto *scaffold = makeScaffold();
        QList<QStringList> reports;
        // Keeps every report whole, so that both their number and the last list can be checked.
        scaffold->setOnKeywordsUpdate([&reports](const QStringList &keywords) { reports.append(keywords); });
        auto *bar = scaffold->findChild<QWidget *>(u"scaffoldKeywordBar"_s);
        EXPECT_FALSE(bar->isVisible());

        scaffold->addKeyword(u"google.com"_s);
        EXPECT_TRUE(reports.isEmpty()); // only after the frame
        scaffold->addKeyword(u"DIRECT"_s);
        scaffold->addKeyword(u"google.com"_s);
        EXPECT_EQ(scaffold->keywords(), (QStringList { u"google.com"_s, u"DIRECT"_s }));
        // Three calls but two reports: the repeated keyword neither changes the list nor reports.
        ASSERT_TRUE(TestWait::until([&] { return reports.size() == 2; }));
        EXPECT_EQ(reports.last(), scaffold->keywords());
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->contentsMargins(), QMargins(0, 0, 0, 0));

        const auto chips = bar->findChildren<CommonChip *>();
        ASSERT_EQ(chips.size(), 2);
        EXPECT_EQ(chips[0]->type(), ChipType::delete_);
        // A tap on the body does nothing; the delete icon removes the keyword.
        chips[0]->chip()->click();
        EXPECT_EQ(scaffold->keywords().size(), 2);
        // Emits the chip's signal directly, in place of a click on its delete icon. The chips were
        // looked up before the removal, so they are not used after this.
        Q_EMIT chips[0]->chip()->removeRequested();
        EXPECT_EQ(scaffold->keywords(), QStringList { u"DIRECT"_s });
        scaffold->deleteKeyword(u"absent"_s);
        EXPECT_EQ(scaffold->keywords(), QStringList { u"DIRECT"_s });
        // Two additions and one removal make three; deleting the absent keyword added nothing.
        ASSERT_TRUE(TestWait::until([&] { return reports.size() == 3; }));
        scaffold->deleteKeyword(u"DIRECT"_s);
        // The bar hides again with its last keyword gone.
        ASSERT_TRUE(TestWait::until([&] { return !bar->isVisible(); }));
    }

    TEST_F(ScaffoldTest, fabCollapsesOnUserScrollOnlyAndExtendsWhenScrollingBack)
    {
        auto *scaffold = makeScaffold();
        auto *scroll = new QScrollArea;
        auto *content = new QWidget;
        // Tall enough to leave a long scroll range in both directions.
        content->setFixedSize(300, 5000);
        scroll->setWidget(content);
        scaffold->setBody(scroll);
        auto *fab = new QLabel(u"fab"_s);
        bool built = true;
        new FloatingActionButtonExtendedBuilder(fab, [&built](bool extended) { built = extended; });
        scaffold->setFloatingActionButton(fab);
        ASSERT_TRUE(TestWait::until([&] { return fab->isVisible(); }));
        // Bottom-end, 16 px from the edges.
        const QRect fabRect(fab->mapTo(scaffold, QPoint(0, 0)), fab->size());
        // QRect::right() is left plus width minus one, hence the extra - 1. In a scaffold 400 px
        // wide, a button 56 px wide at 328 has its right at 383, and 400 - 383 - 1 = 16.
        EXPECT_EQ(scaffold->width() - fabRect.right() - 1, 16);
        EXPECT_EQ(scaffold->height() - fabRect.bottom() - 1, 16);

        // A jump down by code alone must leave the button extended.
        scroll->verticalScrollBar()->setValue(400);
        QCoreApplication::processEvents();
        EXPECT_TRUE(scaffold->isFabExtended());

        // Real wheel events to the viewport count as the user's: a negative delta scrolls down and
        // collapses, a positive one scrolls back and extends.
        auto wheel = [&](int dy) {
            const QPointF pos(50, 50);
            QWheelEvent event(pos, scroll->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll->viewport(), &event);
        };
        wheel(-120);
        EXPECT_FALSE(scaffold->isFabExtended());
        EXPECT_FALSE(built);
        wheel(120);
        EXPECT_TRUE(scaffold->isFabExtended());
        EXPECT_TRUE(built);
        wheel(-120);
        // Collapsed is the state needed here, since the moves up by code below would extend it if
        // they were taken for the user's.
        ASSERT_FALSE(scaffold->isFabExtended());
        // Scrolling by code after the input has been handled is not the user's.
        QCoreApplication::processEvents();
        scroll->verticalScrollBar()->setValue(0);
        scroll->verticalScrollBar()->setValue(10);
        scroll->verticalScrollBar()->setValue(0);
        EXPECT_FALSE(scaffold->isFabExtended());
    }

    TEST_F(ScaffoldTest, backActionProviderGivesTheLeadingButton)
    {
        auto *layout = new QVBoxLayout(window.get());
        int backs = 0;
        auto *provider = new CommonScaffoldBackActionProvider([&backs] { ++backs; });
        layout->addWidget(provider);
        auto *scaffold = new CommonScaffold;
        provider->setChild(scaffold);
        scaffold->setTitle(u"Titled"_s);
        // Looked up without waiting for the window, which find() allows.
        auto *back = find<material::IconButton>(scaffold, u"scaffoldBackButton"_s);
        ASSERT_TRUE(back);
        back->click();
        EXPECT_EQ(backs, 1);
    }

    TEST_F(ScaffoldTest, baseScaffoldHasTitleActionsAndBodyOnly)
    {
        auto *action = new QLabel(u"act"_s);
        BaseScaffold scaffold(u"General"_s, new QLabel(u"body"_s), { action });
        EXPECT_EQ(scaffold.title(), u"General"_s);
        EXPECT_FALSE(scaffold.isLoading());
        EXPECT_FALSE(scaffold.appBarState().searchState.has_value());
        // The action has been taken into the scaffold's widget tree, so it is destroyed together
        // with the scaffold on the stack.
        EXPECT_TRUE(scaffold.isAncestorOf(action));
    }
}
