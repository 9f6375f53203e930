/*
 * Checks how a page stack shows its pages and hands results back to whoever pushed them. The
 * fixture starts with one root page in a shown window, so depth counts from 1. A test pushes pages
 * on top and keeps the returned task in a probe; a pop, a replace or the deletion of the page then
 * completes that task. Depth and current page are mostly checked right after the call, while
 * results are waited for. The base fixture scales animation time to zero, so tests that need a
 * running transition turn the scale back up first.
 */
#include "WidgetTestSupport.h"

#include "async/Completer.h"
#include "controls/Button.h"
#include "navigation/PageStack.h"

#include "RunTask.h"
#include "Wait.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace material;

namespace
{
    class PageStackTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            // The base SetUp has to run first: it creates the window that the layout and the stack
            // are parented to. The window then owns the stack, and resetting the window in
            // TearDown deletes both.
            WindowTest::SetUp();
            auto *layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            stack = new PageStack(window.get());
            layout->addWidget(stack);
            // A child created under a window that is already visible is not shown at once; the
            // isVisible() checks need the stack visible from here on.
            stack->show();
            root = page(u"root"_s);
            (void)stack->push(root);
        }

        // Makes a page without a parent, named `name`, holding one button whose name is derived
        // from it: "first" gives "firstButton", which the keyboard test looks up. The page belongs
        // to the stack once pushed; the tests see it deleted after a pop.
        QWidget *page(const QString &name)
        {
            auto *w = new QWidget;
            w->setObjectName(name);
            auto *layout = new QVBoxLayout(w);
            auto *button = new Button(name, ButtonVariant::filled, w);
            button->setObjectName(name + u"Button"_s);
            layout->addWidget(button);
            return w;
        }

        // Owned by the window through Qt parenting. A test that deletes it early has to clear this
        // pointer.
        PageStack *stack = nullptr;
        QWidget *root = nullptr;
    };

    TEST_F(PageStackTest, pushedPageReportsItsResultWhenPopped)
    {
        QWidget *details = page(u"details"_s);
        // The task stays open while the page is on the stack, so the probe is taken before the pop
        // that completes it.
        TaskProbe result(stack->push(details));
        EXPECT_EQ(stack->depth(), 2);
        EXPECT_EQ(stack->currentPage(), details);
        EXPECT_TRUE(details->isVisible());
        EXPECT_FALSE(root->isVisible());

        // QPointer turns null when the page is destroyed, so the wait below covers both the result
        // and the deletion, in whichever order they come.
        QPointer<QWidget> gone(details);
        // The argument of pop() becomes the value of the push's task. It travels as a QVariant,
        // which is why 42 is read back with toInt().
        ASSERT_TRUE(stack->pop(42));
        EXPECT_EQ(stack->currentPage(), root);
        EXPECT_TRUE(root->isVisible());
        ASSERT_TRUE(TestWait::until([&] { return result.done() && gone.isNull(); }));
        EXPECT_EQ(result.result().toInt(), 42);
    }

    TEST_F(PageStackTest, firstPageIsNeverPopped)
    {
        EXPECT_FALSE(stack->canPop());
        // Giving a result makes no difference: with one page left, pop() returns false and the
        // page stays.
        EXPECT_FALSE(stack->pop(u"x"_s));
        EXPECT_EQ(stack->depth(), 1);
        EXPECT_EQ(stack->currentPage(), root);
    }

    TEST_F(PageStackTest, callbackGetsTheResultUnlessItsContextIsGone)
    {
        // Starts out invalid, so isValid() can tell the wait below that a result has arrived.
        QVariant received;
        // Has no parent, because the test itself deletes it between a push and its pop.
        auto *context = new QObject;
        stack->push(page(u"a"_s), context, [&](const QVariant &v) { received = v; });
        stack->pop(u"first"_s);
        ASSERT_TRUE(TestWait::until([&] { return received.isValid(); }));
        EXPECT_EQ(received.toString(), u"first"_s);

        received = {};
        bool called = false;
        stack->push(page(u"b"_s), context, [&](const QVariant &) { called = true; });
        // Page b is still on the stack here, so the later pop has a result to give but nobody left
        // to receive it.
        delete context;
        stack->pop(u"second"_s);
        QPointer<QWidget> marker(stack->currentPage());
        // Let the queued delivery run; it must be dropped.
        ASSERT_TRUE(TestWait::until([&] { return !stack->isTransitioning(); }));
        // A call that must not happen cannot be waited for, so the pending events are run once
        // before the flag is read.
        QCoreApplication::processEvents();
        EXPECT_FALSE(called);
    }

    TEST_F(PageStackTest, replaceCompletesTheOldPageAndShowsTheNewOne)
    {
        QWidget *first = page(u"first"_s);
        TaskProbe firstResult(stack->push(first));
        QWidget *second = page(u"second"_s);
        QPointer<QWidget> oldPage(first);
        // The new page takes the place of the top one, so depth stays at 2. The second argument
        // goes to the old page's task, and the new page gets a task of its own.
        TaskProbe secondResult(stack->replace(second, u"replaced"_s));
        EXPECT_EQ(stack->depth(), 2);
        EXPECT_EQ(stack->currentPage(), second);
        ASSERT_TRUE(TestWait::until([&] { return firstResult.done() && oldPage.isNull(); }));
        EXPECT_EQ(firstResult.result().toString(), u"replaced"_s);
        // Completing the old page must not complete the new one, whose task ends with pop(7)
        // below.
        EXPECT_FALSE(secondResult.done());
        stack->pop(7);
        ASSERT_TRUE(TestWait::until([&] { return secondResult.done(); }));
        EXPECT_EQ(secondResult.result().toInt(), 7);
    }

    TEST_F(PageStackTest, popToFirstCompletesEveryPageWithoutAResult)
    {
        TaskProbe a(stack->push(page(u"a"_s)));
        TaskProbe b(stack->push(page(u"b"_s)));
        TaskProbe c(stack->push(page(u"c"_s)));
        // Root plus a, b and c.
        EXPECT_EQ(stack->depth(), 4);
        stack->popToFirst();
        EXPECT_EQ(stack->depth(), 1);
        EXPECT_EQ(stack->currentPage(), root);
        ASSERT_TRUE(TestWait::until([&] { return a.done() && b.done() && c.done(); }));
        // popToFirst() has no value to give, so the tasks end with an invalid QVariant instead of
        // staying open.
        EXPECT_FALSE(a.result().isValid());
        EXPECT_FALSE(c.result().isValid());
    }

    TEST_F(PageStackTest, namedRoutesBuildTheirPagesAndUnknownNamesAreErrors)
    {
        // The builder receives the arguments of pushNamed(). Here they become the page's name, so
        // the argument "network" can be recognised in objectName() below.
        stack->registerRoute(u"settings"_s, [this](const QVariant &args) { return page(args.toString()); });
        // A known route whose builder returns null must be reported as an error as well, with
        // nothing pushed.
        stack->registerRoute(u"broken"_s, [](const QVariant &) -> QWidget * { return nullptr; });

        auto missing = stack->pushNamed(u"nowhere"_s);
        ASSERT_FALSE(missing.has_value());
        EXPECT_TRUE(missing.error().contains(u"nowhere"_s));
        auto broken = stack->pushNamed(u"broken"_s);
        ASSERT_FALSE(broken.has_value());
        EXPECT_EQ(stack->depth(), 1);

        auto pushed = stack->pushNamed(u"settings"_s, u"network"_s);
        ASSERT_TRUE(pushed.has_value());
        // The task is moved out of the returned value into the probe, so `pushed` holds nothing
        // useful after this.
        TaskProbe result(std::move(*pushed));
        EXPECT_EQ(stack->currentPage()->objectName(), u"network"_s);
        // The route's name is kept apart from the page's object name: "settings" against
        // "network".
        EXPECT_EQ(stack->routeName(stack->currentPage()), u"settings"_s);
        stack->pop(true);
        ASSERT_TRUE(TestWait::until([&] { return result.done(); }));
        EXPECT_TRUE(result.result().toBool());
    }

    TEST_F(PageStackTest, popGuardDecidesAndAPendingGuardNeverPopsTwice)
    {
        QWidget *editor = page(u"editor"_s);
        (void)stack->push(editor);
        // Lets the test choose when the guard answers: the guard suspends on this completer's task
        // until complete() is called.
        Completer<bool> answer;
        int asked = 0;
        // The guard holds references to `answer` and `asked`, so both must live as long as it can
        // run. It reads `answer` anew on each call, which is how a fresh completer put there later
        // takes effect.
        stack->setPopGuard(editor, [&]() -> QCoro::Task<bool> {
            ++asked;
            auto pending = answer.task();
            const bool granted = co_await pending;
            co_return granted;
        });

        // Refused: the page stays.
        TaskProbe refused(stack->maybePop());
        answer.complete(false);
        ASSERT_TRUE(TestWait::until([&] { return refused.done(); }));
        EXPECT_FALSE(refused.result());
        EXPECT_EQ(stack->currentPage(), editor);

        // Allowed: popped once.
        answer = Completer<bool>();
        TaskProbe allowed(stack->maybePop(u"saved"_s));
        answer.complete(true);
        ASSERT_TRUE(TestWait::until([&] { return allowed.done(); }));
        EXPECT_TRUE(allowed.result());
        EXPECT_EQ(stack->currentPage(), root);
        // Once for the refused attempt and once for the allowed one.
        EXPECT_EQ(asked, 2);

        // The page leaves by program while its guard is still asked: when the
        // guard then says yes, the page now on top must stay.
        QWidget *under = page(u"under"_s);
        QWidget *top = page(u"top"_s);
        (void)stack->push(under);
        (void)stack->push(top);
        // The previous completer has already been answered with true; the new guard needs one that
        // is still open.
        answer = Completer<bool>();
        stack->setPopGuard(top, [&]() -> QCoro::Task<bool> {
            auto pending = answer.task();
            const bool granted = co_await pending;
            co_return granted;
        });
        // Both calls are made before the guard has answered. The first waits for it, the second
        // ends with false on its own.
        TaskProbe pending(stack->maybePop());
        TaskProbe second(stack->maybePop());
        ASSERT_TRUE(TestWait::until([&] { return second.done(); }));
        EXPECT_FALSE(second.result()) << "a second back press while the guard is asked does nothing";
        // pop() does not ask the guard, so the page leaves while the question is still open.
        stack->pop();
        EXPECT_EQ(stack->currentPage(), under);
        answer.complete(true);
        ASSERT_TRUE(TestWait::until([&] { return pending.done(); }));
        EXPECT_FALSE(pending.result());
        EXPECT_EQ(stack->currentPage(), under);
        // Root and `under` remain. Had the late yes popped whatever was on top, the depth would be
        // 1.
        EXPECT_EQ(stack->depth(), 2);
    }

    TEST_F(PageStackTest, deletedPagesAndADeletedStackCompleteWithoutResult)
    {
        QWidget *doomed = page(u"doomed"_s);
        TaskProbe doomedResult(stack->push(doomed));
        // Deleting a page from outside takes it off the stack at once, with no pop() call; its
        // task still has to complete for whoever awaits it.
        delete doomed;
        EXPECT_EQ(stack->depth(), 1);
        EXPECT_EQ(stack->currentPage(), root);
        EXPECT_TRUE(root->isVisible());
        ASSERT_TRUE(TestWait::until([&] { return doomedResult.done(); }));
        EXPECT_FALSE(doomedResult.result().isValid());

        TaskProbe pending(stack->push(page(u"pending"_s)));
        delete stack;
        // The fixture's pointer would otherwise dangle.
        stack = nullptr;
        ASSERT_TRUE(TestWait::until([&] { return pending.done(); }));
        EXPECT_FALSE(pending.result().isValid());
    }

    TEST_F(PageStackTest, samePageTwiceIsRefusedAtOnce)
    {
        QWidget *once = page(u"once"_s);
        (void)stack->push(once);
        // The refused push still returns a task, and that task completes without a value, so a
        // caller that awaits it does not hang. The same goes for a null page below.
        TaskProbe again(stack->push(once));
        EXPECT_EQ(stack->depth(), 2);
        ASSERT_TRUE(TestWait::until([&] { return again.done(); }));
        EXPECT_FALSE(again.result().isValid());
        TaskProbe nothing(stack->push(nullptr));
        ASSERT_TRUE(TestWait::until([&] { return nothing.done(); }));
    }

    TEST_F(PageStackTest, transitionsRunAndEndWithTheNewPageShown)
    {
        // The base SetUp set the scale to 0; its TearDown puts it back to 1.
        Motion::setDurationScale(1.0);
        stack->setTransitionDuration(std::chrono::milliseconds(120));
        QSignalSpy finished(stack, &PageStack::transitionFinished);
        for (const PageTransition transition : { PageTransition::slide, PageTransition::fade }) {
            QWidget *next = page(u"next"_s);
            (void)stack->push(next, transition);
            EXPECT_TRUE(stack->isTransitioning());
            ASSERT_TRUE(TestWait::until([&] { return !stack->isTransitioning(); }));
            EXPECT_TRUE(next->isVisible());
            stack->pop();
            ASSERT_TRUE(TestWait::until([&] { return !stack->isTransitioning(); }));
            EXPECT_TRUE(root->isVisible());
        }
        // Two kinds of transition, each with one push and one pop: 2 x 2 = 4.
        EXPECT_EQ(finished.count(), 4);

        // A push in the middle of a transition finishes it first.
        (void)stack->push(page(u"one"_s));
        QWidget *two = page(u"two"_s);
        (void)stack->push(two);
        ASSERT_TRUE(TestWait::until([&] { return !stack->isTransitioning(); }));
        EXPECT_EQ(stack->currentPage(), two);
        EXPECT_TRUE(two->isVisible());
    }

    TEST_F(PageStackTest, transitionStartsFromASnapshotOfTheLeavingPage)
    {
        Motion::setDurationScale(1.0);
        // With 30 seconds to run, the transition has hardly moved when the picture is taken, even
        // on a slow machine.
        stack->setTransitionDuration(std::chrono::seconds(30));
        auto *red = new QWidget;
        // A plain child widget does not fill its own background; without this the red would not be
        // painted.
        red->setAutoFillBackground(true);
        QPalette palette = red->palette();
        palette.setColor(QPalette::Window, Qt::red);
        red->setPalette(palette);
        (void)stack->push(red, PageTransition::slide);
        stack->pop();
        ASSERT_TRUE(stack->isTransitioning());
        // At the start of the back transition the leaving page still covers the stack.
        const QImage image = stack->grab().toImage();
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
    }

    TEST_F(PageStackTest, backKeyAndMouseBackButtonPop)
    {
        QWidget *first = page(u"first"_s);
        (void)stack->push(first);
        auto *button = first->findChild<QWidget *>(u"firstButton"_s);
        button->setFocus();
        // The key goes to the button inside the page, so the shortcut has to work while a child
        // has the focus.
        QTest::keyClick(button, Qt::Key_Left, Qt::AltModifier);
        ASSERT_TRUE(TestWait::until([&] { return stack->depth() == 1; }));

        QWidget *second = page(u"second"_s);
        (void)stack->push(second);
        QTest::mousePress(second, Qt::BackButton, {}, QPoint(5, 5));
        ASSERT_TRUE(TestWait::until([&] { return stack->depth() == 1; }));
        // Let the button go: a button left down keeps later tests' pointer from hovering.
        QTest::mouseRelease(window.get(), Qt::BackButton, {}, QPoint(5, 5));
        // of() finds the stack that a widget sits in. The window is an ancestor of the stack, not
        // inside it, so it gets null.
        EXPECT_EQ(PageStack::of(root), stack);
        EXPECT_EQ(PageStack::of(window.get()), nullptr);
    }
}
