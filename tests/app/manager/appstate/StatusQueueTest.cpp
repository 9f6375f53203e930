/*
 * Exercises the message queue without widgets: one message is visible at a time, later ones wait,
 * and a timer on the fake clock moves the queue along. The fixture supplies the ids from a counter
 * and collects the log lines, so tests can name a message by its id and step to the exact
 * millisecond at which the shown one changes.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "FakeClock.h"
#include "manager/appstate/StatusQueue.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class StatusQueueTest : public ::testing::Test
    {
    protected:
        // The counter is raised before use, so messages are id-1, id-2 and so on in the order they
        // are sent.
        StatusQueueTest()
            : queue(std::make_unique<StatusQueue>(
                clock, [this](const QString &text, LogLevel) { log.append(text); },
                [this] { return u"id-%1"_s.arg(++nextId); }))
        {
        }

        [[nodiscard]] QString shownText() const
        {
            return queue->visible().isEmpty() ? QString() : queue->visible().last().text;
        }

        FakeClock clock;
        QStringList log;
        int nextId = 0;
        // Held by pointer so that a test can destroy it early. Declared last, it also goes before
        // the log and counter that its callbacks use.
        std::unique_ptr<StatusQueue> queue;
    };

    TEST_F(StatusQueueTest, ShowsQueuedMessagesOneAfterAnotherThreeSecondsEach)
    {
        QSignalSpy changes(queue.get(), &StatusQueue::visibleChanged);
        queue->message(u"one"_s);
        queue->message(u"two"_s);
        queue->message(u"two"_s);

        EXPECT_EQ(log, (QStringList { u"message: one"_s, u"message: two"_s, u"message: two"_s }));
        ASSERT_EQ(queue->visible().size(), 1);
        EXPECT_EQ(shownText(), u"one"_s);
        EXPECT_EQ(queue->visible().first().duration, 3000ms);
        EXPECT_EQ(queue->waiting(), 2);

        clock.advance(2999ms);
        EXPECT_EQ(shownText(), u"one"_s);
        clock.advance(1ms);
        // No de-duplication: the same text comes twice.
        EXPECT_EQ(shownText(), u"two"_s);
        clock.advance(3s);
        EXPECT_EQ(shownText(), u"two"_s);
        // The second and third texts are equal, so the id is what proves that the queue has moved
        // on.
        EXPECT_EQ(queue->visible().first().id, u"id-3"_s);
        clock.advance(3s);
        EXPECT_TRUE(queue->visible().isEmpty());
        // Shown, replaced, replaced, emptied: every change is a new list.
        EXPECT_EQ(changes.size(), 6);
    }

    TEST_F(StatusQueueTest, CancellingTheShownMessageShowsTheNextAtOnce)
    {
        queue->message(u"first"_s);
        queue->message(u"second"_s);
        clock.advance(1s);
        // At 1 s the first message has 2 s left. If its timer survived the cancel, it would end
        // the second message at 3 s instead of 4 s.
        queue->cancelMessage(queue->visible().first().id);
        EXPECT_EQ(shownText(), u"second"_s);
        // The second message gets its own full three seconds.
        clock.advance(2999ms);
        EXPECT_EQ(shownText(), u"second"_s);
        clock.advance(1ms);
        EXPECT_TRUE(queue->visible().isEmpty());
        EXPECT_EQ(clock.pendingTimers(), 0);
    }

    TEST_F(StatusQueueTest, CancellingAWaitingMessageDropsOnlyIt)
    {
        queue->message(u"first"_s);
        queue->message(u"second"_s);
        queue->message(u"third"_s);
        // id-2 is the second message, still waiting, so the count falls from 2 to 1 and the shown
        // message stays.
        queue->cancelMessage(u"id-2"_s);
        EXPECT_EQ(shownText(), u"first"_s);
        EXPECT_EQ(queue->waiting(), 1);
        clock.advance(3s);
        EXPECT_EQ(shownText(), u"third"_s);
        queue->cancelMessage(u"unknown"_s);
        EXPECT_EQ(shownText(), u"third"_s);
    }

    TEST_F(StatusQueueTest, KeepsTheActionOfAMessage)
    {
        int pressed = 0;
        queue->message(u"copied"_s, MessageActionState { u"Undo"_s, [&pressed] { ++pressed; } });
        ASSERT_TRUE(queue->visible().first().actionState.has_value());
        EXPECT_EQ(queue->visible().first().actionState->label, u"Undo"_s);
        queue->visible().first().actionState->onPressed();
        EXPECT_EQ(pressed, 1);
    }

    TEST_F(StatusQueueTest, DestroyingTheQueueCancelsTheDisplayTimer)
    {
        queue->message(u"shown"_s);
        queue->message(u"waiting"_s);
        queue.reset();
        // A timer left in the clock would fire during the advance below and call into the
        // destroyed queue.
        EXPECT_EQ(clock.pendingTimers(), 0);
        clock.advance(10s);
    }

    TEST(StatusQueueIds, AreRandomVersionFourUuids)
    {
        FakeClock clock;
        StatusQueue queue(clock);
        queue.message(u"a"_s);
        const QString id = queue.visible().first().id;
        // 36 characters are 32 hex digits and 4 dashes. Index 14 comes after 8 + 1 + 4 + 1
        // characters and holds the version digit.
        EXPECT_EQ(id.size(), 36);
        EXPECT_EQ(id.at(14), u'4');
    }
}
