/*
 * Runs one small coroutine through runReporting for each row of a table and checks that a value
 * comes back as it is, while a failure turns into an empty optional. Each row also says whether a
 * GlobalState is passed: with one, a failure reaches the recording UI host as a notice or a
 * message, depending on `silence`, and the run hooks fire; without one, nothing is shown and no
 * hook runs.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ActionFakes.h"
#include "CaseNames.h"
#include "RunTask.h"
#include "actions/GlobalState.h"
#include "views/pages/RunReporting.h"

using namespace Qt::StringLiterals;

namespace
{
    struct RunReportingCase
    {
        std::string name;
        bool withGlobal = true;
        bool silence = true;
        tl::expected<int, QString> outcome;
        std::optional<int> value;
        int notices = 0;
        int messages = 0;
        /// Whether the options' start and end hooks ran.
        bool hooksRan = false;
    };

    std::vector<RunReportingCase> runReportingCases()
    {
        const auto failed = tl::make_unexpected(u"connection refused"_s);
        return {
            { "valueThroughGlobal", true, true, 7, 7, 0, 0, true },
            { "valueAlone", false, true, 7, 7, 0, 0, false },
            { "silentFailureIsANotice", true, true, failed, std::nullopt, 1, 0, true },
            { "loudFailureIsAMessage", true, false, failed, std::nullopt, 0, 1, true },
            { "failureAloneIsDropped", false, false, failed, std::nullopt, 0, 0, false },
        };
    }

    class RunReportingTest : public testing::TestWithParam<RunReportingCase>
    {
    protected:
        RecordingUiHost ui;
        GlobalState global { ui, [](const QString &, LogLevel) {} };
    };

    TEST_P(RunReportingTest, AnswersTheValueAndReportsFailuresOnlyThroughTheGlobalState)
    {
        const RunReportingCase &c = GetParam();
        int calls = 0;
        int hooks = 0;
        GlobalState::RunOptions options;
        options.silence = c.silence;
        // Both hooks raise the same counter, so a run with a GlobalState ends at 2 and a run
        // without one stays at 0.
        options.onStart = [&hooks] { ++hooks; };
        options.onEnd = [&hooks] { ++hooks; };
        const tl::expected<int, QString> outcome = c.outcome;
        const std::optional<int> value = runTask(runReporting<int>(
            c.withGlobal ? &global : nullptr,
            [&calls, outcome]() -> QCoro::Task<tl::expected<int, QString>> {
                ++calls;
                co_return outcome;
            },
            std::move(options)));
        // The task runs even when no GlobalState is given, and a failure is not tried again.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(ui.notices.size(), c.notices);
        EXPECT_EQ(ui.messages.size(), c.messages);
        EXPECT_EQ(hooks, c.hooksRan ? 2 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RunReportingTest, ::testing::ValuesIn(runReportingCases()), CaseName());
