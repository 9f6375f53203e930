/*
 * Fills the connections, requests and logs pages with fixed sample data and saves a picture of
 * each state to the test artifacts directory. The connections page gets its rows from coroutines
 * handed in as operations, while the other two read providers in a state container that is filled
 * before each page is built. Nothing compares the pictures: the test checks that the connections
 * page reaches the expected state and that each picture could be written. Times come from a fake
 * clock that stands still, so ages in the pictures do not drift between runs.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "ActionFakes.h"
#include "FakeClock.h"
#include "TestPaths.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "actions/GlobalState.h"
#include "common/Throttler.h"
#include "l10n/AppLocalizations.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "views/connections/ConnectionsView.h"
#include "views/connections/LogListModel.h"
#include "views/connections/LogsView.h"
#include "views/connections/RequestsView.h"
#include "views/connections/TrackerInfoListModel.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    TrackerInfo shotConnection(int n)
    {
        static const QStringList hosts { u"www.example.com"_s, u"api.github.com"_s, u"fonts.gstatic.com"_s,
            u"updates.melvora.test"_s, u"mail.example.org"_s };
        TrackerInfo info;
        info.id = u"s%1"_s.arg(n);
        info.start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(-60 * n);
        info.upload = 1536 * (n + 1);
        info.download = 350'000 * (n + 1);
        info.metadata.network = n % 3 == 2 ? u"udp"_s : u"tcp"_s;
        info.metadata.host = hosts.at(n % hosts.size());
        info.metadata.destinationIP = u"93.184.216.%1"_s.arg(30 + n);
        info.metadata.destinationPort = u"443"_s;
        info.metadata.process = n % 2 == 0 ? u"Safari"_s : u"curl"_s;
        info.metadata.uid = n % 2 == 0 ? 0 : 501;
        info.chains = n % 2 == 0 ? QStringList { u"Proxy"_s, u"HK-01"_s } : QStringList { u"DIRECT"_s };
        info.rule = n % 2 == 0 ? u"DomainSuffix"_s : u"Match"_s;
        info.rulePayload = n % 2 == 0 ? u"example.com"_s : QString();
        return info;
    }

    // A failed save is reported with its path but does not stop the test, so the remaining
    // pictures are still taken.
    void saveShot(QWidget &widget, const QString &name)
    {
        const QString path = QDir(QStringLiteral(MELVORA_TEST_ARTIFACTS_DIR)).filePath(name);
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    }

    class ConnectionsScreenshotsTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            // The base class comes first because the lines below use its window. The clock has to
            // be in the services before the container is built from them.
            WindowTest::SetUp();
            AppLocalizations::load(Locale(u"en"_s));
            window->resize(420, 720);
            services.clock = &clock;
            state = std::make_unique<StateContainer>(
                services, buildAppStateOverrides(AppState::initial(Brightness::light, 14)));
            global.setContainer(*state);
        }

        void TearDown() override
        {
            // The page goes before the container, since the requests and logs views were built on
            // a reference to it, and before the window that is its parent.
            page.reset();
            state.reset();
            WindowTest::TearDown();
        }

        void showPage(QWidget *widget)
        {
            // Takes ownership and deletes the page shown before. The widget also has the window as
            // parent; deleting it here detaches it, so the window does not delete it a second
            // time.
            page.reset(widget);
            page->resize(window->size());
            page->show();
            QCoreApplication::processEvents();
        }

        // The same instant at which record 0 starts, so record n is n minutes old.
        FakeClock clock { QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC) };
        Throttler throttler { clock };
        StateServices services;
        std::unique_ptr<StateContainer> state;
        RecordingUiHost ui;
        GlobalState global { ui, [](const QString &, LogLevel) {} };
        std::unique_ptr<QWidget> page;
    };

    QCoro::Task<tl::expected<QList<TrackerInfo>, QString>> shotConnections()
    {
        QList<TrackerInfo> infos;
        for (int n = 0; n < 8; ++n)
            infos.append(shotConnection(n));
        co_return infos;
    }

    QCoro::Task<> shotClose(QString)
    {
        co_return;
    }

    QCoro::Task<> shotCloseAll()
    {
        co_return;
    }
}

TEST_F(ConnectionsScreenshotsTest, Pages)
{
    ConnectionsView::Operations operations { &shotConnections, &shotClose, &shotCloseAll };
    auto *connections = new ConnectionsView({ std::move(operations), clock }, window.get());
    showPage(connections);
    ASSERT_TRUE(TestWait::until([&] { return connections->model().rowCount() == 8; }));
    saveShot(*connections, u"conns-connections.png"_s);
    connections->showDetails(0);
    ASSERT_TRUE(TestWait::until([&] { return connections->presenter().lastOpened() != nullptr; }));
    QTest::qWait(50);
    saveShot(*window, u"conns-connection-details.png"_s);
    connections->onSearch(u"nothing matches"_s);
    QCoreApplication::processEvents();
    saveShot(*connections, u"conns-connections-empty.png"_s);

    // Added before the view exists, so the page shows them when it opens. Later additions would
    // wait for the throttle, whose clock never moves here.
    for (int n = 0; n < 12; ++n)
        state->notifier(requestsProvider).addRequest(shotConnection(n));
    auto *requests = new RequestsView({ *state, throttler, clock, [] { return false; } }, window.get());
    showPage(requests);
    saveShot(*requests, u"conns-requests.png"_s);

    const QList<Log> lines { { LogLevel::info, u"[TCP] 127.0.0.1:52144 --> www.example.com:443 match DomainSuffix"_s,
                                 u"2024-01-01 08:00:01"_s },
        { LogLevel::warning, u"[DNS] resolve slow.example.org took 2100 ms"_s, u"2024-01-01 08:00:02"_s },
        { LogLevel::error, u"dial tcp 10.0.0.9:443: connect: connection refused"_s, u"2024-01-01 08:00:03"_s },
        { LogLevel::debug, u"[Sniffer] sniff TLS host api.github.com"_s, u"2024-01-01 08:00:04"_s },
        { LogLevel::info, u"Choose selected HK-01"_s, u"2024-01-01 08:00:05"_s } };
    for (const Log &line : lines)
        state->notifier(logsProvider).add(line);
    auto *logs = new LogsView({ *state, throttler, global }, window.get());
    showPage(logs);
    saveShot(*logs, u"conns-logs.png"_s);
    logs->setAutoScrollToEnd(false);
    QTest::qWait(50);
    saveShot(*logs, u"conns-logs-autoscroll-off.png"_s);
}
