// The whole client composed as its main composes it, on the stand-in core, the
// demo panel and the stand-in for the macOS tools, signed in with every shell
// page built, then closed. The pages reach the state container, the actions
// and the service session while they close, so the window must go first.

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>

#include <unistd.h>

#include "AppEntry.h"
#include "AppRoot.h"
#include "ClientRuntime.h"
#include "InMemoryCredentialStore.h"
#include "LinuxShellChannels.h"
#include "MainWindow.h"
#include "StandInTools.h"
#include "TestPaths.h"
#include "Wait.h"
#include "actions/CommonActions.h"
#include "actions/GlobalState.h"
#include "common/CommonPrint.h"
#include "common/ProfileFiles.h"
#include "controls/TextField.h"
#include "core/CoreService.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSession.h"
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

/// What the test reads inside the runtime (a friend of ClientRuntime).
class ClientRuntimeProbe
{
public:
    // The raw pointer is lent: it is good only until the runtime is reset.
    static StateContainer *container(const ClientRuntime &runtime) { return runtime.m_container.get(); }
    // False as well while the runtime has no global state, so a wait can poll this without a check
    // of its own.
    static bool startupDone(const ClientRuntime &runtime) { return runtime.m_global && runtime.m_global->startupDone; }

    /// The state, an action and the service session the pages reach.
    static QList<std::pair<QString, QObject *>> reachedByPages(const ClientRuntime &runtime)
    {
        // Plain pointers with a name for the failure text, good only while the runtime lives. The
        // session entry is null when the runtime has no `m_melvora`; the test asserts on each
        // pointer before it connects to it.
        return { { u"state container"_s, runtime.m_container.get() },
            { u"system action"_s, runtime.m_systemAction.get() },
            { u"service session"_s, runtime.m_melvora ? &runtime.m_melvora->auth() : nullptr } };
    }
};

namespace
{
    const QString binDir = QStringLiteral(MELVORA_BINARY_DIR "/bin");

    bool processGone(qint64 pid)
    {
        // Signal 0 delivers nothing and only asks whether the process can be signalled. The errno
        // check matters: EPERM also fails the call, but means that the process exists. A child
        // that has ended but was not yet reaped still counts as there, so callers poll this
        // instead of asking once.
        return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }

    /// One Wi-Fi service with no proxy set, as the run command starts the
    /// stand-in for the macOS tools.
    QByteArray macMachine()
    {
        return R"({"defaultInterface": "en0", "services": [{"name": "Wi-Fi", "enabled": true, "device": "en0",
  "hardwarePort": "Wi-Fi", "bypass": [], "dns": [],
  "proxies": {"webproxy": {"enabled": false, "server": "", "port": 0, "authenticated": false},
    "securewebproxy": {"enabled": false, "server": "", "port": 0, "authenticated": false},
    "socksfirewallproxy": {"enabled": false, "server": "", "port": 0, "authenticated": false}}}]})";
    }

    /// The demo panel and the stand-in for the macOS tools, for every case:
    /// the client's command runner keeps the tools folder it first finds.
    class ClientRuntimeTeardownTest : public testing::Test
    {
    protected:
        // Runs once, before the first case. The order counts: the folder first, since the tool
        // links and the panel's env file go into it, then the environment variables, which have to
        // be set before any client starts.
        static void SetUpTestSuite()
        {
            s_shared = std::make_unique<QTemporaryDir>();
            ASSERT_TRUE(s_shared->isValid());
            const QString tools = s_shared->filePath(u"tools"_s);
            // `execute` blocks until the tool ends and returns its exit code, or a negative number
            // if it crashed or could not start, so 0 means that the links were made.
            ASSERT_EQ(QProcess::execute(binDir + u"/macos-tools-standin"_s, { u"--link"_s, tools }), 0);
            qputenv("MELVORA_MACOS_TOOLS_DIR", QFile::encodeName(tools));

            const QString envFile = s_shared->filePath(u"panel.env"_s);
            s_panel = std::make_unique<QProcess>();
            // The panel's output goes straight to the test's own, so nothing here has to read its
            // pipes.
            s_panel->setProcessChannelMode(QProcess::ForwardedChannels);
            s_panel->start(binDir + u"/melvora-demo-panel"_s,
                { u"--env-file"_s, envFile, u"--parent-pid"_s, QString::number(::getpid()) });
            ASSERT_TRUE(s_panel->waitForStarted());
            // `waitForStarted` only says that the process was launched. The env file, which the
            // panel is told to write, is the sign that its settings can be read.
            ASSERT_TRUE(TestWait::until([&] { return QFile::exists(envFile); })) << "the demo panel did not start";
            QFile env(envFile);
            ASSERT_TRUE(env.open(QIODevice::ReadOnly));
            // The development overrides point the service session at the panel.
            for (const QByteArray &line : env.readAll().split('\n')) {
                // Cuts at the first equals sign, so a value may hold more of them: `A=b=c` sets A
                // to `b=c`. A line without one (-1) or starting with one (0) has no name and is
                // skipped, as is the empty piece after a final line break.
                const qsizetype equals = line.indexOf('=');
                if (equals > 0)
                    qputenv(line.left(equals).constData(), line.mid(equals + 1));
            }
        }

        static void TearDownTestSuite()
        {
            // Null when the set-up stopped before it made the panel.
            if (s_panel) {
                s_panel->kill();
                // Reaps the killed process, so that the QProcess is not destroyed with its child
                // still running.
                s_panel->waitForFinished();
            }
            // The panel goes before the folder that holds its env file.
            s_panel.reset();
            s_shared.reset();
        }

        static inline std::unique_ptr<QTemporaryDir> s_shared;
        static inline std::unique_ptr<QProcess> s_panel;
    };

    /// One client on its own data folder, started as its main starts it, with
    /// the keyring in memory.
    class RunningClient
    {
    public:
        RunningClient()
        {
            statePath = data.filePath(u"mac-state.json"_s);
            QFile state(statePath);
            if (state.open(QIODevice::WriteOnly))
                state.write(macMachine());
            state.close();
            qputenv("MELVORA_MACOS_STANDIN_STATE", QFile::encodeName(statePath));
        }

        // Takes down in the reverse order of `start()`: the runtime uses the channels and the
        // root, and the channels use the root's log. It also cleans up when a failed assertion
        // leaves the test early; resetting a pointer that is already empty does nothing.
        ~RunningClient()
        {
            runtime.reset();
            channels.reset();
            root.reset();
            // The core's profile check went with the root.
            ProfileExtension::setValidator(nullptr);
            // Runs while `data` still exists: members are destroyed after this body, and the
            // folder with the state file goes with them.
            endHangingStandInTools(statePath, binDir + u"/macos-tools-standin"_s);
            qunsetenv("MELVORA_MACOS_STANDIN_STATE");
        }

        RunningClient(const RunningClient &) = delete;
        RunningClient &operator=(const RunningClient &) = delete;

        // A failed ASSERT only returns from this function and leaves the later pointers empty.
        // Callers therefore wrap it, like the other steps, in ASSERT_NO_FATAL_FAILURE, or they
        // would go on with a null runtime.
        void start()
        {
            ASSERT_TRUE(data.isValid());
            ASSERT_TRUE(QDir().mkpath(data.filePath(u"tmp"_s)));
            ASSERT_TRUE(QDir().mkpath(data.filePath(u"downloads"_s)));
            root = std::make_unique<AppRoot>(AppRoot::Options {
                .locations
                = { data.filePath(u"home"_s), data.filePath(u"downloads"_s), data.filePath(u"tmp"_s), binDir },
                .coreSocketPath = data.filePath(u"core.sock"_s),
                .ipcLibraryPath = QStringLiteral(MELVORA_IPC_LIBRARY),
            });
            // Connected before the runtime is created, so the lines of its start are kept too. The
            // captured `this` outlasts the connection, because the destructor resets the root, and
            // its log with it, before `logged` is destroyed.
            QObject::connect(&root->print(), &CommonPrint::entryLogged, &root->print(),
                [this](LogLevel, const QString &line, const QDateTime &) { logged << line; });
            // No privileged helper answers here, as on a machine without it.
            LinuxTunwardenChannel::Options tunwarden;
            tunwarden.socketPath = data.filePath(u"tunwarden.sock"_s);
            channels = std::make_unique<LinuxShellChannels>(root->print(), std::move(tunwarden));
            ClientRuntime::Hooks hooks;
            // Lent as a plain pointer: the keyring is a member and the runtime is reset in the
            // destructor's body, so the keyring outlives its user.
            hooks.credentials = &keyring;
            // Names the root object itself, so the callback below captures neither this client nor
            // the owning pointer. It must not run after the root is reset.
            AppRoot &started = *root;
            runtime = ClientRuntime::create(
                started, &channels->channels(), [&started] { AppEntry::prepareProcess(started); }, std::move(hooks));
            ASSERT_NE(runtime, nullptr);
        }

        // Needs a started runtime. Null when there is no window or it is not a MainWindow, which
        // is why the first wait of `signIn()` checks it.
        [[nodiscard]] MainWindow *window() const { return qobject_cast<MainWindow *>(runtime->window()); }
        [[nodiscard]] StateContainer &container() const { return *ClientRuntimeProbe::container(*runtime); }

        /// Signs in to the demo panel's account through the sign-in page.
        void signIn()
        {
            // The page is looked up again in each poll, since neither the window nor the page has
            // to exist yet, and a page that exists may still be hidden.
            QWidget *page = nullptr;
            ASSERT_TRUE(TestWait::until([&] {
                page = window() ? window()->findChild<QWidget *>(u"signInPage"_s) : nullptr;
                return page && page->isVisible();
            })) << "no sign-in page";
            // The lookups match type and object name together, so a renamed field or one of
            // another class comes back null and stops at the assertion below.
            auto *email = page->findChild<material::TextField *>(u"emailTextField"_s);
            auto *password = page->findChild<material::TextField *>(u"passwordTextField"_s);
            auto *submit = page->findChild<QAbstractButton *>(u"submitButton"_s);
            ASSERT_TRUE(email && password && submit);
            email->setText(u"demo@melvora.example"_s);
            password->setText(u"melvora-demo"_s);
            submit->click();
            // The home shell's existence is what tells that the sign-in went through; the steps
            // after this one dereference it without a check.
            ASSERT_TRUE(TestWait::until([&] { return window()->homeShell() != nullptr; })) << "not signed in";
        }

        void waitUntilConnected()
        {
            // Both must hold in the same poll: start-up finished and the core's status connected.
            ASSERT_TRUE(TestWait::until([&] {
                return ClientRuntimeProbe::startupDone(*runtime)
                    && container().read(coreStatusProvider) == CoreStatus::connected;
            })) << "the core did not connect";
        }

        /// Builds every page of the shell: the proxies page with the demo
        /// profile's groups, the dashboard, and the pages the tools open.
        void buildEveryPage()
        {
            // The groups have to be there first, since the proxies page is then expected to show a
            // page for one of them.
            ASSERT_TRUE(TestWait::until([&] { return !container().read(groupsProvider)->isEmpty(); }))
                << "the demo profile brought no groups";
            auto *proxies = qobject_cast<ProxiesView *>(showPage(PageLabel::proxies));
            ASSERT_NE(proxies, nullptr);
            // A tab view alone is not enough: its current page must be built too, or the teardown
            // would run without a group page.
            ASSERT_TRUE(TestWait::until([&] { return proxies->tabView() && proxies->tabView()->currentPage(); }))
                << "no group page on the proxies page";
            pages << proxies << proxies->tabView();
            QWidget *dashboard = showPage(PageLabel::dashboard);
            ASSERT_NE(dashboard, nullptr);
            pages << dashboard;

            HomeShell &home = *window()->homeShell();
            // Pushes onto the dashboard's own navigator when it has one, otherwise onto the root
            // navigator of the shell.
            material::PageStack *navigator = home.pageView()->navigatorOf(PageLabel::dashboard);
            if (!navigator)
                navigator = home.rootNavigator();
            ASSERT_NE(navigator, nullptr);
            // Kept as a local for the whole loop, so the iterators below point into a list that
            // stays alive while the pages are built.
            const NavigationItemsState items = container().read(navigationItemsStateProvider);
            for (const PageLabel label : { PageLabel::connections, PageLabel::requests, PageLabel::logs }) {
                SCOPED_TRACE(enumName(label).toStdString());
                const auto item = std::find_if(items.value->cbegin(), items.value->cend(),
                    [label](const NavigationItem &candidate) { return candidate.label == label; });
                ASSERT_NE(item, items.value->cend());
                QWidget *page = item->builder(navigator);
                ASSERT_NE(page, nullptr);
                // Only an expectation, so the remaining pages are still built and checked when one
                // turns out to be a placeholder.
                EXPECT_EQ(qobject_cast<PagePlaceholder *>(page), nullptr) << "a placeholder, not the page";
                // Without a transition no animation is left to run when the teardown starts. The
                // result callback is empty because nothing here waits for the page to return a
                // value.
                navigator->push(
                    page, navigator, [](const QVariant &) {}, material::PageTransition::none);
                pages << page;
            }
        }

        [[nodiscard]] bool pagesGone() const
        {
            // True for an empty list as well, so it proves something only after `buildEveryPage()`
            // has filled it with six widgets: the proxies page, its tab view, the dashboard and
            // the three pushed pages.
            return std::all_of(
                pages.cbegin(), pages.cend(), [](const QPointer<QWidget> &page) { return page.isNull(); });
        }

        // Declared first and so destroyed last, after everything that keeps its files under it.
        QTemporaryDir data;
        QString statePath;
        InMemoryCredentialStore keyring;
        std::unique_ptr<AppRoot> root;
        std::unique_ptr<LinuxShellChannels> channels;
        std::unique_ptr<ClientRuntime> runtime;
        // QPointer turns null when its widget is destroyed; it neither owns the page nor keeps it
        // alive.
        QList<QPointer<QWidget>> pages;
        QStringList logged;

    private:
        /// Shows `label` on the home shell; its page, or null.
        QWidget *showPage(PageLabel label)
        {
            // Switches the page through the state, not through the window, then polls until the
            // shell has built it. The result of the wait is dropped because a timeout leaves
            // `page` null, which the caller asserts on.
            container().notifier(currentPageLabelProvider).toPage(label);
            QWidget *page = nullptr;
            (void)TestWait::until([&] {
                page = window()->homeShell()->pageView()->pageOf(label);
                return page != nullptr;
            });
            return page;
        }
    };

    // Runs the whole life of a client twice. The orderly case first lets the exit run and checks
    // what it leaves, then both cases destroy the runtime, the channels and the root in that
    // order. What must hold either way is that the window and its pages go before the objects they
    // reach, and that no core process is left.
    TEST_F(ClientRuntimeTeardownTest, closesThePagesBeforeWhatTheyReachAndStopsTheCore)
    {
        struct Case
        {
            const char *name;
            /// Through the system action, as SIGTERM asks; else the runtime is
            /// destroyed while connected.
            bool orderlyExit;
        };
        for (const Case &c : { Case { "orderly exit", true }, Case { "destroyed while connected", false } }) {
            SCOPED_TRACE(c.name);
            RunningClient client;
            ASSERT_NO_FATAL_FAILURE(client.start());
            ASSERT_NO_FATAL_FAILURE(client.signIn());
            ASSERT_NO_FATAL_FAILURE(client.waitUntilConnected());
            ASSERT_NO_FATAL_FAILURE(client.buildEveryPage());
            // Read while the core is connected and kept as a number, because the service that
            // knows it is destroyed before the last check.
            const qint64 core = client.root->coreService().processId();
            ASSERT_GT(core, 0);

            if (c.orderlyExit) {
                client.channels->requestTermination(u"test"_s);
                QTimer deadline;
                deadline.setSingleShot(true);
                // Ends the event loop with -1 if the exit never comes, so the test fails on the
                // expected 0 instead of hanging. The timer is also the context of the connection
                // and goes with this block.
                QObject::connect(&deadline, &QTimer::timeout, &deadline, [] { QCoreApplication::exit(-1); });
                deadline.start(TestWait::defaultTimeout);
                EXPECT_EQ(QCoreApplication::exec(), 0);
                EXPECT_TRUE(client.logged.contains(u"[APP] exit"_s)) << "the exit did not run to its end";
                EXPECT_FALSE(client.root->coreService().hasProcess());
                EXPECT_TRUE(TestWait::until([&] { return processGone(core); })) << "the core still runs";
                // Hidden, not destroyed: the window still exists after the orderly exit, so the
                // order of destruction below is checked in this case too.
                EXPECT_FALSE(client.runtime->window()->isVisible());
            }

            // Each object the pages reach must find the window and its pages
            // gone as it goes: checked there, before a page could read it.
            const QPointer<QWidget> mainWindow = client.runtime->window();
            const auto reached = ClientRuntimeProbe::reachedByPages(*client.runtime);
            // Context of the connections below. On an early return it is destroyed before
            // `client`, which was declared earlier, so no lambda runs with `gone` already
            // destroyed.
            QObject watcher;
            QStringList gone;
            for (const auto &[name, object] : reached) {
                ASSERT_NE(object, nullptr) << name.toStdString();
                // `destroyed` comes from the QObject destructor, when the derived part of the
                // object is gone already, so the lambda never touches the object. The name is
                // copied into the capture because the binding belongs to one pass of the loop.
                QObject::connect(object, &QObject::destroyed, &watcher, [&, name = name] {
                    EXPECT_TRUE(mainWindow.isNull() && client.pagesGone())
                        << name.toStdString() << " went while the window and its pages were open";
                    gone << name;
                });
            }
            client.runtime.reset();
            // The lambda checks only objects that do go. This count catches one that survives the
            // reset: all three must have reported, and `gone` lists those that did.
            EXPECT_EQ(gone.size(), reached.size()) << gone.join(u", "_s).toStdString();
            EXPECT_TRUE(mainWindow.isNull());

            client.channels.reset();
            // In the second case the core was still connected when the runtime was destroyed, so
            // this shows that taking the client down ends the process without an orderly exit.
            client.root.reset();
            EXPECT_TRUE(TestWait::until([&] { return processGone(core); })) << "the core outlived the client";
        }
    }
}
