/*
 * Checks the helpers that find something by walking up the widget parents, and the small wrapper
 * widgets that affect what lies around or below them. The ancestor searches run as a table of
 * cases over a fresh three-widget chain. The fixture records each write of the back-block flag, so
 * tests compare the whole history and not just the last value. Much of the behaviour arrives
 * through the event loop: such tests act, wait on a condition, then compare. Checks made without a
 * wait pin down what must happen at once.
 */
#include "AppWidgetTest.h"
#include "CaseNames.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

#include "Wait.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "navigation/PageStack.h"
#include "widgets/Ancestors.h"
#include "widgets/Scopes.h"
#include "widgets/SmallBuilders.h"

using namespace Qt::StringLiterals;

namespace
{
    /// A frame holding a plain widget holding a label (a label is a frame too).
    struct AncestorChain
    {
        // Must stay the first member: the initializers below take its address and then use middle
        // as a parent. Through the Qt parent links it also deletes both other widgets.
        QFrame root;
        QWidget *middle = new QWidget(&root);
        QLabel *leaf = new QLabel(middle);
    };

    // One search and its answer. Both are functions because the widgets they name exist only once
    // the test body has built its chain.
    struct AncestorCase
    {
        const char *name;
        std::function<QWidget *(AncestorChain &)> find;
        std::function<QWidget *(AncestorChain &)> expected;
    };

    class AncestorsTest : public ::testing::TestWithParam<AncestorCase>
    {
    };

    // Search and expectation get the same chain, so comparing the bare pointers is enough.
    TEST_P(AncestorsTest, findsTheNearestWidgetOfTheType)
    {
        const AncestorCase &c = GetParam();
        AncestorChain chain;
        EXPECT_EQ(c.find(chain), c.expected(chain));
    }

    // Expected result for searches that pass the top of the chain or start from a null widget.
    QWidget *none(AncestorChain &)
    {
        return nullptr;
    }

    // QLabel derives from QFrame, so selfOrAncestor<QFrame> on the leaf stops at the leaf itself,
    // while nearestAncestor starts one parent higher. There it meets middle, a plain QWidget, and
    // goes on to root.
    INSTANTIATE_TEST_SUITE_P(Cases, AncestorsTest,
        ::testing::Values(AncestorCase { "selfCounts", [](AncestorChain &c) { return selfOrAncestor<QLabel>(c.leaf); },
                              [](AncestorChain &c) -> QWidget * { return c.leaf; } },
            AncestorCase { "selfCountsAsItsBaseType", [](AncestorChain &c) { return selfOrAncestor<QFrame>(c.leaf); },
                [](AncestorChain &c) -> QWidget * { return c.leaf; } },
            AncestorCase { "nearestAncestorSkipsItself",
                [](AncestorChain &c) { return nearestAncestor<QFrame>(c.leaf); },
                [](AncestorChain &c) -> QWidget * { return &c.root; } },
            AncestorCase { "walksPastOtherTypes", [](AncestorChain &c) { return selfOrAncestor<QFrame>(c.middle); },
                [](AncestorChain &c) -> QWidget * { return &c.root; } },
            AncestorCase { "noneAbove", [](AncestorChain &c) { return selfOrAncestor<QLabel>(c.middle); }, none },
            AncestorCase { "noWidget", [](AncestorChain &) { return selfOrAncestor<QFrame>(nullptr); }, none }),
        CaseName());

    class ScopesTest : public AppWidgetTest
    {
    protected:
        /// Every change of the back-block flag, in order.
        QList<bool> flagWrites;
        // Declared after flagWrites because the callback appends to it. The tests share this
        // counter with their blocks to read the number of holders.
        std::shared_ptr<BackBlockCounter> counter
            = std::make_shared<BackBlockCounter>([this](bool blocked) { flagWrites.append(blocked); });

        // The window must already have a layout, which each test sets first. The layout makes the
        // block a child of the window, but a test may delete it earlier.
        SystemBackBlock *addBlock()
        {
            auto *block = new SystemBackBlock(counter);
            block->setChild(new QLabel(u"blocked"_s));
            window->layout()->addWidget(block);
            block->show();
            return block;
        }
    };

    // The flag is written only when the holder count leaves or reaches zero: 0 to 1 writes true, 1
    // to 2 and 2 to 1 write nothing, 1 to 0 writes false.
    TEST_F(ScopesTest, backFlagStaysUntilTheLastBlockGoes)
    {
        new QVBoxLayout(window.get());
        SystemBackBlock *first = addBlock();
        SystemBackBlock *second = addBlock();
        // A block does not count as a holder right after show(), so the test waits for the count
        // before it looks at the writes.
        ASSERT_TRUE(TestWait::until([&] { return counter->holders() == 2; }));
        EXPECT_EQ(flagWrites, QList<bool> { true });

        delete first;
        ASSERT_TRUE(TestWait::until([&] { return counter->holders() == 1; }));
        // The second block still holds the flag.
        EXPECT_EQ(flagWrites, QList<bool> { true });

        second->hide();
        ASSERT_TRUE(TestWait::until([&] { return counter->holders() == 0; }));
        EXPECT_EQ(flagWrites, (QList<bool> { true, false }));

        // Shown again, it takes the flag again; removal after hiding lets go only once.
        second->show();
        ASSERT_TRUE(TestWait::until([&] { return counter->holders() == 1; }));
        second->hide();
        delete second;
        ASSERT_TRUE(TestWait::until([&] { return flagWrites.size() == 4; }));
        EXPECT_EQ(flagWrites, (QList<bool> { true, false, true, false }));
        EXPECT_EQ(counter->holders(), 0);
    }

    // The block is deleted before the event loop has run. Both writes must still come, true before
    // false, or the flag would be left out of step.
    TEST_F(ScopesTest, blockSetsTheFlagOnlyAfterTheFrameAndSurvivesItsOwnDeletion)
    {
        new QVBoxLayout(window.get());
        SystemBackBlock *block = addBlock();
        // Has to come before any wait: it proves that showing the block writes nothing
        // synchronously.
        EXPECT_TRUE(flagWrites.isEmpty());
        delete block;
        ASSERT_TRUE(TestWait::until([&] { return flagWrites.size() == 2; }));
        EXPECT_EQ(flagWrites, (QList<bool> { true, false }));
        // A release without a holder changes nothing.
        counter->release();
        EXPECT_EQ(flagWrites.size(), 2);
    }

    TEST_F(ScopesTest, popScopeKeepsOrPopsByItsAnswerAndNeverTwice)
    {
        auto *layout = new QVBoxLayout(window.get());
        auto *stack = new material::PageStack;
        layout->addWidget(stack);
        stack->push(new QLabel(u"root"_s), material::PageTransition::none);
        bool answer = false;
        int asked = 0;
        // While this is set, the scope's answer hangs on it; while it is empty, the answer is
        // immediate. That lets one scope play both the quick and the late case.
        std::optional<Completer<bool>> pending;
        auto *scope = new CommonPopScope([&]() -> QCoro::Task<bool> {
            ++asked;
            if (pending) {
                auto waiting = pending->task();
                const bool later = co_await std::move(waiting);
                co_return later;
            }
            co_return answer;
        });
        scope->setChild(new QLabel(u"guarded"_s));
        stack->push(scope, material::PageTransition::none);
        ASSERT_TRUE(TestWait::until([&] { return scope->isVisible(); }));

        // The answer is still false here, so the request finishes but root and the guarded page
        // both stay: depth 2.
        auto kept = stack->maybePop();
        ASSERT_TRUE(TestWait::until([&] { return kept.isReady(); }));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(stack->depth(), 2);

        // Closed by the program while the answer is pending: a late "yes" pops nothing more.
        pending.emplace();
        auto late = stack->maybePop();
        // Makes sure the question has been asked and is waiting before the page is removed
        // underneath it.
        ASSERT_TRUE(TestWait::until([&] { return asked == 2; }));
        // Unlike maybePop(), this does not wait for the scope's answer: the depth falls to 1 while
        // the answer is still pending.
        stack->pop();
        EXPECT_EQ(stack->depth(), 1);
        auto *other = new QLabel(u"other"_s);
        // Gives a wrong second pop something to remove. The depth would then drop from 2 to 1 and
        // root would be current again.
        stack->push(other, material::PageTransition::none);
        pending->complete(true);
        ASSERT_TRUE(TestWait::until([&] { return late.isReady(); }));
        EXPECT_EQ(stack->depth(), 2);
        EXPECT_EQ(stack->currentPage(), other);

        pending.reset();
        answer = true;
        // The plain "yes" case: the push raises the depth to 3, and the granted pop brings it back
        // to 2 with the earlier page on top.
        auto *again = new CommonPopScope([&]() -> QCoro::Task<bool> { co_return answer; });
        again->setChild(new QLabel(u"guarded again"_s));
        stack->push(again, material::PageTransition::none);
        ASSERT_TRUE(TestWait::until([&] { return again->isVisible(); }));
        auto popped = stack->maybePop();
        ASSERT_TRUE(TestWait::until([&] { return popped.isReady(); }));
        EXPECT_EQ(stack->depth(), 2);
        EXPECT_EQ(stack->currentPage(), other);
    }

    TEST_F(ScopesTest, tickBuilderShowsTickZeroThenCountsAndKeepsItsPeriod)
    {
        auto *layout = new QVBoxLayout(window.get());
        QList<qint64> built;
        auto *ticker = new TickBuilder(std::chrono::milliseconds(20), [&built](QWidget *parent, qint64 tick) {
            built.append(tick);
            return new QLabel(QString::number(tick), parent);
        });
        layout->addWidget(ticker);
        // Tick 0 is built without waiting for the timer, before the event loop runs.
        ASSERT_EQ(built, QList<qint64> { 0 });
        EXPECT_EQ(qobject_cast<QLabel *>(ticker->content())->text(), u"0"_s);
        ASSERT_TRUE(TestWait::until([&] { return ticker->tick() >= 1; }));
        // Only the first two entries are compared, since more ticks may have passed by the time
        // the wait ends.
        EXPECT_EQ(built.mid(0, 2), (QList<qint64> { 0, 1 }));
        EXPECT_EQ(qobject_cast<QLabel *>(ticker->content())->text(), QString::number(ticker->tick()));
        // Only the shown content stays.
        ASSERT_TRUE(TestWait::until([&] { return ticker->findChildren<QLabel *>().size() == 1; }));

        // The running timer must keep its 20 ms period. If the hour took effect, the wait for the
        // next tick would time out.
        ticker->setDuration(std::chrono::hours(1));
        const qint64 before = ticker->tick();
        ASSERT_TRUE(TestWait::until([&] { return ticker->tick() > before; }));

        // QPointer turns null when the label is destroyed, which shows that the content goes with
        // the builder.
        QPointer<QLabel> shown = qobject_cast<QLabel *>(ticker->content());
        const qsizetype count = built.size();
        delete ticker;
        // Its timer went with it: nothing is built any more.
        EXPECT_TRUE(TestWait::until([&] { return shown.isNull(); }));
        EXPECT_EQ(built.size(), count);
    }

    TEST_F(ScopesTest, keepScopeAndProfileIdReachTheWidgetsBelow)
    {
        auto *inner = new QLabel(u"page"_s);
        auto *kept = new KeepScope(true, inner, window.get());
        // The lookup starts at the given widget and goes up, so both the scope and the page in it
        // find the value. Without a scope above, as for the window, the answer is false.
        EXPECT_TRUE(KeepScope::keepsAlive(inner));
        EXPECT_TRUE(KeepScope::keepsAlive(kept));
        auto *dropped = new KeepScope(false, new QLabel(u"other"_s), window.get());
        EXPECT_FALSE(KeepScope::keepsAlive(dropped->child()));
        EXPECT_FALSE(KeepScope::keepsAlive(window.get()));

        auto *editor = new QLabel(u"editor"_s);
        auto *provider = new ProfileIdProvider(ProfileId(42), editor, window.get());
        ASSERT_EQ(ProfileIdProvider::of(editor), provider);
        EXPECT_EQ(ProfileIdProvider::of(editor)->profileId(), ProfileId(42));
        EXPECT_EQ(ProfileIdProvider::of(window.get()), nullptr);
        QList<ProfileId> changes;
        QObject::connect(
            provider, &ProfileIdProvider::profileIdChanged, provider, [&changes](ProfileId id) { changes.append(id); });
        // Setting the value it already has must emit nothing, so the list ends up with 7 alone.
        provider->setProfileId(ProfileId(42));
        provider->setProfileId(ProfileId(7));
        EXPECT_EQ(changes, QList<ProfileId> { ProfileId(7) });
    }

    TEST_F(ScopesTest, compactButtonThemesShrinkOnlyTheirOwnButtons)
    {
        auto *holder = new QWidget;
        auto *holderLayout = new QVBoxLayout(holder);
        auto *filled = new material::Button(u"Buy"_s, material::ButtonVariant::filled);
        auto *outlined = new material::Button(u"Later"_s, material::ButtonVariant::outlined);
        holderLayout->addWidget(filled);
        holderLayout->addWidget(outlined);
        const QSize before = filled->sizeHint();
        // The theme reaches buttons nested in its child and applies at once, with no wait. The
        // outlined button in the same holder keeps its defaults because the theme is for filled
        // ones.
        new CommonMinFilledButtonTheme(holder, window.get());
        EXPECT_EQ(filled->horizontalPadding(), std::optional<int>(8));
        EXPECT_EQ(filled->density(), -2);
        EXPECT_EQ(filled->sizeHint().height(), 32);
        EXPECT_LT(filled->sizeHint().width(), before.width());
        EXPECT_EQ(outlined->horizontalPadding(), std::nullopt);
        EXPECT_EQ(outlined->density(), 0);

        auto *icon = new material::IconButton(material::Icon::close, material::IconButtonVariant::standard);
        auto *outside = new material::IconButton(material::Icon::close, material::IconButtonVariant::standard);
        // A child of the window but not of the theme, so it must keep density 0 and the 24 px
        // glyph.
        outside->setParent(window.get());
        new CommonMinIconButtonTheme(icon, window.get());
        EXPECT_EQ(icon->density(), -2);
        EXPECT_EQ(icon->glyphSize(), 20);
        EXPECT_EQ(outside->density(), 0);
        EXPECT_EQ(outside->glyphSize(), 24);
    }
}
