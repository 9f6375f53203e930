/*
 * Tests the requests and logs pages, which show lists held in a state container and redraw through
 * a throttle on a fake clock. Tests add entries through the providers; entries present before a
 * page opens appear at once, while later ones appear when the throttle's 300 ms window ends. After
 * moving the clock, tests process events so that the redraw is complete before they read the
 * model. The log tests also follow copy and export through a captured clipboard, a scripted save
 * dialog and a recording UI. A final test builds the pages through the shell's factory.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

#include "ActionFakes.h"
#include "FakeClock.h"
#include "FakeFileDialogs.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "actions/GlobalState.h"
#include "common/Throttler.h"
#include "l10n/AppLocalizations.h"
#include "pickers/Picker.h"
#include "platform/AppPath.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "views/connections/ConnectionsView.h"
#include "views/connections/LiveListSupport.h"
#include "views/connections/LogListModel.h"
#include "views/connections/LogsView.h"
#include "views/connections/RequestsView.h"
#include "views/connections/TrackerInfoListModel.h"
#include "views/shell/ShellPages.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Places every folder below the temporary directory, so exported files stay out of the user's
    // folders and vanish with it.
    AppPath::Locations liveListLocations(const QTemporaryDir &dir)
    {
        AppPath::Locations locations;
        locations.dataDir = dir.filePath(u"data"_s);
        locations.downloadsDir = dir.filePath(u"downloads"_s);
        locations.tempDir = dir.filePath(u"tmp"_s);
        return locations;
    }

    // The record depends on n alone, with a fixed start time. Building it twice gives equal
    // entries, which the test for unchanged lists needs.
    TrackerInfo requestRecord(int n)
    {
        TrackerInfo info;
        info.id = u"r%1"_s.arg(n);
        info.start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        info.metadata.network = u"tcp"_s;
        info.metadata.host = u"host%1.test"_s.arg(n);
        info.metadata.destinationPort = u"443"_s;
        info.chains = QStringList { u"DIRECT"_s };
        info.rule = u"Match"_s;
        return info;
    }

    // The default time is fixed for the same reason: repeated lines must compare as equal.
    Log logLine(LogLevel level, const QString &payload, const QString &time = u"2024-01-01 00:00:00"_s)
    {
        return Log { level, payload, time };
    }

    /// What both pages need: a state container, a fake clock behind the
    /// throttle, a recording UI and a save dialog the test answers.
    class LiveListTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();
            AppLocalizations::load(Locale(u"en"_s));
            // Exports use these folders, so they exist before a test starts.
            QDir().mkpath(paths.downloadDirPath());
            QDir().mkpath(dir.filePath(u"tmp"_s));
            // The services are filled before the container is built from them, and the global
            // state can be connected only once the container exists.
            services.clock = &clock;
            services.paths = &paths;
            services.picker = &picker;
            services.appVersion = u"1.2.0+45"_s;
            state = std::make_unique<StateContainer>(
                services, buildAppStateOverrides(AppState::initial(Brightness::dark, 14)));
            global.setContainer(*state);
        }

        void TearDown() override
        {
            // The views hold references to the container and go first. The window, their parent,
            // goes last.
            requests.reset();
            logs.reset();
            state.reset();
            WindowTest::TearDown();
        }

        void openRequests()
        {
            requests = std::make_unique<RequestsView>(
                RequestsView::Dependencies { *state, throttler, clock, [] { return false; } }, window.get());
            requests->resize(window->size());
            requests->show();
            QCoreApplication::processEvents();
        }

        void openLogs()
        {
            LogsView::Dependencies dependencies { *state, throttler, global };
            // Captures the text in the fixture, so tests neither read nor overwrite the system
            // clipboard.
            dependencies.setClipboardText = [this](const QString &text) { clipboard = text; };
            logs = std::make_unique<LogsView>(std::move(dependencies), window.get());
            logs->resize(window->size());
            logs->show();
            QCoreApplication::processEvents();
        }

        // The upper bound is excluded: 0 to 3 adds r0, r1 and r2, with r2 the newest.
        void addRequests(int from, int to)
        {
            for (int n = from; n < to; ++n)
                state->notifier(requestsProvider).addRequest(requestRecord(n));
        }

        // Members are built in the order written, and later ones use earlier ones: the paths need
        // the directory, the picker needs the dialogs and paths, and the throttler needs the
        // clock. Keep that order when adding members.
        QTemporaryDir dir;
        FakeClock clock;
        Throttler throttler { clock };
        AppPath paths { liveListLocations(dir) };
        FakeFileDialogs dialogs;
        Picker picker { dialogs, paths };
        StateServices services;
        std::unique_ptr<StateContainer> state;
        RecordingUiHost ui;
        QStringList logged;
        // Keeps the text of each log message but drops its level, so tests can check which
        // failures were logged.
        GlobalState global { ui, [this](const QString &text, LogLevel) { logged.append(text); } };
        QString clipboard;
        std::unique_ptr<RequestsView> requests;
        std::unique_ptr<LogsView> logs;
    };
}

TEST_F(LiveListTest, RequestsShowWhatIsThereNewestOnTop)
{
    // Added before the page opens, so the rows are there without moving the clock.
    addRequests(0, 3);
    openRequests();
    ASSERT_EQ(requests->model().rowCount(), 3);
    EXPECT_EQ(requests->model().at(0).id, u"r2"_s);
    EXPECT_EQ(requests->model().at(2).id, u"r0"_s);
    // Newest entries are on top, so the position that auto scroll keeps to is the scroll value 0.
    EXPECT_EQ(requests->listView()->verticalScrollBar()->value(), 0);
}

TEST_F(LiveListTest, ABurstOfRequestsRedrawsOnceWithTheListAtTheEndOfTheWindow)
{
    openRequests();
    // Opening may itself redraw, so later counts are compared with this one and not with zero.
    const int before = requests->redrawCount();
    addRequests(0, 10);
    clock.advance(100ms);
    // The second burst arrives 100 ms into the window and does not restart it. The steps of 100,
    // 199 and 1 ms add up to 300 ms from the first entry, when one redraw shows all 40 requests.
    addRequests(10, 40);
    clock.advance(199ms);
    EXPECT_EQ(requests->redrawCount(), before);
    // The model stays empty as well, so the data waits for the window and not just the painting.
    EXPECT_EQ(requests->model().rowCount(), 0);
    clock.advance(1ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests->redrawCount(), before + 1);
    ASSERT_EQ(requests->model().rowCount(), 40);
    EXPECT_EQ(requests->model().at(0).id, u"r39"_s);

    // The same entries again, in a new list: nothing is redrawn.
    BoundedList<TrackerInfo> again;
    // Adding returns a new list and leaves the old one as it is, so the result has to be assigned
    // back.
    for (int n = 0; n < 40; ++n)
        again = again.added(requestRecord(n));
    state->notifier(requestsProvider).setValue(again);
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests->redrawCount(), before + 1);
}

TEST_F(LiveListTest, RequestsFilterToNothingAndBack)
{
    addRequests(0, 5);
    openRequests();
    auto *stack = requests->findChild<QStackedWidget *>();
    ASSERT_NE(stack, nullptr);
    // Searching filters at once and does not go through the throttle, so no clock step is needed
    // before the checks.
    requests->onSearch(u"no such host"_s);
    EXPECT_EQ(stack->currentWidget()->objectName(), u"requestsNullStatus"_s);
    requests->onSearch(u"host3"_s);
    ASSERT_EQ(requests->model().rowCount(), 1);
    EXPECT_EQ(requests->model().at(0).id, u"r3"_s);
    requests->onSearch({});
    EXPECT_EQ(requests->model().rowCount(), 5);
    EXPECT_EQ(stack->currentWidget(), requests->listView());
}

TEST_F(LiveListTest, ScrollingByHandTurnsAutoScrollOffAndTheButtonTurnsItOn)
{
    // Enough rows to exceed the viewport; without a scroll range the wheel could not move the
    // list.
    addRequests(0, 200);
    openRequests();
    QListView *list = requests->listView();
    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(requests->state().autoScrollToEnd);
    EXPECT_EQ(requests->autoScrollButton()->button()->objectName(), u"autoScrollOnButton"_s);

    const QPoint centre = list->viewport()->rect().center();
    // A delta of -360 is three wheel notches of 120 each, turned downwards and so away from the
    // newest entry. It is sent as a real event, because auto scroll must react to the user's hand
    // and not to a scroll position set by code.
    QWheelEvent wheel(centre, list->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -360), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0);
    EXPECT_FALSE(requests->state().autoScrollToEnd);
    EXPECT_EQ(requests->autoScrollButton()->button()->objectName(), u"autoScrollOffButton"_s);

    // New entries keep the rows the user looks at in place.
    const QString topId = requests->model().at(list->indexAt(QPoint(10, 10)).row()).id;
    // Five rows are inserted above the visible ones. The row number at the same point grows by
    // five, so the test compares ids: the same request must still be there.
    addRequests(200, 205);
    clock.advance(300ms);
    QCoreApplication::processEvents();
    ASSERT_EQ(requests->model().rowCount(), 205);
    EXPECT_EQ(requests->model().at(list->indexAt(QPoint(10, 10)).row()).id, topId);

    // Fetched again after the state changed, since its object name switches with auto scroll and
    // an earlier pointer might no longer be the current button.
    auto *button = qobject_cast<QAbstractButton *>(requests->autoScrollButton()->button());
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(requests->state().autoScrollToEnd);
    EXPECT_EQ(requests->autoScrollButton()->button()->objectName(), u"autoScrollOnButton"_s);
    // Returning to the top may take some real time, so the position is awaited.
    EXPECT_TRUE(TestWait::until([&] { return bar->value() == 0; }));
}

TEST_F(LiveListTest, ClosingTheRequestsPageWithinTheWindowLeavesNothingRunning)
{
    openRequests();
    addRequests(0, 3);
    // Closes the page while its redraw is still waiting in the throttle.
    requests.reset();
    // Passes the moment at which that redraw was due, so a call left behind would run now, against
    // a destroyed page.
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(LiveListTest, LogsRedrawOncePerBurstAndSkipEqualLists)
{
    openLogs();
    const int before = logs->redrawCount();
    // All 50 lines arrive without a clock step, so they fall into one window.
    for (int n = 0; n < 50; ++n)
        state->notifier(logsProvider).add(logLine(LogLevel::info, u"line %1"_s.arg(n)));
    clock.advance(300ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(logs->redrawCount(), before + 1);
    ASSERT_EQ(logs->model().rowCount(), 50);
    EXPECT_EQ(logs->model().at(0).payload, u"line 49"_s);

    BoundedList<Log> again;
    for (int n = 0; n < 50; ++n)
        again = again.added(logLine(LogLevel::info, u"line %1"_s.arg(n)));
    state->notifier(logsProvider).setValue(again);
    // An equal list must not even start a throttle window. The redraw count alone would not tell
    // this from a window that ends without drawing.
    EXPECT_FALSE(throttler.isPending(FunctionTag::logs));
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(logs->redrawCount(), before + 1);
}

TEST_F(LiveListTest, LevelChipsAreKeywordsAndTheQueryIsNotTrimmed)
{
    state->notifier(logsProvider).add(logLine(LogLevel::info, u"started"_s));
    state->notifier(logsProvider).add(logLine(LogLevel::error, u"dial failed"_s));
    state->notifier(logsProvider).add(logLine(LogLevel::warning, u"slow <b>dns</b>"_s));
    openLogs();
    ASSERT_EQ(logs->model().rowCount(), 3);

    QListView *list = logs->listView();
    // Row 0 is the warning, as it was added last.
    const QRect row = list->visualRect(logs->model().index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LogDelegate::chipRect(row, u"warning"_s).center());
    EXPECT_EQ(logs->keywords(), QStringList { u"warning"_s });
    ASSERT_TRUE(TestWait::until([&] { return logs->model().rowCount() == 1; }));
    // The markup in the line stays as typed, both in the entry and in the display text.
    EXPECT_EQ(logs->model().at(0).payload, u"slow <b>dns</b>"_s);
    EXPECT_EQ(logs->model().data(logs->model().index(0), Qt::DisplayRole).toString(), u"slow <b>dns</b>"_s);
    // Keywords must all match, and a line has one level, so two levels together leave nothing.
    // This differs from a filter that would show warnings or errors.
    logs->onKeywordsUpdate({ u"warning"_s, u"error"_s });
    EXPECT_EQ(logs->model().rowCount(), 0);

    logs->onKeywordsUpdate({});
    // The word does not occur in the payload, so the match comes from the level name, with case
    // ignored.
    logs->onSearch(u"ERROR"_s);
    ASSERT_EQ(logs->model().rowCount(), 1);
    EXPECT_EQ(logs->model().at(0).payload, u"dial failed"_s);
    // The line ends in failed without a space, so the trailing space in the query prevents a
    // match.
    logs->onSearch(u"failed "_s);
    EXPECT_EQ(logs->model().rowCount(), 0);
}

TEST_F(LiveListTest, CopyPutsTheRedactedSnapshotAndEveryLineOnTheClipboard)
{
    // The first two lines carry values that must not reach the clipboard: a long path segment in a
    // link and a password.
    state->notifier(logsProvider).add(logLine(LogLevel::info, u"fetch https://sub.example/s/abcdef123456"_s));
    state->notifier(logsProvider).add(logLine(LogLevel::error, u"password=hunter2 rejected"_s));
    state->notifier(logsProvider).add(logLine(LogLevel::debug, u"plain line"_s));
    openLogs();
    // Narrows the page to one line. The count of 3 below shows that copying takes the whole log
    // and ignores the search.
    logs->onSearch(u"plain"_s);

    EXPECT_EQ(runTask(logs->handleCopy(), 10s), std::optional(3));
    EXPECT_TRUE(clipboard.startsWith(u"==== 环境快照 / Snapshot ====\n"_s)) << clipboard.toStdString();
    EXPECT_TRUE(clipboard.contains(u"版本 Version: 1.2.0+45"_s));
    EXPECT_TRUE(clipboard.contains(u"plain line"_s));
    // Redaction replaces the secret but keeps the rest of its line, so the log remains useful.
    EXPECT_TRUE(clipboard.contains(u"rejected"_s));
    EXPECT_FALSE(clipboard.contains(u"hunter2"_s));
    EXPECT_FALSE(clipboard.contains(u"abcdef123456"_s));
    EXPECT_EQ(ui.notices, QStringList { u"Copied 3 log lines to clipboard"_s });
}

TEST_F(LiveListTest, CopyOfAnEmptyLogReportsNoLines)
{
    openLogs();
    // Zero is a result and means success; a failed copy gives no value at all, as the next test
    // shows.
    EXPECT_EQ(runTask(logs->handleCopy(), 10s), std::optional(0));
    EXPECT_TRUE(clipboard.startsWith(u"==== 环境快照 / Snapshot ====\n"_s));
    EXPECT_EQ(ui.notices, QStringList { u"Copied 0 log lines to clipboard"_s });
}

TEST_F(LiveListTest, ACopyThatFailsShowsNoSuccess)
{
    state->notifier(logsProvider).add(logLine(LogLevel::info, u"line"_s));
    // Built by hand, because openLogs would install the clipboard that records. This one throws,
    // and the page need not be shown for the copy to run.
    LogsView::Dependencies dependencies { *state, throttler, global };
    dependencies.setClipboardText = [](const QString &) { throw std::runtime_error("clipboard is gone"); };
    logs = std::make_unique<LogsView>(std::move(dependencies), window.get());
    // The exception does not escape from the task: it ends as a missing value, the failure is
    // logged under the action's name, and no success notice appears.
    EXPECT_EQ(runTask(logs->handleCopy(), 10s), std::nullopt);
    EXPECT_TRUE(ui.notices.filter(u"Copied"_s).isEmpty());
    EXPECT_TRUE(logged.join(u'\n').contains(u"Copy logs"_s)) << logged.join(u'\n').toStdString();
}

TEST_F(LiveListTest, ExportWritesWhereTheUserChoseOrIntoDownloadsOnCancel)
{
    state->notifier(logsProvider).add(logLine(LogLevel::info, u"token=abcdefabcdef first"_s));
    openLogs();

    // The fixture does not create this folder, so the export has to succeed although the parent
    // directory is missing at this point.
    const QString chosen = dir.filePath(u"chosen/melvora.log"_s);
    // Supplies one answer. The second export below finds none left, which counts as cancelling the
    // dialog.
    dialogs.answerNext(chosen);
    const std::optional<QString> exported = runTask(logs->handleExport(), 10s);
    // The task returns the path that was written, and the success message must name the same one.
    EXPECT_EQ(exported, std::optional(chosen));
    QFile written(chosen);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.startsWith(u"==== 环境快照 / Snapshot ====\n"_s));
    EXPECT_TRUE(text.contains(u"first"_s));
    // Exported text is redacted in the same way as copied text.
    EXPECT_FALSE(text.contains(u"abcdefabcdef"_s));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages.first().title, u"tip"_s);
    EXPECT_EQ(ui.messages.first().message, u"Export Success\n"_s + chosen);
    ASSERT_EQ(dialogs.calls().size(), 1);
    EXPECT_TRUE(dialogs.calls().first().suggestedName.endsWith(u".log"_s));

    // Cancelling the dialog still writes the file, into the downloads folder.
    const std::optional<QString> fallback = runTask(logs->handleExport(), 10s);
    // Cancelling is not a failure: the result holds the fallback path.
    ASSERT_TRUE(fallback.has_value());
    EXPECT_TRUE(fallback->startsWith(paths.downloadDirPath())) << fallback->toStdString();
    EXPECT_TRUE(QFile::exists(*fallback));
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages.last().message, u"Export Success\n"_s + *fallback);
}

TEST_F(LiveListTest, TheShellBuildsThePagesFromItsContext)
{
    ShellPageContext context;
    // The context holds plain pointers to the fixture's objects, so these must outlive the pages.
    // The pages are local to the test and are gone before TearDown.
    context.container = state.get();
    context.clock = &clock;
    context.global = &global;
    context.throttler = &throttler;
    // The factory returns a plain pointer, and the caller takes ownership although the page also
    // has the window as parent.
    std::unique_ptr<QWidget> requestsPage(makeShellPage(context, PageLabel::requests, window.get()));
    EXPECT_NE(dynamic_cast<RequestsView *>(requestsPage.get()), nullptr);
    std::unique_ptr<QWidget> logsPage(makeShellPage(context, PageLabel::logs, window.get()));
    EXPECT_NE(dynamic_cast<LogsView *>(logsPage.get()), nullptr);
    // Without a core controller the connections page cannot work.
    std::unique_ptr<QWidget> connectionsPage(makeShellPage(context, PageLabel::connections, window.get()));
    // The cast gives null both for a null pointer and for another kind of widget, so the check
    // leaves open which of them the factory returns.
    EXPECT_EQ(dynamic_cast<ConnectionsView *>(connectionsPage.get()), nullptr);
}
