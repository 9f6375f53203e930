#include <gtest/gtest.h>

#include <QThread>

#include <stdexcept>

#include "AwaitTask.h"
#include "common/CoreTasks.h"
#include "common/StringExt.h"

using namespace Qt::StringLiterals;

namespace
{
    // A JSON text of exactly `length` characters: a string literal padded with 'x'.
    QString jsonTextOfLength(qsizetype length)
    {
        return u'"' + QString(length - 2, u'x') + u'"';
    }

    struct TaskFailure : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    int failingBody(int)
    {
        throw TaskFailure("body failed");
    }
}

TEST(CoreTasksTest, RunsBodyInAnotherThreadWithCopiedArgument)
{
    QString argument = u"abc"_s;
    const auto result = awaitTask(CoreTasks::runTask(
        [](QString text) { return std::pair(text.size(), QThread::currentThread() != qApp->thread()); }, argument));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->first, 3);
    EXPECT_TRUE(result->second);
}

TEST(CoreTasksTest, BodyErrorReachesCallerUnchanged)
{
    auto caught = std::make_shared<std::optional<std::string>>();
    auto done = std::make_shared<bool>(false);
    [](std::shared_ptr<std::optional<std::string>> out, std::shared_ptr<bool> finished) -> QCoro::Task<> {
        try {
            co_await CoreTasks::runTask(&failingBody, 1);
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
    EXPECT_EQ(value->value()->get<std::string>().size(), static_cast<std::size_t>(c.length - 2));
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonDecodeThresholdTest,
    testing::Values(ThresholdCase { 51199, false }, ThresholdCase { 51200, true }, ThresholdCase { 2, false }));

TEST(CoreTasksTest, MalformedJsonFailsWithDecoderMessageOnBothPaths)
{
    for (const QString &text : QStringList { u"{\"a\":"_s, u"["_s + QString(60000, u' ') + u"1,"_s }) {
        const auto decoded = awaitTask(StringExtension::commonToJSON(text));
        ASSERT_TRUE(decoded.has_value());
        ASSERT_FALSE(decoded->has_value());
        EXPECT_TRUE(decoded->error().contains(u"parse error"_s)) << decoded->error().toStdString();
    }
}
