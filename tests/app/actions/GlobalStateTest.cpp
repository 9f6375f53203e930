/*
 * Checks how the global state turns failed operations into log lines, notices and dialogs, and how
 * it guards the values that are set once. Operations go through safeRun or loadingRun; a recording
 * UI host and a log callback keep what comes out, and the tests compare those records. Time comes
 * from a fake clock that the fixture puts into the services, so the loading indicator's delay
 * passes without waiting. Tests that need a container build it from those services and hand it
 * over with setContainer, which works a single time per fixture.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>

#include "ActionFakes.h"
#include "FakeClock.h"
#include "RunTask.h"
#include "actions/GlobalState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"

using namespace Qt::StringLiterals;

namespace
{
    using Operation = std::function<QCoro::Task<tl::expected<int, QString>>()>;

    // The captured error lives in the lambda and not in the coroutine's frame, so the returned
    // Operation must stay alive until its task has finished.
    Operation failingWith(QString error)
    {
        return [error]() -> QCoro::Task<tl::expected<int, QString>> { co_return tl::unexpected(error); };
    }

    struct GlobalStateFixture
    {
        // The callback holds this, so a fixture must stay where it was built. It keeps texts of
        // exactly the warning level, and warnings is declared ahead of global so that it exists
        // first.
        GlobalStateFixture()
            : global(ui, [this](const QString &text, LogLevel level) {
                if (level == LogLevel::warning)
                    warnings.push_back(text);
            })
        {
            services.clock = &clock;
        }

        RecordingUiHost ui;
        QStringList warnings;
        GlobalState global;
        FakeClock clock;
        StateServices services;
    };
}

TEST(GlobalStateTest, FriendlyMessagePicksTheFirstMatchingRow)
{
    struct Case
    {
        const char *error;
        const char *expected;
    };
    // Order and case both count. "connection timeout" could fit the network row or the timeout row
    // and must give the network text, so that row comes first. "TIMED OUT" shows that case is
    // ignored, and "disk full" matches no row and gets the general text.
    const Case cases[] = {
        { "SocketException: Connection refused", "Network is unstable. Check your connection and try again." },
        { "connection timeout", "Network is unstable. Check your connection and try again." },
        { "Request TIMED OUT", "Connection timed out. Please try again later." },
        { "failed to parse YAML at line 3",
            "Could not read the configuration. Update your subscription or contact support." },
        { "disk full", "Something went wrong. Please try again later." },
    };
    for (const Case &entry : cases)
        EXPECT_EQ(GlobalState::friendlyMessage(QString::fromUtf8(entry.error)), QString::fromUtf8(entry.expected))
            << entry.error;
}

TEST(GlobalStateTest, SafeRunLogsAndShowsAFailureAsANoticeByDefault)
{
    GlobalStateFixture f;
    const auto value = runTask(f.global.safeRun<int>(failingWith(u"socket error: connection refused"_s)));
    EXPECT_FALSE(value.has_value());
    ASSERT_EQ(f.warnings.size(), 1);
    // No title was given, and the log line then starts with "null" in the title's place.
    EXPECT_TRUE(f.warnings.first().startsWith(u"null ===> socket error"_s)) << f.warnings.first().toStdString();
    EXPECT_EQ(f.ui.notices, QStringList { u"Network is unstable. Check your connection and try again."_s });
    EXPECT_TRUE(f.ui.messages.isEmpty());
}

TEST(GlobalStateTest, SafeRunNotSilentShowsADialogTitledByTheCaller)
{
    GlobalStateFixture f;
    // With silence off the failure becomes a message; the two runs differ only in the title, and
    // the one without it falls back to "tip".
    GlobalState::RunOptions untitled;
    untitled.silence = false;
    (void)runTask(f.global.safeRun<int>(failingWith(u"boom"_s), untitled));
    GlobalState::RunOptions titled;
    titled.silence = false;
    titled.title = u"Import"_s;
    (void)runTask(f.global.safeRun<int>(failingWith(u"boom"_s), titled));
    ASSERT_EQ(f.ui.messages.size(), 2);
    EXPECT_EQ(f.ui.messages[0].title, u"tip"_s);
    EXPECT_EQ(f.ui.messages[1].title, u"Import"_s);
    EXPECT_TRUE(f.ui.notices.isEmpty());
}

TEST(GlobalStateTest, SafeRunCallsStartAndEndAroundSuccessAndFailure)
{
    GlobalStateFixture f;
    QStringList calls;
    GlobalState::RunOptions options;
    options.onStart = [&calls] { calls << u"start"_s; };
    options.onEnd = [&calls] { calls << u"end"_s; };
    const auto ok
        = runTask(f.global.safeRun<int>([]() -> QCoro::Task<tl::expected<int, QString>> { co_return 7; }, options));
    EXPECT_EQ(ok, std::optional<int>(7));
    (void)runTask(f.global.safeRun<int>(failingWith(u"x"_s), options));
    // Two complete pairs show that onEnd runs after the failing operation just as after the
    // successful one.
    EXPECT_EQ(calls, (QStringList { u"start"_s, u"end"_s, u"start"_s, u"end"_s }));
}

TEST(GlobalStateTest, LoadingRunHoldsTheTagsFlagOnlyWhileRunning)
{
    GlobalStateFixture f;
    StateContainer container(f.services);
    f.global.setContainer(container);
    bool seenLoading = false;
    Operation watching = [&]() -> QCoro::Task<tl::expected<int, QString>> {
        // Read from inside the operation, the one moment at which the flag must be on.
        seenLoading = container.read(loadingProvider(LoadingTag::proxies));
        co_return tl::unexpected(u"disk full"_s);
    };
    (void)runTask(f.global.loadingRun<int>(watching, LoadingTag::proxies));
    EXPECT_TRUE(seenLoading);
    // The indicator stays on for at least a second once shown.
    f.clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(container.read(loadingProvider(LoadingTag::proxies)));
    // Not silent by default: the failure is a dialog.
    EXPECT_EQ(f.ui.messages.size(), 1);

    // Preset to true, so the false expected below proves that the operation ran without a tag and
    // read the flag as off.
    seenLoading = true;
    (void)runTask(f.global.loadingRun<int>(watching, std::nullopt));
    EXPECT_FALSE(seenLoading);
}

TEST(GlobalStateTest, TheContainerIsSetOnce)
{
    GlobalStateFixture f;
    // Reading before the container is set throws, and so does setting it again, even to the same
    // container.
    EXPECT_THROW((void)f.global.container(), std::logic_error);
    StateContainer container(f.services);
    f.global.setContainer(container);
    EXPECT_THROW(f.global.setContainer(container), std::logic_error);
}

TEST(GlobalStateTest, PackageInfoIsWrittenOnceAndGivesTheDefaultUserAgent)
{
    GlobalStateFixture f;
    EXPECT_THROW(static_cast<void>(f.global.packageInfo()), std::logic_error);
    f.global.setPackageInfo({ .appName = u"Melvora"_s, .version = u"2.3.4"_s, .buildNumber = u"9"_s });
    // The user agent is available with the package info alone; no container has been set at this
    // point.
    EXPECT_TRUE(f.global.ua().contains(u"v2.3.4"_s)) << f.global.ua().toStdString();
    // A second write is refused even when it carries nothing.
    EXPECT_THROW(f.global.setPackageInfo({}), std::logic_error);

    // A blank user agent of the settings does not count.
    auto container = std::make_unique<StateContainer>(f.services, std::vector<StateOverride> {});
    f.global.setContainer(*container);
    auto follower = container->listen(patchClashConfigProvider, container.get(), [](const PatchClashConfig &) {});
    // Two spaces are blank, so the package's agent with v2.3.4 is still used; "mine/1" has content
    // and takes its place.
    for (const auto &[own, expected] : { std::pair { u"  "_s, u"v2.3.4"_s }, std::pair { u"mine/1"_s, u"mine/1"_s } }) {
        PatchClashConfig config = container->read(patchClashConfigProvider);
        config.globalUa = own;
        container->notifier(patchClashConfigProvider).setValue(config);
        EXPECT_TRUE(f.global.ua().contains(expected)) << f.global.ua().toStdString();
    }
}

TEST(GlobalStateTest, DialogsGiveTheirTypedResultAndUpdateResultsAreListed)
{
    GlobalStateFixture f;
    f.ui.dialogAnswer = QVariant(u"chosen"_s);
    EXPECT_EQ(runTask(f.global.showCommonDialog<QString>({}, false)), std::optional<QString>(u"chosen"_s));
    // An invalid QVariant stands for a dialog closed without an answer and becomes nullopt, not an
    // empty string.
    f.ui.dialogAnswer = QVariant();
    EXPECT_EQ(runTask(f.global.showCommonDialog<QString>({})), std::nullopt);
    // The second call leaves its last argument out, so the recorded true is that argument's
    // default.
    EXPECT_EQ(f.ui.dialogFilters, (QList<bool> { false, true }));

    runTask(f.global.showAllUpdatingMessagesDialog({ { u"Work"_s, u"timed out"_s }, { u"Home"_s, u"ok"_s } }));
    // Both results are listed, the "ok" one as well as the failure, in the order given and under
    // one dialog title.
    ASSERT_EQ(f.ui.updatingMessages.size(), 2);
    EXPECT_EQ(f.ui.updatingMessages.at(1).label, u"Home"_s);
    ASSERT_EQ(f.ui.updatingTitles.size(), 1);
    EXPECT_TRUE(f.ui.updatingTitles.first().endsWith(u"|Confirm"_s)) << f.ui.updatingTitles.first().toStdString();
}
