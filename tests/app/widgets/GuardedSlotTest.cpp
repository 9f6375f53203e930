/*
 * Checks that a slot made by guardedSlot calls its method with the bound value while the owner
 * lives, and does nothing once the owner is gone. Each case binds a plain method or a coroutine,
 * deletes the owner first if asked, calls the slot twice and reads what happened from a log that
 * outlives the owner.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

#include "CaseNames.h"
#include "Wait.h"
#include "async/Completer.h"
#include "widgets/GuardedSlot.h"

using namespace Qt::StringLiterals;

namespace
{
    /// What the owner's methods did, kept outside the owner so it can be read
    /// after the owner is gone.
    struct SlotLog
    {
        QStringList calls;
        int finished = 0;
        // One completion lets every waiting task go on.
        Completer<> release;
    };

    class SlotOwner final : public QObject
    {
    public:
        explicit SlotOwner(SlotLog &log)
            : m_log(log)
        {
        }

        void note(const QString &word) { m_log.calls.append(word); }

        /// Notes `word`, then finishes once the log is released.
        QCoro::Task<> noteAndWait(QString word)
        {
            // The log is taken as a local reference before the wait, so the code after it no
            // longer needs the owner. The word comes by value because a reference could dangle
            // once the coroutine is suspended.
            SlotLog &log = m_log;
            log.calls.append(word);
            co_await log.release;
            ++log.finished;
        }

    private:
        SlotLog &m_log;
    };

    struct GuardedSlotCase
    {
        const char *name;
        bool coroutine;
        bool ownerGoneFirst;
    };

    class GuardedSlotTest : public testing::TestWithParam<GuardedSlotCase>
    {
    };

    TEST_P(GuardedSlotTest, runsTheMethodWithItsBoundValueOnlyWhileTheOwnerLives)
    {
        const GuardedSlotCase &c = GetParam();
        SlotLog log;
        auto owner = std::make_unique<SlotOwner>(log);
        // Wrapping both branches in std::function gives the conditional one common type.
        const std::function<void()> slot = c.coroutine
            ? std::function<void()>(guardedSlot(owner.get(), &SlotOwner::noteAndWait, u"bound"_s))
            : std::function<void()>(guardedSlot(owner.get(), &SlotOwner::note, u"bound"_s));
        if (c.ownerGoneFirst)
            owner.reset();
        slot();
        // The second call shows that the bound value is still there after the first one used it.
        slot();
        const QStringList expected = c.ownerGoneFirst ? QStringList() : QStringList { u"bound"_s, u"bound"_s };
        EXPECT_EQ(log.calls, expected);
        if (c.coroutine && !c.ownerGoneFirst) {
            // The started tasks go on by themselves after the slot returned.
            EXPECT_EQ(log.finished, 0);
            log.release.complete();
            EXPECT_TRUE(TestWait::until([&] { return log.finished == 2; }));
        }
    }

    INSTANTIATE_TEST_SUITE_P(All, GuardedSlotTest,
        testing::Values(GuardedSlotCase { "plainMethod", false, false },
            GuardedSlotCase { "coroutineMethod", true, false }, GuardedSlotCase { "plainMethodOwnerGone", false, true },
            GuardedSlotCase { "coroutineMethodOwnerGone", true, true }),
        CaseName());
}
