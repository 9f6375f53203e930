/*
 * Checks that runTask runs a function in another thread and brings back its value or its
 * exception, and that JSON decoding behaves alike inline and in a worker. Texts of 51200
 * characters or more are decoded in a worker and shorter ones in the caller, so errors and the
 * depth limit are tested at lengths on both sides. The optional from awaitTask is checked first,
 * and then the decoder's own expected value or error.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <stdexcept>

#include "CaseNames.h"
#include "RunTask.h"
#include "common/CoreTasks.h"
#include "common/Settled.h"
#include "common/StringExt.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

// Outside the anonymous namespace: coroutine frames of the code under test hold it.
namespace CoreTasksTestTypes
{
    // Counts the copies made of it on the way from the worker to the caller.
    struct CopyCounted
    {
        // Atomic because copies may be made in the worker as well as in the calling thread. It is
        // shared by all objects and lasts for the whole run, so a test has to reset it before
        // counting.
        static inline std::atomic<int> copies { 0 };
        int value = 0;

        CopyCounted() = default;
        explicit CopyCounted(int v)
            : value(v)
        {
        }
        CopyCounted(const CopyCounted &other)
            : value(other.value)
        {
            ++copies;
        }
        // Has to be declared: with a copy constructor written by hand there is no implicit move,
        // and moves would fall back to copies and be counted.
        CopyCounted(CopyCounted &&) noexcept = default;
        CopyCounted &operator=(const CopyCounted &other)
        {
            value = other.value;
            ++copies;
            return *this;
        }
        CopyCounted &operator=(CopyCounted &&) noexcept = default;
    };

    // Returns a temporary, which is built directly in its destination, so the function adds
    // nothing to the count.
    CopyCounted makeCounted(int value)
    {
        return CopyCounted(value);
    }
}

using CoreTasksTestTypes::CopyCounted;
using CoreTasksTestTypes::makeCounted;

namespace
{
    // A JSON text of exactly `length` characters: a string literal padded with 'x'.
    QString jsonTextOfLength(qsizetype length)
    {
        // The two quotes are part of the length: 51200 gives 51198 letters between them. The
        // length must be at least 2.
        return u'"' + QString(length - 2, u'x') + u'"';
    }

    // A type of its own, so that catching it shows the exception kept its type across the threads
    // and not just its text.
    struct TaskFailure : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    int failingBody(int)
    {
        throw TaskFailure("body failed");
    }

    // `depth` nested arrays around 0, padded with blanks to at least `length`.
    QString nestedArrays(int depth, qsizetype length = 0)
    {
        // A depth of 2 gives [[0]], five characters long. Trailing blanks do not change the value,
        // so nestedArrays(512, 60000) adds 58975 of them to 1025 characters and takes the worker
        // path at the same depth.
        QString text = QString(depth, u'[') + u'0' + QString(depth, u']');
        if (text.size() < length)
            text += QString(length - text.size(), u' ');
        return text;
    }
}

TEST(CoreTasksTest, RunsBodyInAnotherThreadWithCopiedArgument)
{
    QString argument = u"abc"_s;
    // The body returns both facts at once: the length of the text it received and whether it ran
    // outside the application's thread.
    const auto result = awaitTask(CoreTasks::runTask(
        [](QString text) { return std::pair(text.size(), QThread::currentThread() != qApp->thread()); }, argument));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->first, 3);
    EXPECT_TRUE(result->second);
}

TEST(CoreTasksTest, BodyErrorReachesCallerUnchanged)
{
    // Shared ownership lets the coroutine still write its results if the wait below gives up and
    // the test function returns first.
    auto caught = std::make_shared<std::optional<std::string>>();
    auto done = std::make_shared<bool>(false);
    // The pointers are parameters, not captures. Parameters are copied into the coroutine frame,
    // while captures would live in this temporary lambda, which is gone after the statement
    // although the coroutine may still be suspended.
    [](std::shared_ptr<std::optional<std::string>> out, std::shared_ptr<bool> finished) -> QCoro::Task<> {
        auto running = CoreTasks::runTask(&failingBody, 1);
        // Settling delivers a failure as a value with an error in it, which is then rethrown
        // inside the try block to look at its type.
        Settle<int> settling(running);
        const Settled<int> outcome = co_await settling;
        try {
            std::rethrow_exception(outcome.error);
        } catch (const TaskFailure &failure) {
            *out = failure.what();
        }
        *finished = true;
    }(caught, done);
    ASSERT_TRUE(TestWait::until([&] { return *done; }));
    EXPECT_EQ(caught->value_or(""), "body failed");
}

struct ThresholdCase
{
    qsizetype length;
    bool inWorker;
};

class JsonDecodeThresholdTest : public testing::TestWithParam<ThresholdCase>
{
};

// Both paths decode; only the inline one is sure to finish before the call
// returns (a fast worker may be done before the caller first waits).
TEST_P(JsonDecodeThresholdTest, LongTextsGoToWorker)
{
    const ThresholdCase c = GetParam();
    const QString text = jsonTextOfLength(c.length);
    ASSERT_EQ(text.size(), c.length);
    EXPECT_EQ(StringExtension::decodesInBackground(text.size()), c.inWorker);
    auto value = std::make_shared<std::optional<tl::expected<Json, QString>>>();
    // Input and output are passed as parameters so that the coroutine frame holds them while a
    // worker is decoding.
    [](QString input, std::shared_ptr<std::optional<tl::expected<Json, QString>>> out) -> QCoro::Task<> {
        auto decoding = StringExtension::commonToJSON(input);
        auto decoded = co_await std::move(decoding);
        out->emplace(std::move(decoded));
    }(text, value);
    if (!c.inWorker) {
        EXPECT_TRUE(value->has_value());
    }
    ASSERT_TRUE(TestWait::until([&] { return value->has_value(); }));
    ASSERT_TRUE(value->value().has_value());
    // The quotes are not part of the decoded string, so a text of 51200 characters gives 51198.
    EXPECT_EQ(value->value()->get<std::string>().size(), static_cast<std::size_t>(c.length - 2));
}

// 51199 is the last length decoded inline and 51200 the first that goes to a worker; 2 is the
// empty JSON string, just a pair of quotes.
INSTANTIATE_TEST_SUITE_P(Cases, JsonDecodeThresholdTest,
    testing::Values(ThresholdCase { 51199, false }, ThresholdCase { 51200, true }, ThresholdCase { 2, false }));

TEST(CoreTasksTest, MalformedJsonFailsWithDecoderMessageOnBothPaths)
{
    // The first text has 5 characters and fails inline. The second has 60003, so it fails in a
    // worker and its error has to come back across the threads.
    for (const QString &text : QStringList { u"{\"a\":"_s, u"["_s + QString(60000, u' ') + u"1,"_s }) {
        const auto decoded = awaitTask(StringExtension::commonToJSON(text));
        ASSERT_TRUE(decoded.has_value());
        ASSERT_FALSE(decoded->has_value());
        EXPECT_TRUE(decoded->error().contains(u"parse error"_s)) << decoded->error().toStdString();
    }
}

TEST(CoreTasksTest, ResultIsMovedToTheCallerNotCopied)
{
    CopyCounted::copies = 0;
    const auto result = awaitTask(CoreTasks::runTask(&makeCounted, 7));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value, 7);
    // awaitTask itself hands the value over by move as well.
    EXPECT_EQ(CopyCounted::copies.load(), 0);
}

struct DepthCase
{
    const char *name;
    QString text;
    bool accepted;
};

class JsonDepthTest : public testing::TestWithParam<DepthCase>
{
};

TEST_P(JsonDepthTest, NestingIsBoundedOnBothPaths)
{
    const auto decoded = awaitTask(StringExtension::commonToJSON(GetParam().text));
    ASSERT_TRUE(decoded.has_value());
    if (GetParam().accepted) {
        EXPECT_TRUE(decoded->has_value()) << decoded->error().toStdString();
        return;
    }
    ASSERT_FALSE(decoded->has_value());
    EXPECT_EQ(decoded->error(), u"JSON nested deeper than 512 levels"_s);
}

// 512 levels are accepted and 513 refused, on both paths. 300 arrays around 300 objects make 600
// levels, too deep even though neither kind passes the limit alone. The last text is one array
// with one string, so its more than 2000 brackets count as a depth of 1.
INSTANTIATE_TEST_SUITE_P(Cases, JsonDepthTest,
    testing::Values(DepthCase { "AtTheLimitInline", nestedArrays(512), true },
        DepthCase { "AtTheLimitInWorker", nestedArrays(512, 60000), true },
        DepthCase { "PastTheLimitInline", nestedArrays(513), false },
        DepthCase { "PastTheLimitInWorker", nestedArrays(513, 60000), false },
        // About 100 KB: decoded in a worker, where a recursive copy overflowed the stack.
        DepthCase { "FiftyThousandLevels", nestedArrays(50000), false },
        DepthCase { "ObjectsCountToo",
            QString(300, u'[') + QString(300, u'{').replace(u"{"_s, u"{\"a\":"_s) + u'0' + QString(300, u'}')
                + QString(300, u']'),
            false },
        // Brackets inside strings are text, escaped quotes included.
        DepthCase { "BracketsInStrings", u"[\"\\\"["_s + QString(2000, u'[') + u"\"]"_s, true }),
    CaseName());
