/*
 * Checks that NextTurnOnce runs its action once in a later event loop turn, however many requests
 * came before that turn. finishTurn() marks the end of a turn by posting a call of its own, so the
 * run counts can be compared after it.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <memory>

#include "Wait.h"
#include "widgets/NextTurnOnce.h"

namespace
{
    /// Runs the event loop until a call posted now has run: everything posted
    /// before it has run by then.
    bool finishTurn()
    {
        QObject context;
        bool reached = false;
        QMetaObject::invokeMethod(
            &context, [&reached] { reached = true; }, Qt::QueuedConnection);
        return TestWait::until([&reached] { return reached; });
    }

    TEST(NextTurnOnceTest, runsOnceInTheNextTurnHoweverOftenAskedAndAgainWhenAskedLater)
    {
        QObject owner;
        int runs = 0;
        auto *later = new NextTurnOnce([&runs] { ++runs; }, &owner);
        later->request();
        later->request();
        later->request();
        EXPECT_EQ(runs, 0);
        ASSERT_TRUE(finishTurn());
        EXPECT_EQ(runs, 1);
        later->request();
        ASSERT_TRUE(finishTurn());
        EXPECT_EQ(runs, 2);
    }

    TEST(NextTurnOnceTest, anAskFromInsideTheActionRunsItInALaterTurn)
    {
        QObject owner;
        int runs = 0;
        NextTurnOnce *later = nullptr;
        // The action captures the variable by reference because the object it asks does not exist
        // until this assignment is done.
        later = new NextTurnOnce(
            [&runs, &later] {
                // Only the first run asks again, so the count settles at 2 and the finishTurn()
                // below can show that no third run follows.
                if (++runs == 1)
                    later->request();
            },
            &owner);
        later->request();
        ASSERT_TRUE(TestWait::until([&runs] { return runs == 2; }));
        ASSERT_TRUE(finishTurn());
        EXPECT_EQ(runs, 2);
    }

    TEST(NextTurnOnceTest, doesNotRunOnceItsOwnerIsGone)
    {
        auto owner = std::make_unique<QObject>();
        int runs = 0;
        auto *later = new NextTurnOnce([&runs] { ++runs; }, owner.get());
        later->request();
        owner.reset();
        ASSERT_TRUE(finishTurn());
        EXPECT_EQ(runs, 0);
    }
}
