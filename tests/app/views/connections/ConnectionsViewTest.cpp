/*
 * Drives the connections page against a scripted core and a fake clock, and checks its refresh
 * cycle, failure reporting, closing, filtering and details. The page calls the core through three
 * operations; the core counts those calls and replays prepared answers, which the page puts into
 * the model the tests read. A test sets the script before it calls open, because opening starts
 * the first fetch at once. Refresh timing moves only with the fake clock, while effects of mouse
 * clicks are awaited in real time. The last two tests need no page and check the text helpers
 * directly.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QTest>

#include <memory>

#include "FakeClock.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "l10n/AppLocalizations.h"
#include "views/connections/ConnectionsView.h"
#include "views/connections/TrackerInfoDelegate.h"
#include "views/connections/TrackerInfoDetailView.h"
#include "views/connections/TrackerInfoListModel.h"
#include "views/connections/TrackerInfoTexts.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    TrackerInfo connectionRecord(const QString &id, const QString &host, const QString &process, QStringList chains)
    {
        TrackerInfo info;
        info.id = id;
        info.start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        info.metadata.network = u"tcp"_s;
        info.metadata.host = host;
        info.metadata.destinationIP = u"10.0.0."_s + id;
        info.metadata.destinationPort = u"443"_s;
        info.metadata.process = process;
        info.chains = std::move(chains);
        info.rule = u"Match"_s;
        return info;
    }

    /// The core as the page sees it: fetches take `fetchTime` on the fake
    /// clock; answers come from a script, the last one repeating.
    class ScriptedConnectionsCore
    {
    public:
        explicit ScriptedConnectionsCore(FakeClock &clock)
            : m_clock(clock)
        {
        }

        // The lambdas keep a pointer to this object, so it must outlive the view that receives
        // them. The fixture ensures that by destroying the view in TearDown.
        ConnectionsView::Operations operations()
        {
            return { [this] { return fetch(); }, [this](QString id) { return close(std::move(id)); },
                [this] { return closeAll(); } };
        }

        // Counts the call before any wait, so a test can see a fetch that has begun but not
        // answered. The answer is picked after the wait, which means a fetch abandoned midway uses
        // up nothing from the script.
        QCoro::Task<tl::expected<QList<TrackerInfo>, QString>> fetch()
        {
            ++fetches;
            ++inFlight;
            maxInFlight = std::max(maxInFlight, inFlight);
            // With no fetch time the coroutine runs to its end without suspending. That is why
            // tests that leave it at zero can read the first list right after open.
            if (fetchTime > 0ms) {
                auto waiting = m_clock.delay(fetchTime);
                co_await std::move(waiting);
            }
            --inFlight;
            // Answers are consumed until one is left, and that one stays for all later fetches.
            // With an empty script the result is a successful empty list, not an error.
            const tl::expected<QList<TrackerInfo>, QString> answer
                = answers.size() > 1 ? answers.takeFirst() : answers.value(0, QList<TrackerInfo>());
            co_return answer;
        }

        QCoro::Task<> close(QString id)
        {
            closed.append(id);
            co_return;
        }

        QCoro::Task<> closeAll()
        {
            // The star stands for closing everything, so single and complete closes share one
            // ordered record.
            closed.append(u"*"_s);
            co_return;
        }

        QList<tl::expected<QList<TrackerInfo>, QString>> answers;
        std::chrono::milliseconds fetchTime { 0 };
        int fetches = 0;
        int inFlight = 0;
        // The highest number of fetches seen waiting at the same time; 2 or more would mean that
        // refreshes overlapped.
        int maxInFlight = 0;
        QStringList closed;

    private:
        FakeClock &m_clock;
    };

    class ConnectionsViewTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();
            AppLocalizations::load(Locale(u"en"_s));
            clock.setNow(QDateTime(QDate(2024, 1, 1), QTime(0, 5), Qt::UTC));
        }

        void TearDown() override
        {
            // The view must go while its parent window, the core and the clock still exist, since
            // it was built on all three.
            view.reset();
            WindowTest::TearDown();
        }

        // Builds the view from the script as it stands and shows it. The first fetch begins here,
        // so answers and fetchTime have to be set beforehand.
        void open()
        {
            ConnectionsView::Dependencies dependencies { core.operations(), clock };
            dependencies.logWarning = [this](const QString &warning) { warnings.append(warning); };
            dependencies.isMobileView = [] { return false; };
            view = std::make_unique<ConnectionsView>(std::move(dependencies), window.get());
            view->resize(window->size());
            view->show();
            QCoreApplication::processEvents();
        }

        // Reads the model rather than the core's answers, so the result is what remains after
        // query and keywords, in display order.
        QStringList shownIds() const
        {
            QStringList ids;
            for (const TrackerInfo &info : view->model().items())
                ids.append(info.id);
            return ids;
        }

        FakeClock clock;
        ScriptedConnectionsCore core { clock };
        QStringList warnings;
        std::unique_ptr<ConnectionsView> view;
    };
}

TEST_F(ConnectionsViewTest, RefreshesOneSecondAfterEachFetchEndsAndNeverOverlaps)
{
    core.fetchTime = 300ms;
    core.answers = { QList<TrackerInfo> { connectionRecord(u"1"_s, u"a.test"_s, {}, { u"DIRECT"_s }) } };
    open();
    EXPECT_EQ(core.fetches, 1);
    // Ends the first fetch exactly. Its list is visible without any further wait.
    clock.advance(300ms);
    EXPECT_EQ(shownIds(), QStringList { u"1"_s });
    // The next fetch starts one second after the last one ended, not one
    // second after it started.
    clock.advance(999ms);
    EXPECT_EQ(core.fetches, 1);
    clock.advance(1ms);
    EXPECT_EQ(core.fetches, 2);
    // The clock stands at 1.3 s and moves to 6.3 s, just short of a sixth start at 6.5 s.
    clock.advance(5s);
    // A 300 ms fetch and a 1 s pause per cycle: starts at 0, 1.3, 2.6, 3.9 and 5.2 s.
    EXPECT_EQ(core.fetches, 5);
    EXPECT_EQ(core.maxInFlight, 1);
}

TEST_F(ConnectionsViewTest, FailedFetchesAreLoggedOnceAndTheCycleGoesOn)
{
    const QList<TrackerInfo> one { connectionRecord(u"1"_s, u"a.test"_s, {}, { u"DIRECT"_s }) };
    const QList<TrackerInfo> two { connectionRecord(u"1"_s, u"a.test"_s, {}, { u"DIRECT"_s }),
        connectionRecord(u"2"_s, u"b.test"_s, {}, { u"DIRECT"_s }) };
    // Fetches take no time here, so the script is read at one answer per second: one row at 0 s,
    // failures at 1 s and 2 s, two rows at 3 s, a failure at 4 s and two rows at 5 s.
    core.answers = { one, tl::unexpected(u"core gave no answer"_s), tl::unexpected(u"core gave no answer"_s), two,
        tl::unexpected(u"broken reply"_s), two };
    open();
    EXPECT_EQ(shownIds(), QStringList { u"1"_s });
    clock.advance(2s);
    EXPECT_EQ(core.fetches, 3);
    // The failed fetches keep the last list shown.
    EXPECT_EQ(shownIds(), QStringList { u"1"_s });
    // Two failures in a row give a single warning, so a core that stays silent does not fill the
    // log every second.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(u"core gave no answer"_s));
    // The success at 3 s replaces the list and ends the run of failures, which lets the next
    // failure be reported.
    clock.advance(1s);
    EXPECT_EQ(shownIds(), (QStringList { u"1"_s, u"2"_s }));
    clock.advance(2s);
    EXPECT_EQ(core.fetches, 6);
    // A new run of failures is reported again.
    EXPECT_EQ(warnings.size(), 2);
    // Failures must not end the cycle; it is still active after three of them.
    EXPECT_TRUE(view->isRefreshing());
}

TEST_F(ConnectionsViewTest, ClosingOneConnectionFetchesAtOnce)
{
    // The second answer is empty, as if the core had dropped the connection after the close.
    core.answers
        = { QList<TrackerInfo> { connectionRecord(u"1"_s, u"a.test"_s, {}, { u"DIRECT"_s }) }, QList<TrackerInfo> {} };
    open();
    ASSERT_EQ(shownIds(), QStringList { u"1"_s });
    // Waits for the whole operation, close and refetch. The fake clock is not advanced, so the
    // second fetch cannot come from the one-second cycle.
    EXPECT_TRUE(awaitTask(view->handleBlockConnection(u"1"_s), 5s));
    EXPECT_EQ(core.closed, QStringList { u"1"_s });
    EXPECT_EQ(core.fetches, 2);
    // The empty state shows without waiting for the next cycle.
    EXPECT_TRUE(shownIds().isEmpty());
    auto *stack = view->findChild<QStackedWidget *>();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget()->objectName(), u"connectionsNullStatus"_s);
}

TEST_F(ConnectionsViewTest, TrailingButtonAndCloseAllCloseThroughTheCore)
{
    // The single answer repeats, so the row stays in the list although the core was told to close
    // it. The test therefore looks at the calls, not at the rows.
    core.answers = { QList<TrackerInfo> { connectionRecord(u"7"_s, u"a.test"_s, {}, { u"DIRECT"_s }) } };
    open();
    ASSERT_EQ(view->model().rowCount(), 1);
    QListView *list = view->listView();
    const QRect row = list->visualRect(view->model().index(0));
    // Asks the delegate for the button's area within the row, because the button is part of the
    // row's drawing and not a widget that could be found and clicked. A null area would mean there
    // is nothing to hit.
    const QRect trailing = view->delegate().trailingRect(row);
    ASSERT_FALSE(trailing.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, trailing.center());
    // The click only starts the close, so its effect is awaited. The extra fetch that follows
    // comes from the close, as the fake clock stands still.
    EXPECT_TRUE(TestWait::until([&] { return core.closed == QStringList { u"7"_s }; }));
    EXPECT_TRUE(TestWait::until([&] { return core.fetches == 2; }));

    auto *closeAll = view->findChild<QAbstractButton *>(u"closeAllConnectionsButton"_s);
    ASSERT_NE(closeAll, nullptr);
    closeAll->click();
    EXPECT_TRUE(TestWait::until([&] { return core.closed.size() == 2 && core.fetches == 3; }));
    EXPECT_EQ(core.closed.last(), u"*"_s);
}

TEST_F(ConnectionsViewTest, LeavingThePageDuringAFetchLeavesNothingRunning)
{
    core.fetchTime = 300ms;
    open();
    EXPECT_EQ(core.fetches, 1);
    // Destroys the page while the fetch still has its full 300 ms to wait.
    view.reset();
    clock.advance(5s);
    EXPECT_EQ(core.fetches, 1);
    // Checks that the abandoned wait gave up its timer too; the unchanged fetch count alone would
    // not show that.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ConnectionsViewTest, FiltersByQueryAndKeywords)
{
    core.answers = { QList<TrackerInfo> {
        connectionRecord(u"1"_s, u"video.example"_s, u"Browser"_s, { u"Proxy"_s, u"HK-01"_s }),
        connectionRecord(u"2"_s, u"mail.example"_s, u"Mail"_s, { u"DIRECT"_s }),
        connectionRecord(u"3"_s, u"api.test"_s, u"Browser"_s, { u"DIRECT"_s }),
    } };
    open();
    ASSERT_EQ(shownIds().size(), 3);

    struct FilterCase
    {
        QString query;
        QStringList keywords;
        QStringList shown;
    };
    // The second case can match only if chain names are joined without a separator and case is
    // ignored: Proxy and HK-01 become ProxyHK-01, which contains proxyhk. Keywords work
    // differently and need a whole name, so HK finds nothing.
    const QList<FilterCase> cases {
        // Host, network, process and chains match the trimmed query.
        { u"  VIDEO  "_s, {}, { u"1"_s } },
        { u" proxyhk "_s, {}, { u"1"_s } },
        { u"mail "_s, {}, { u"2"_s } },
        // The destination address takes the query as typed.
        { u"10.0.0.3"_s, {}, { u"3"_s } },
        { u"10.0.0.3 "_s, {}, {} },
        // Keywords: chain names and process names, all of them.
        { {}, { u"DIRECT"_s }, { u"2"_s, u"3"_s } },
        { {}, { u"Browser"_s }, { u"1"_s, u"3"_s } },
        { {}, { u"Browser"_s, u"DIRECT"_s }, { u"3"_s } },
        { {}, { u"HK"_s }, {} },
    };
    for (const FilterCase &c : cases) {
        // Query and keywords are both set for each case, so nothing carries over from the one
        // before. The list is compared only after the second call.
        view->onSearch(c.query);
        view->onKeywordsUpdate(c.keywords);
        EXPECT_EQ(shownIds(), c.shown) << c.query.toStdString() << " / " << c.keywords.join(u',').toStdString();
    }
}

TEST_F(ConnectionsViewTest, TappingAChainChipAddsItAsKeyword)
{
    core.answers = { QList<TrackerInfo> {
        connectionRecord(u"1"_s, u"video.example"_s, u"Browser"_s, { u"Proxy"_s, u"HK-01"_s }),
        connectionRecord(u"2"_s, u"mail.example"_s, u"Mail"_s, { u"DIRECT"_s }),
    } };
    open();
    QListView *list = view->listView();
    const QRect row = list->visualRect(view->model().index(0));
    // The labels must be those of the row's own chains, in the same order, so that the areas line
    // up with what is drawn. Index 1 is then HK-01.
    const QList<QRect> chips = view->delegate().chipRects(row, { u"Proxy"_s, u"HK-01"_s });
    ASSERT_EQ(chips.size(), 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, chips.at(1).center());
    EXPECT_EQ(view->keywords(), QStringList { u"HK-01"_s });
    // The page's own keyword list changes with the click, while its state holder may follow later
    // and is awaited.
    EXPECT_TRUE(TestWait::until([&] { return view->state().keywords.get() == QStringList { u"HK-01"_s }; }));
    EXPECT_EQ(shownIds(), QStringList { u"1"_s });
}

TEST_F(ConnectionsViewTest, RowTapOpensTheDetailsAsPlainText)
{
    // Host and process contain markup that a label would render as bold or italic if it guessed
    // the format.
    TrackerInfo tricky = connectionRecord(u"1"_s, u"<b>bold</b>.example"_s, u"<i>proc</i>"_s, { u"DIRECT"_s });
    core.answers = { QList<TrackerInfo> { tricky } };
    open();
    QListView *list = view->listView();
    const QRect row = list->visualRect(view->model().index(0));
    // Taps near the top of the row, so that the tap opens the details instead of adding a chain
    // keyword or closing the connection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.center().x(), row.top() + 16));
    ASSERT_TRUE(TestWait::until([&] { return view->presenter().lastOpened() != nullptr; }));
    QWidget *opened = view->presenter().lastOpened();
    // A second wait, because the presenter can report an opened widget before the details inside
    // it can be found.
    ASSERT_TRUE(TestWait::until([&] { return opened->findChild<TrackerInfoDetailView *>() != nullptr; }));
    auto *details = opened->findChild<TrackerInfoDetailView *>();
    EXPECT_EQ(details->trackerInfo(), tricky);
    QStringList values;
    for (QLabel *label : details->findChildren<QLabel *>(u"detailValue"_s)) {
        // The format is what this test depends on. A label's text returns the raw string even when
        // it is displayed as rich text, so the value checks below would pass either way.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        values.append(label->text());
    }
    EXPECT_TRUE(values.contains(u"<b>bold</b>.example"_s));
    EXPECT_TRUE(values.contains(u"<i>proc</i>"_s));
}

TEST(TrackerInfoTextsTest, DetailEntriesFollowTheTable)
{
    const AppLocalizations texts = AppLocalizations::load(Locale(u"en"_s));
    TrackerInfo full;
    full.id = u"1"_s;
    // Sizes are divided by 1024: 1536 bytes become 1.5KB, and 3 * 1024 * 1024 become 3MB without a
    // decimal part.
    full.upload = 1536;
    full.download = 3 * 1024 * 1024;
    // Given in local time, so the expected text is the same in each time zone.
    full.start = QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6));
    full.metadata.uid = 501;
    full.metadata.network = u"udp"_s;
    full.metadata.sourceIP = u"192.168.1.2"_s;
    full.metadata.sourcePort = u"5353"_s;
    full.metadata.destinationIP = u"8.8.8.8"_s;
    full.metadata.host = u"dns.google"_s;
    full.metadata.dnsMode = DnsMode::fakeIp;
    full.metadata.process = u"resolver"_s;
    full.metadata.remoteDestination = u"8.8.4.4"_s;
    full.metadata.destinationGeoIP = QStringList { u"US"_s, u"GOOGLE"_s };
    full.metadata.destinationIPASN = u"AS15169"_s;
    full.metadata.specialRules = u"rules-a"_s;
    full.metadata.specialProxy = u"proxy-a"_s;
    full.chains = QStringList { u"Auto"_s, u"node"_s };
    full.rule = u"DomainSuffix"_s;
    full.rulePayload = u"google"_s;

    using Entry = TrackerInfoTexts::Entry;
    // List equality covers the order and the absence of further entries as well as the texts. The
    // chains are set above but have no entry. The destination has no port, so it appears without a
    // colon.
    EXPECT_EQ(TrackerInfoTexts::detailEntries(full, texts),
        (QList<Entry> {
            { u"Creation time"_s, u"2024-02-03 04:05:06"_s },
            { u"Process"_s, u"resolver(501)"_s },
            { u"Network type"_s, u"udp"_s },
            { u"Rule"_s, u"DomainSuffix(google)"_s },
            { u"Host"_s, u"dns.google"_s },
            { u"Source"_s, u"192.168.1.2:5353"_s },
            { u"Destination"_s, u"8.8.8.8"_s },
            { u"Upload"_s, u"1.5KB"_s },
            { u"Download"_s, u"3MB"_s },
            { u"Destination GeoIP"_s, u"US GOOGLE"_s },
            { u"Destination IPASN"_s, u"AS15169"_s },
            { u"DNS mode"_s, u"fakeIp"_s },
            { u"Special proxy"_s, u"proxy-a"_s },
            { u"special rules"_s, u"rules-a"_s },
            { u"Remote destination"_s, u"8.8.4.4"_s },
        }));

    TrackerInfo bare;
    bare.start = full.start;
    bare.metadata.network = u"tcp"_s;
    // A source port without a source address must not produce a source entry. Traffic is still
    // listed at zero, while other empty fields are left out.
    bare.metadata.sourcePort = u"1234"_s;
    bare.rule = u"Match"_s;
    EXPECT_EQ(TrackerInfoTexts::detailEntries(bare, texts),
        (QList<Entry> {
            { u"Creation time"_s, u"2024-02-03 04:05:06"_s },
            { u"Network type"_s, u"tcp"_s },
            { u"Rule"_s, u"Match"_s },
            { u"Upload"_s, u"0B"_s },
            { u"Download"_s, u"0B"_s },
        }));
}

TEST(TrackerInfoTextsTest, SourceTextShowsAgeProcessAndTraffic)
{
    // Sets the current language, which sourceText relies on since it takes no texts as an
    // argument.
    AppLocalizations::load(Locale(u"en"_s));
    FakeClock clock(QDateTime(QDate(2024, 1, 1), QTime(0, 3), Qt::UTC));
    TrackerInfo info;
    info.start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    info.upload = 10;
    info.download = 2048;
    // With no process, its part disappears together with the separator. A process adds a part, and
    // a uid then follows it in brackets.
    EXPECT_EQ(TrackerInfoTexts::sourceText(info, clock), u"3 minutes ago · 10B ↑ 2KB ↓"_s);
    info.metadata.process = u"curl"_s;
    EXPECT_EQ(TrackerInfoTexts::sourceText(info, clock), u"3 minutes ago · curl · 10B ↑ 2KB ↓"_s);
    info.metadata.uid = 7;
    EXPECT_EQ(TrackerInfoTexts::sourceText(info, clock), u"3 minutes ago · curl(7) · 10B ↑ 2KB ↓"_s);
}
