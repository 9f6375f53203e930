// The whole client signed in with every shell page built, then closed. The
// pages reach the state container, the actions and the service session while
// they close, so the window must go first, and the core must not outlive
// the client.

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <unistd.h>

#include "AppRoot.h"
#include "ClientRuntime.h"
#include "JourneyClient.h"
#include "LinuxShellChannels.h"
#include "MainWindow.h"
#include "core/CoreService.h"
#include "l10n/AppLocalizations.h"
#include "navigation/PageStack.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "providers/ViewState.h"
#include "views/home/HomePageView.h"
#include "views/home/HomeShell.h"
#include "views/proxies/ProxiesTabView.h"
#include "views/proxies/ProxiesView.h"
#include "views/shell/PagePlaceholder.h"

using namespace Qt::StringLiterals;

namespace
{
    // Signal 0 delivers nothing and only asks whether the pid could be signalled. A refusal with
    // another errno, such as EPERM, means the process exists, so ESRCH alone counts as gone. A
    // child that has ended but was not yet waited for still answers, which is why the callers
    // poll.
    bool processGone(qint64 pid)
    {
        return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }

    /// Builds every page of the shell: the proxies page with the demo
    /// profile's groups, the dashboard, and the pages the tools open.
    void buildEveryPage(JourneyClient &client, QList<QPointer<QWidget>> &pages)
    {
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
        // Filled inside the polled condition: once the wait succeeds, it holds the view of the
        // last poll, whose tab view and current page were both there.
        ProxiesView *proxies = nullptr;
        ASSERT_TRUE(TestWait::until([&] {
            proxies = client.findShown<ProxiesView>(QString());
            return proxies && proxies->tabView() && proxies->tabView()->currentPage();
        })) << "no group page on the proxies page";
        pages << proxies << proxies->tabView();
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        HomeShell &home = *client.window()->homeShell();
        QWidget *dashboard = home.pageView()->pageOf(PageLabel::dashboard);
        ASSERT_NE(dashboard, nullptr);
        pages << dashboard;

        material::PageStack *navigator = home.pageView()->navigatorOf(PageLabel::dashboard);
        // The pages below are pushed on the dashboard's own navigator where it has one, else on
        // the root one. The same navigator is the parent handed to each page's builder.
        if (!navigator)
            navigator = home.rootNavigator();
        ASSERT_NE(navigator, nullptr);
        // Kept in a local for the whole loop, because the iterator found below points into this
        // value.
        const NavigationItemsState items = client.container().read(navigationItemsStateProvider);
        for (const PageLabel label : { PageLabel::connections, PageLabel::requests, PageLabel::logs }) {
            SCOPED_TRACE(enumName(label).toStdString());
            const auto item = std::find_if(items.value->cbegin(), items.value->cend(),
                [label](const NavigationItem &candidate) { return candidate.label == label; });
            ASSERT_NE(item, items.value->cend());
            QWidget *page = item->builder(navigator);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(qobject_cast<PagePlaceholder *>(page), nullptr) << "a placeholder, not the page";
            // Nothing pops these pages, so the three stay stacked on one navigator and are all
            // alive when the exit begins. With no transition, none is left halfway through an
            // animation.
            navigator->push(
                page, navigator, [](const QVariant &) {}, material::PageTransition::none);
            pages << page;
        }
    }

    // Runs the same set-up twice, each time on a new machine and client. The first case lets the
    // termination request run to its end before the objects go; the second skips that, so quit()
    // meets a core that is still connected. The checks on the order of destruction hold for both.
    TEST(ExitJourneys, closesThePagesBeforeWhatTheyReachAndStopsTheCore)
    {
        struct Case
        {
            const char *name;
            /// Through the system action, as SIGTERM asks; else the runtime is
            /// destroyed while connected.
            bool orderlyExit;
        };
        for (const Case &c : { Case { "orderly exit", true }, Case { "destroyed while connected", false } }) {
            JourneySteps steps(c.name);
            JourneyMachine machine;
            JourneyClient client(machine);
            JOURNEY_STEP(steps, "sign in and connect");
            ASSERT_NO_FATAL_FAILURE(client.start());
            ASSERT_NO_FATAL_FAILURE(client.signIn());
            const AppLocalizations texts = AppLocalizations::current();
            ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }))
                << "no subscription: the connect button reads " << client.connectTitle().toStdString();
            ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
            // The core's state and the button's title are separate signs of the connection, and
            // start-up has its own end. Waiting for the three together keeps the exit from
            // starting in the middle of one of them.
            ASSERT_TRUE(TestWait::until([&] {
                return ClientRuntimeProbe::startupDone(client.runtime())
                    && client.container().read(coreStatusProvider) == CoreStatus::connected
                    && client.connectTitle() == texts.mvConnected();
            })) << "the core did not connect";
            JOURNEY_STEP(steps, "open every page");
            QList<QPointer<QWidget>> pages;
            ASSERT_NO_FATAL_FAILURE(buildEveryPage(client, pages));
            // Read while the core runs: after the exit the service has no process left to ask, and
            // the later checks need the number.
            const qint64 core = client.root().coreService().processId();
            ASSERT_GT(core, 0);

            JOURNEY_STEP(steps, "exit");
            if (c.orderlyExit) {
                client.channels().requestTermination(u"test"_s);
                // The exit needs a running event loop. If it never ends that loop, the timer does
                // so with -1, which fails the comparison with 0 instead of hanging the program.
                QTimer deadline;
                deadline.setSingleShot(true);
                QObject::connect(&deadline, &QTimer::timeout, &deadline, [] { QCoreApplication::exit(-1); });
                deadline.start(TestWait::defaultTimeout);
                EXPECT_EQ(QCoreApplication::exec(), 0);
                EXPECT_TRUE(client.logged().contains(u"[APP] exit"_s)) << "the exit did not run to its end";
                EXPECT_FALSE(client.root().coreService().hasProcess());
                EXPECT_TRUE(TestWait::until([&] { return processGone(core); })) << "the core still runs";
                EXPECT_FALSE(client.runtime().window()->isVisible());
            }

            // Each object the pages reach must find the window and its pages
            // gone as it goes: checked there, before a page could read it.
            const QPointer<QWidget> mainWindow = client.runtime().window();
            const auto reached = ClientRuntimeProbe::reachedByPages(client.runtime());
            const auto pagesGone = [&pages] {
                return std::all_of(
                    pages.cbegin(), pages.cend(), [](const QPointer<QWidget> &page) { return page.isNull(); });
            };
            // Context object of the connections below. When an assertion returns early, it is
            // destroyed before the client, so the lambdas are cut off before the client's objects
            // go and cannot touch locals that have ended.
            QObject watcher;
            QStringList gone;
            for (const auto &[name, object] : reached) {
                ASSERT_NE(object, nullptr) << name.toStdString();
                // QObject sends destroyed from its destructor, so the check runs at the very
                // moment this object goes. The name is copied into the lambda to label the
                // failure.
                QObject::connect(object, &QObject::destroyed, &watcher, [&, name = name] {
                    EXPECT_TRUE(mainWindow.isNull() && pagesGone())
                        << name.toStdString() << " went while the window and its pages were open";
                    gone << name;
                });
            }
            client.quit();
            // A signal that never came would leave its check unrun and unnoticed. With the three
            // objects listed by the probe, three names must have been gathered.
            EXPECT_EQ(gone.size(), reached.size()) << gone.join(u", "_s).toStdString();
            EXPECT_TRUE(mainWindow.isNull());
            EXPECT_TRUE(TestWait::until([&] { return processGone(core); })) << "the core outlived the client";
        }
    }
}
