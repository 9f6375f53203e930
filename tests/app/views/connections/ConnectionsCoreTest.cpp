/*
 * Runs the connections page against a core process started through CoreService, with live
 * connections to list. Requests sent through the core's mixed port reach a local HTTP server that
 * never answers them, so they stay open and show up in the core's connection list. The page's
 * fetches pass through loggedFetch, which records their times and makes one fail, so the test can
 * check the polling cycle as well as filtering and closing. SetUp has to bring the core up, load
 * the config and start the listener before requests are sent.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <memory>

#include "FakeCommandRunner.h"
#include "Loopback.h"
#include "RealIpcLibrary.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "core/CoreController.h"
#include "core/CoreEventManager.h"
#include "core/CoreService.h"
#include "l10n/AppLocalizations.h"
#include "platform/AppPath.h"
#include "views/connections/ConnectionsView.h"
#include "views/connections/TrackerInfoListModel.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    /// When each fetch of the page started and ended, with one fetch failing
    /// on purpose; everything else goes to the real core.
    struct FetchLog
    {
        // Has to be started before the view is opened, because each fetch reads it.
        QElapsedTimer clock;
        QList<qint64> starts;
        QList<qint64> ends;
        int inFlight = 0;
        // The highest value inFlight has reached; anything above 1 means that two fetches
        // overlapped.
        int maxInFlight = 0;
        // Counted from 1, so the default lets the first fetch succeed and fails the second.
        int failOnCall = 2;
    };

    // The log is taken by value, so the coroutine frame keeps it alive across the wait. The
    // controller is a plain pointer and must outlive the fetch.
    QCoro::Task<tl::expected<QList<TrackerInfo>, QString>> loggedFetch(
        CoreController *controller, std::shared_ptr<FetchLog> log)
    {
        log->starts.append(log->clock.elapsed());
        ++log->inFlight;
        log->maxInFlight = std::max(log->maxInFlight, log->inFlight);
        auto fetching = controller->getConnections();
        tl::expected<QList<TrackerInfo>, QString> fetched = co_await std::move(fetching);
        --log->inFlight;
        log->ends.append(log->clock.elapsed());
        // The number of starts serves as the number of this call, which holds as long as fetches
        // do not overlap. The core's real reply is thrown away and replaced by the error.
        if (log->starts.size() == log->failOnCall)
            fetched = tl::unexpected(u"the core's reply is not a JSON object"_s);
        co_return fetched;
    }

    class ConnectionsCoreTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();
            AppLocalizations::load(Locale(u"en"_s));
            ASSERT_TRUE(m_root.isValid());
            QDir().mkpath(m_root.filePath(u"tmp"_s));
            // The core answers connection lists slowly, so an overlap would show.
            qputenv("TORVANE_STANDIN_REPLY_DELAY_MS", "200");
            qputenv("TORVANE_STANDIN_DELAY_METHODS", "getConnections");
            // All locations lie inside the temporary directory, so nothing is written to the
            // user's own folders.
            m_paths = std::make_unique<AppPath>(AppPath::Locations { m_root.filePath(u"home"_s),
                m_root.filePath(u"downloads"_s), m_root.filePath(u"tmp"_s), m_root.filePath(u"bin"_s) });
            m_service = std::make_unique<CoreService>(CoreService::Dependencies {
                realIpcLibrary(), m_root.filePath(u"core.sock"_s), standinCorePath(), &m_commands, nullptr, &m_bus });
            ASSERT_TRUE(TestWait::until([&] { return m_service->transport().readySignal().isCompleted(); }));
            // The running core has its own copy of the environment, so removing the variables does
            // not affect it but keeps them from processes started later.
            qunsetenv("TORVANE_STANDIN_REPLY_DELAY_MS");
            qunsetenv("TORVANE_STANDIN_DELAY_METHODS");
            m_controller = std::make_unique<CoreController>(*m_service, *m_service, *m_paths);

            // The outer optional is empty if the task did not finish in time; the empty string
            // inside it means there was no error.
            ASSERT_EQ(awaitTask(m_controller->preload(), 30s), std::optional(QString()));
            const auto initialised = awaitTask(m_controller->init(14));
            ASSERT_TRUE(initialised && initialised->has_value());
            QFile config(QDir(m_paths->homeDirPath()).filePath(u"config.yaml"_s));
            ASSERT_TRUE(config.open(QIODevice::WriteOnly));
            // A single rule sends all traffic to the group Choose, whose only member connects
            // directly. That is why the chains of the listed connections contain Choose.
            config.write(uR"(mixed-port: %1
mode: rule
proxies:
  - {name: local, type: direct}
proxy-groups:
  - {name: Choose, type: select, proxies: [local]}
rules:
  - MATCH,Choose
)"_s.arg(m_mixedPort)
                             .toUtf8());
            config.close();
            const SetupParams params { TextMap { { u"Choose"_s, u"local"_s } },
                m_http.url(u"/generate_204"_s).toString() };
            ASSERT_EQ(awaitTask(m_controller->setupConfig(params)), std::optional(std::optional(QString())));
            ASSERT_EQ(awaitTask(m_controller->startListener()), std::optional(true));
            // The response never completes, so a connection to this path stays open until it is
            // aborted or the core closes it.
            m_http.route(u"/hang"_s, TestHttpResponse::hanging());
            // Sends the test's requests through the core; without it they would go straight to the
            // server and never be listed.
            m_network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_mixedPort));
        }

        // Takes things down from the user to the used: the view calls the controller through a raw
        // pointer, and the controller holds references to the service and the paths, so each goes
        // before what it depends on.
        void TearDown() override
        {
            m_view.reset();
            for (auto &reply : m_replies)
                reply->abort();
            m_replies.clear();
            if (m_controller) {
                EXPECT_TRUE(awaitTask(m_controller->destroy(), 30s));
            }
            m_controller.reset();
            m_service.reset();
            WindowTest::TearDown();
        }

        void openView(std::shared_ptr<FetchLog> log)
        {
            CoreController *controller = m_controller.get();
            ConnectionsView::Operations operations = ConnectionsView::Operations::of(*controller);
            // Only the list fetch is wrapped; the other operations go to the controller unchanged.
            operations.getConnections = [controller, log] { return loggedFetch(controller, log); };
            ConnectionsView::Dependencies dependencies { std::move(operations), Clock::system() };
            dependencies.logWarning = [this](const QString &warning) { m_warnings.append(warning); };
            dependencies.isMobileView = [] { return false; };
            m_view = std::make_unique<ConnectionsView>(std::move(dependencies), window.get());
            m_view->resize(window->size());
            m_view->show();
        }

        void openHangingRequest(const QString &path)
        {
            // The reply is kept in the fixture, because destroying it would end the connection the
            // page is supposed to list.
            m_replies.emplace_back(m_network.get(QNetworkRequest(m_http.url(path))));
        }

        QStringList shownIds() const
        {
            QStringList ids;
            for (const TrackerInfo &info : m_view->model().items())
                ids.append(info.id);
            return ids;
        }

        // Declared first and so destroyed last, after the objects that use files below it.
        QTemporaryDir m_root;
        std::unique_ptr<AppPath> m_paths;
        FakeCommandRunner m_commands { CommandResult { 0, QStringLiteral("root:wheel -rwsr-xr-x\n"), {} } };
        CoreEventManager m_bus;
        std::unique_ptr<CoreService> m_service;
        std::unique_ptr<CoreController> m_controller;
        TestHttpServer m_http;
        // Chosen once when the fixture is built, so the core's config and the proxy setting of
        // m_network name the same port.
        quint16 m_mixedPort = Loopback::freePort();
        QNetworkAccessManager m_network;
        std::vector<std::unique_ptr<QNetworkReply>> m_replies;
        QStringList m_warnings;
        std::unique_ptr<ConnectionsView> m_view;
    };
}

// Walks one open page through listing, polling, filtering and closing, in that order, because the
// later steps need the rows and the fetch log of the earlier ones.
TEST_F(ConnectionsCoreTest, ListsFiltersAndClosesRealConnections)
{
    openHangingRequest(u"/hang?first"_s);
    openHangingRequest(u"/hang?second"_s);
    auto log = std::make_shared<FetchLog>();
    log->clock.start();
    openView(log);

    ASSERT_TRUE(TestWait::until([&] { return m_view->model().rowCount() >= 2; }, 20s))
        << m_warnings.join(u'\n').toStdString();
    // A copy, as its id is needed at the end, when the model has been refreshed several times.
    const TrackerInfo first = m_view->model().at(0);
    EXPECT_EQ(first.metadata.destinationIP, u"127.0.0.1"_s);
    EXPECT_TRUE(first.chains->contains(u"Choose"_s)) << first.chains->join(u',').toStdString();

    // The cycle: one fetch at a time, the next a second after the last
    // ended, and it goes on after a failed fetch (logged once).
    ASSERT_TRUE(TestWait::until([&] { return log->ends.size() >= 4; }, 20s));
    EXPECT_EQ(log->maxInFlight, 1);
    // Compares the start of each fetch with the end of the one before. If a fetch ended at 250 ms,
    // the next may not start before 1150 ms; the 100 ms short of a full second allow for timer
    // inaccuracy.
    for (qsizetype i = 1; i < log->ends.size(); ++i)
        EXPECT_GE(log->starts.at(i) - log->ends.at(i - 1), 900) << "fetch " << i;
    // One fetch was made to fail, so exactly one warning is expected even though several fetches
    // followed.
    ASSERT_EQ(m_warnings.size(), 1);
    EXPECT_TRUE(m_warnings.first().contains(u"not a JSON object"_s));

    // Keywords over the chain; the query trimmed over the network, as typed
    // over the destination address.
    m_view->onKeywordsUpdate({ u"Choose"_s });
    EXPECT_GE(m_view->model().rowCount(), 2);
    m_view->onKeywordsUpdate({ u"Elsewhere"_s });
    EXPECT_EQ(m_view->model().rowCount(), 0);
    // The keywords are cleared first, so the searches below are judged on their own.
    m_view->onKeywordsUpdate({});
    m_view->onSearch(u" TCP "_s);
    EXPECT_GE(m_view->model().rowCount(), 2);
    m_view->onSearch(u"127.0.0.1"_s);
    EXPECT_GE(m_view->model().rowCount(), 2);
    // With blanks around it the address matches nothing, while the same blanks around TCP did no
    // harm: only the comparison with the network uses the trimmed text.
    m_view->onSearch(u" 127.0.0.1 "_s);
    EXPECT_EQ(m_view->model().rowCount(), 0);
    // The search has to be cleared before closing; with an empty list the id would be missing even
    // if the connection were still open.
    m_view->onSearch({});

    // Closing one fetches at once: it is gone without waiting for the cycle.
    const QString closing = first.id;
    // Counted before the call, so that a fetch started by closing shows as an increase.
    const qsizetype fetchesBefore = log->starts.size();
    EXPECT_TRUE(awaitTask(m_view->handleBlockConnection(closing), 10s));
    EXPECT_GT(log->starts.size(), fetchesBefore);
    // Checked without polling, so the refreshed list must already be in the model when
    // handleBlockConnection finishes.
    EXPECT_FALSE(shownIds().contains(closing));
}
