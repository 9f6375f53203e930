// Start-up, measured two ways.
//
// warmStartup: the start-up sequence over a data folder that a previous run
// left behind (stored settings, a provisioned core and its stamp, a database
// holding a profile of 5,000 proxies), from opening the stores to a state
// container with the profiles loaded.
//
// firstFrame: the whole client in a fresh process per pass, composed as its
// main composes it (on the stand-in core, the demo panel and the stand-in for
// the macOS tools), timed from just before the process is started to the end
// of the window's first frame (the time column), and to the end of the first
// frame that shows the page a user meets: the sign-in page signed out, the
// home shell signed in ("page_frame_ms"). The data folder is one a previous
// start left behind; signed in, that start signed in to the demo account.
// The process goes off screen unless QT_QPA_PLATFORM says otherwise. Its CPU
// column is this process's own, not the started client's.

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

#include "AppEntry.h"
#include "AppRoot.h"
#include "ClientRuntime.h"
#include "LinuxShellChannels.h"
#include "MainWindow.h"
#include "SilentUiHost.h"
#include "actions/BuiltinNameservers.h"
#include "actions/GlobalState.h"
#include "actions/StartupSequence.h"
#include "actions/UiHost.h"
#include "common/Clock.h"
#include "common/Snowflake.h"
#include "controls/TextField.h"
#include "database/Database.h"
#include "platform/AppPath.h"
#include "profile/Migration.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "settings/Preferences.h"
#include "settings/credentials/ICredentialStore.h"
#include "views/home/HomeShell.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int startupBenchProxies = 5'000;

    QByteArray startupBenchProfile()
    {
        QByteArray yaml = "proxies:\n";
        for (int i = 0; i < startupBenchProxies; ++i)
            yaml += "  - {name: node-" + QByteArray::number(i)
                + ", type: socks5, server: 10.0.0.1, port: " + QByteArray::number(1000 + i) + "}\n";
        yaml
            += "proxy-groups:\n  - {name: Choose, type: select, proxies: [node-0, node-1]}\nrules:\n  - MATCH,Choose\n";
        return yaml;
    }

    /// One start of the client over `paths`; whether it reached a container.
    bool startOnce(AppPath &paths, GlobalState &global, int &profiles)
    {
        Preferences preferences(paths.sharedPreferencesPath());
        Database database(paths.databasePath());
        Snowflake ids(Clock::system());
        Migration migration(preferences, paths.homeDirPath(), ids, Clock::system());
        StateServices services;
        services.clock = &Clock::system();
        services.database = &database;
        services.preferences = &preferences;
        services.paths = &paths;
        StartupSequence sequence({
            .global = global,
            .preferences = preferences,
            .migration = migration,
            .clock = Clock::system(),
            .acquireLock = [] { return true; },
            .provisionCore = [&paths]() -> QCoro::Task<> {
                auto provisioning = paths.provisionExternalCore();
                co_await std::move(provisioning);
            },
            .preferencesDirectory = QFileInfo(paths.sharedPreferencesPath()).absolutePath(),
            .services = services,
            .builtinNameserverPolicy = builtinNameserverPolicy(),
            .packageInfo = { .appName = u"Melvora"_s, .version = u"1.0.0"_s, .buildNumber = u"1"_s },
            .loadSecrets = {},
        });
        const StartupSequence::Result result = QCoro::waitFor(sequence.run(14));
        if (result.outcome != StartupSequence::Outcome::started)
            return false;
        profiles = static_cast<int>(result.container->read(profilesProvider).get().size());
        return true;
    }

    void warmStartup(benchmark::State &state)
    {
        QTemporaryDir root;
        AppPath paths(AppPath::Locations { root.filePath(u"home"_s), root.filePath(u"downloads"_s),
            root.filePath(u"tmp"_s), QStringLiteral(MELVORA_CORE_DIR) });
        QDir().mkpath(paths.profilesPath());
        QDir().mkpath(root.filePath(u"tmp"_s));

        // What the first run leaves: settings, the core and a profile.
        {
            Database database(paths.databasePath());
            Profile profile;
            profile.id = ProfileId(1);
            profile.label = u"5k"_s;
            QFile file(paths.getProfilePath(1));
            if (!file.open(QIODevice::WriteOnly)) {
                state.SkipWithError("cannot write the profile");
                return;
            }
            file.write(startupBenchProfile());
            file.close();
            if (!QCoro::waitFor(database.restore({ profile }, {}, {}, {}, {}))) {
                state.SkipWithError("cannot store the profile");
                return;
            }
        }
        {
            SilentUiHost ui;
            GlobalState global(ui, {});
            int profiles = 0;
            if (!startOnce(paths, global, profiles)) {
                state.SkipWithError("the first start failed");
                return;
            }
        }

        int profiles = 0;
        for (auto _ : state) {
            SilentUiHost ui;
            GlobalState global(ui, {});
            if (!startOnce(paths, global, profiles) || profiles != 1)
                state.SkipWithError("a warm start failed");
        }
    }

    // ---- First frame: the child process ----

    const QString binDir = QStringLiteral(MELVORA_BINARY_DIR "/bin");
    constexpr char childSwitch[] = "--first-frame-child";

    qint64 monotonicNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    /// The keyring of the child processes: a file in the pass's own data
    /// folder, so a later start finds the sign-in of an earlier one. Only the
    /// demo account's token of a temporary folder goes in it.
    class FileKeyring final : public ICredentialStore
    {
    public:
        explicit FileKeyring(QString path)
            : m_path(std::move(path))
        {
            QFile file(m_path);
            if (file.open(QIODevice::ReadOnly))
                m_secrets = QJsonDocument::fromJson(file.readAll()).object();
        }

        QCoro::Task<tl::expected<std::optional<QString>, QString>> readSecret(QString key) override
        {
            const QJsonValue value = m_secrets.value(key);
            co_return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
        }

        QCoro::Task<tl::expected<void, QString>> writeSecret(QString key, QString secret) override
        {
            m_secrets.insert(key, secret);
            co_return save();
        }

        QCoro::Task<tl::expected<void, QString>> removeSecret(QString key) override
        {
            m_secrets.remove(key);
            co_return save();
        }

        [[nodiscard]] bool isEmpty() const { return m_secrets.isEmpty(); }

    private:
        tl::expected<void, QString> save()
        {
            QSaveFile file(m_path);
            if (!file.open(QIODevice::WriteOnly))
                return tl::unexpected(file.errorString());
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(QJsonDocument(m_secrets).toJson(QJsonDocument::Compact));
            if (!file.commit())
                return tl::unexpected(file.errorString());
            return {};
        }

        QString m_path;
        QJsonObject m_secrets;
    };

    /// Notes the end of the window's first frame and of the first frame of
    /// the page a user meets. A frame ends when the outermost event that
    /// painted returns: the paints and the flush to the screen happen inside
    /// it.
    class FrameClock final : public QApplication
    {
    public:
        using QApplication::QApplication;

        bool notify(QObject *receiver, QEvent *event) override
        {
            ++m_depth;
            if (event->type() == QEvent::Paint && receiver->isWidgetType() && window) {
                auto *widget = static_cast<QWidget *>(receiver);
                if (widget->window() == window) {
                    m_windowPainted = true;
                    if (page.isEmpty())
                        page = pageOf(widget);
                }
            }
            const bool handled = QApplication::notify(receiver, event);
            if (--m_depth == 0) {
                if (m_windowPainted && windowFrameNs == 0)
                    windowFrameNs = monotonicNs();
                if (!page.isEmpty() && pageFrameNs == 0)
                    pageFrameNs = monotonicNs();
            }
            return handled;
        }

        QPointer<QWidget> window;
        /// "sign-in" or "home", once a frame painted it.
        QString page;
        qint64 windowFrameNs = 0;
        qint64 pageFrameNs = 0;

    private:
        static QString pageOf(QWidget *widget)
        {
            for (QWidget *at = widget; at; at = at->parentWidget()) {
                if (qobject_cast<HomeShell *>(at))
                    return u"home"_s;
                if (at->objectName() == u"signInPage"_s)
                    return u"sign-in"_s;
            }
            return {};
        }

        int m_depth = 0;
        bool m_windowPainted = false;
    };

    /// One start of the client in this process over `data`. "measure" prints
    /// the two frame times and ends; "sign-in" signs in to the demo account
    /// through the sign-in page and ends once the home shell shows.
    int firstFrameChild(int argc, char **argv, const QString &data, const QString &mode)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        FrameClock app(argc, argv);
        QApplication::setApplicationName(u"Melvora"_s);
        QApplication::setOrganizationDomain(u"melvora.app"_s);
        QDir().mkpath(data + u"/tmp"_s);
        QDir().mkpath(data + u"/downloads"_s);
        auto root = std::make_unique<AppRoot>(AppRoot::Options {
            .locations = { data + u"/home"_s, data + u"/downloads"_s, data + u"/tmp"_s, binDir },
            .coreSocketPath = data + u"/core.sock"_s,
            .ipcLibraryPath = QStringLiteral(MELVORA_IPC_LIBRARY),
        });
        FileKeyring keyring(data + u"/keyring.json"_s);
        LinuxTunwardenChannel::Options tunwarden;
        tunwarden.socketPath = data + u"/tunwarden.sock"_s;
        auto channels = std::make_unique<LinuxShellChannels>(root->print(), std::move(tunwarden));
        ClientRuntime::Hooks hooks;
        hooks.credentials = &keyring;
        AppRoot &started = *root;
        auto runtime = ClientRuntime::create(
            started, &channels->channels(), [&started] { AppEntry::prepareProcess(started); }, std::move(hooks));
        if (!runtime) {
            std::fprintf(stderr, "first frame: another client holds the lock\n");
            return 1;
        }
        auto *window = qobject_cast<MainWindow *>(runtime->window());
        if (!window) {
            std::fprintf(stderr, "first frame: no main window\n");
            return 1;
        }
        app.window = window;

        int result = 1;
        bool signingIn = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            if (mode == u"measure"_s) {
                if (app.pageFrameNs != 0) {
                    std::printf("\nfirst-frame %lld %lld %s\n", static_cast<long long>(app.windowFrameNs),
                        static_cast<long long>(app.pageFrameNs), qPrintable(app.page));
                    std::fflush(stdout);
                    result = 0;
                    QCoreApplication::quit();
                }
                return;
            }
            auto *main = qobject_cast<MainWindow *>(runtime->window());
            if (!main)
                return;
            HomeShell *home = main->homeShell();
            if (home && home->isVisible() && !keyring.isEmpty()) {
                result = 0;
                QCoreApplication::quit();
                return;
            }
            QWidget *signInPage = main->findChild<QWidget *>(u"signInPage"_s);
            if (!signingIn && signInPage && signInPage->isVisible()) {
                auto *email = signInPage->findChild<material::TextField *>(u"emailTextField"_s);
                auto *password = signInPage->findChild<material::TextField *>(u"passwordTextField"_s);
                auto *submit = signInPage->findChild<QAbstractButton *>(u"submitButton"_s);
                if (email && password && submit) {
                    email->setText(u"demo@melvora.example"_s);
                    password->setText(u"melvora-demo"_s);
                    submit->click();
                    signingIn = true;
                }
            }
        });
        poll.start();
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &app, [] {
            std::fprintf(stderr, "first frame: the client did not get there within 60 s\n");
            QCoreApplication::quit();
        });
        deadline.start(60'000);
        QApplication::exec();
        poll.stop();
        runtime.reset();
        channels.reset();
        root.reset();
        return result;
    }

    // ---- First frame: the benchmark ----

    /// What every pass shares: the demo panel and the stand-in for the macOS
    /// tools, their settings passed on to the child processes.
    class FirstFrameRig
    {
    public:
        FirstFrameRig()
        {
            if (!m_shared.isValid())
                return;
            const QString tools = m_shared.filePath(u"tools"_s);
            if (QProcess::execute(binDir + u"/macos-tools-standin"_s, { u"--link"_s, tools }) != 0)
                return;
            qputenv("MELVORA_MACOS_TOOLS_DIR", QFile::encodeName(tools));
            const QString statePath = m_shared.filePath(u"mac-state.json"_s);
            QFile state(statePath);
            if (!state.open(QIODevice::WriteOnly))
                return;
            state.write(R"({"defaultInterface": "en0", "services": [{"name": "Wi-Fi", "enabled": true,
  "device": "en0", "hardwarePort": "Wi-Fi", "bypass": [], "dns": [],
  "proxies": {"webproxy": {"enabled": false, "server": "", "port": 0, "authenticated": false},
    "securewebproxy": {"enabled": false, "server": "", "port": 0, "authenticated": false},
    "socksfirewallproxy": {"enabled": false, "server": "", "port": 0, "authenticated": false}}}]})");
            state.close();
            qputenv("MELVORA_MACOS_STANDIN_STATE", QFile::encodeName(statePath));

            const QString envFile = m_shared.filePath(u"panel.env"_s);
            m_panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_panel.start(binDir + u"/melvora-demo-panel"_s,
                { u"--env-file"_s, envFile, u"--parent-pid"_s, QString::number(::getpid()) });
            if (!m_panel.waitForStarted())
                return;
            QDeadlineTimer ready(std::chrono::seconds(30));
            while (!QFile::exists(envFile) && !ready.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            QFile env(envFile);
            if (!env.open(QIODevice::ReadOnly))
                return;
            for (const QByteArray &line : env.readAll().split('\n')) {
                const qsizetype equals = line.indexOf('=');
                if (equals > 0)
                    qputenv(line.left(equals).constData(), line.mid(equals + 1));
            }
            m_ready = true;
        }

        ~FirstFrameRig()
        {
            m_panel.kill();
            m_panel.waitForFinished();
        }

        FirstFrameRig(const FirstFrameRig &) = delete;
        FirstFrameRig &operator=(const FirstFrameRig &) = delete;

        [[nodiscard]] bool isReady() const { return m_ready; }

    private:
        QTemporaryDir m_shared;
        QProcess m_panel;
        bool m_ready = false;
    };

    struct ChildFrames
    {
        double windowMs = 0;
        double pageMs = 0;
        QString page;
    };

    /// Runs one child over `data`; the frame times of a "measure" run.
    std::optional<ChildFrames> runChild(const QString &data, const QString &mode)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setReadChannel(QProcess::StandardOutput);
        const qint64 started = monotonicNs();
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(childSwitch), data, mode });
        if (!child.waitForStarted() || !child.waitForFinished(120'000) || child.exitStatus() != QProcess::NormalExit
            || child.exitCode() != 0) {
            child.kill();
            child.waitForFinished();
            std::fprintf(stderr, "%s\nfirst frame: the %s start ended with %d (%s)\n",
                child.readAllStandardError().constData(), qPrintable(mode), child.exitCode(),
                qPrintable(child.errorString()));
            return std::nullopt;
        }
        if (mode != u"measure"_s)
            return ChildFrames {};
        // The client logs to the same output: the line with the marker.
        QList<QByteArray> fields;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (line.startsWith("first-frame "))
                fields = line.trimmed().split(' ').mid(1);
        }
        if (fields.size() != 3) {
            std::fprintf(stderr, "first frame: the start printed no frame times\n");
            return std::nullopt;
        }
        return ChildFrames { static_cast<double>(fields.at(0).toLongLong() - started) / 1e6,
            static_cast<double>(fields.at(1).toLongLong() - started) / 1e6, QString::fromLatin1(fields.at(2)) };
    }

    void firstFrame(benchmark::State &state)
    {
        static FirstFrameRig rig;
        if (!rig.isReady()) {
            state.SkipWithError("the demo panel or the macOS tools stand-in did not start");
            return;
        }
        const bool signedIn = state.range(0) == 1;
        QTemporaryDir data;
        // The start before: it writes the settings, provisions the core and,
        // signed in, keeps the demo account's sign-in.
        if (!runChild(data.path(), signedIn ? u"sign-in"_s : u"measure"_s)) {
            state.SkipWithError("the first start failed");
            return;
        }
        const QString expected = signedIn ? u"home"_s : u"sign-in"_s;
        double pageMs = 0;
        for (auto _ : state) {
            const auto frames = runChild(data.path(), u"measure"_s);
            if (!frames || frames->page != expected) {
                state.SkipWithError("a start did not reach its page");
                return;
            }
            state.SetIterationTime(frames->windowMs / 1e3);
            pageMs += frames->pageMs;
        }
        state.counters["page_frame_ms"] = pageMs / static_cast<double>(state.iterations());
    }
}

BENCHMARK(warmStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(firstFrame)
    ->ArgName("signedIn")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], childSwitch) == 0) {
        const QString data = QString::fromLocal8Bit(argv[2]);
        const QString mode = QString::fromLocal8Bit(argv[3]);
        int childArgc = 1;
        return firstFrameChild(childArgc, argv, data, mode);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
