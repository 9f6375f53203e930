/*
 * Checks that a pop scope asks its page whether it may be left, and that it lets the pop through
 * when the page no longer exists. One parameterised test covers a page that answers directly and
 * one that answers through a task held by a gate. Each case builds page and scope, may destroy the
 * page, then starts the pop and compares the answer.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "CaseNames.h"
#include "RunTask.h"
#include "async/Completer.h"
#include "widgets/AskingPopScope.h"

namespace
{
    class LeavingPage final : public QWidget
    {
    public:
        explicit LeavingPage(bool answer)
            : m_answer(answer)
        {
        }

        Completer<> gate;
        int asked = 0;

        bool leaveNow()
        {
            ++asked;
            return m_answer;
        }

        /// Answers once the gate opens.
        QCoro::Task<bool> leaveLater()
        {
            ++asked;
            // Read before the wait, so nothing after it depends on the page's member.
            const bool answer = m_answer;
            co_await gate;
            co_return answer;
        }

    private:
        bool m_answer;
    };

    struct AskingPopScopeCase
    {
        const char *name;
        bool later;
        bool answer;
        bool pageGoneFirst;
        bool leaves;
    };

    class AskingPopScopeTest : public testing::TestWithParam<AskingPopScopeCase>
    {
    };

    TEST_P(AskingPopScopeTest, asksTheLivingPageAndLetsAGonePageLeave)
    {
        const AskingPopScopeCase &c = GetParam();
        auto page = std::make_unique<LeavingPage>(c.answer);
        auto *child = new QWidget;
        // Only the scope is owned here: the child becomes its descendant and is deleted with it.
        const std::unique_ptr<CommonPopScope> scope(c.later
                ? askingPopScope(page.get(), &LeavingPage::leaveLater, child)
                : askingPopScope(page.get(), &LeavingPage::leaveNow, child));
        EXPECT_TRUE(scope->isAncestorOf(child));
        if (c.pageGoneFirst)
            page.reset();

        TaskProbe<bool> asking(scope->onPop()());
        if (c.later && !c.pageGoneFirst) {
            // The answer waits for the page.
            EXPECT_FALSE(asking.done());
            page->gate.complete();
        }
        ASSERT_TRUE(asking.wait());
        EXPECT_EQ(asking.result(), c.leaves);
        if (page) {
            EXPECT_EQ(page->asked, 1);
        }
    }

    // Both gone-page cases carry the answer false yet expect to leave, so the result cannot have
    // come from the page.
    INSTANTIATE_TEST_SUITE_P(All, AskingPopScopeTest,
        testing::Values(AskingPopScopeCase { "stays", false, false, false, false },
            AskingPopScopeCase { "leaves", false, true, false, true },
            AskingPopScopeCase { "staysLater", true, false, false, false },
            AskingPopScopeCase { "leavesLater", true, true, false, true },
            AskingPopScopeCase { "gonePageLeaves", false, false, true, true },
            AskingPopScopeCase { "gonePageLeavesLater", true, false, true, true }),
        CaseName());
}
