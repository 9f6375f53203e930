/*
 * Runs a whole client inside the test process, works it through its widgets as a user would, and
 * reads back what it shows and stores. JourneyWorld prepares what the clients of the program share
 * and passes it on through environment variables, so it must be set up before a client starts. A
 * JourneyMachine holds the folders and the keyring, and outlives the clients started on it.
 * JourneyClient::start() builds the root, the channels and then the runtime, and quit() takes them
 * down in reverse. The steps between assert as they go, and a fatal failure ends just the function
 * it happens in, so callers wrap them in ASSERT_NO_FATAL_FAILURE.
 */
#include "JourneyClient.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "AppEntry.h"
#include "AppRoot.h"
#include "ClientRuntime.h"
#include "DemoPanel.h"
#include "LinuxShellChannels.h"
#include "Loopback.h"
#include "MainWindow.h"
#include "StandInTools.h"
#include "TestFiles.h"
#include "TestPaths.h"
#include "WidgetTestSupport.h"
#include "actions/CommonActions.h"
#include "actions/GlobalState.h"
#include "actions/KeepAlive.h"
#include "common/CommonPrint.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "manager/Tray.h"
#include "manager/appstate/ProxyManager.h"
#include "manager/ui/QtTrayService.h"
#include "manager/ui/ShellManagers.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraDetection.h"
#include "melvora/MelvoraSession.h"
#include "melvora/MelvoraTokenStore.h"
#include "models/AppSettingProps.h"
#include "profile/ProfileFiles.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "theme/LineBreaks.h"
#include "views/dashboard/ConnectButton.h"
#include "views/gate/MelvoraGate.h"
#include "views/proxies/ProxiesSnapshot.h"
#include "views/proxies/ProxiesTabView.h"
#include "views/proxies/ProxiesView.h"
#include "views/proxies/ProxyCardActions.h"
#include "views/proxies/ProxyCardPainter.h"
#include "views/proxies/ProxyGridView.h"
#include "views/shell/AppSidebarContainer.h"
#include "views/shell/SidebarItems.h"
#include "widgets/PullToRefresh.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

// The runtime keeps ownership. The result can be null early in the start-up, which start() relies
// on when it polls for the container.
StateContainer *ClientRuntimeProbe::container(const ClientRuntime &runtime)
{
    return runtime.m_container.get();
}

bool ClientRuntimeProbe::startupDone(const ClientRuntime &runtime)
{
    return runtime.m_global && runtime.m_global->startupDone;
}

bool ClientRuntimeProbe::proxySwitchBusy(const ClientRuntime &runtime)
{
    return runtime.m_proxyManager && runtime.m_proxyManager->isBusy();
}

// Null without a shell, and also when the tray is served by something other than QtTrayService,
// which has no menu to look into. trayEntry() then finds nothing.
QMenu *ClientRuntimeProbe::trayMenu(const ClientRuntime &runtime)
{
    if (!runtime.m_shell)
        return nullptr;
    auto *service = dynamic_cast<QtTrayService *>(&runtime.m_shell->tray().service());
    return service ? service->menu() : nullptr;
}

bool ClientRuntimeProbe::keepAliveRunning(const ClientRuntime &runtime)
{
    return runtime.m_keepAlive && runtime.m_keepAlive->running();
}

// The names label failures. A member that is not there is listed as null rather than left out, so
// the caller can tell a missing object from one it never asked for.
QList<std::pair<QString, QObject *>> ClientRuntimeProbe::reachedByPages(const ClientRuntime &runtime)
{
    return { { u"state container"_s, runtime.m_container.get() }, { u"system action"_s, runtime.m_systemAction.get() },
        { u"service session"_s, runtime.m_melvora ? &runtime.m_melvora->auth() : nullptr } };
}

const ShellPageContext *ClientRuntimeProbe::pageContext(const ClientRuntime &runtime)
{
    return runtime.m_pageContext.get();
}

namespace
{
    // Members are destroyed in reverse order, so the panel goes before the folder that holds its
    // certificate file and the tools.
    struct World
    {
        QTemporaryDir shared;
        std::unique_ptr<DemoPanel> panel;
    };

    // One instance for the program, empty until SetUp() fills it. TearDown() empties it again, so
    // the panel ends there and not during the destruction of statics.
    std::unique_ptr<World> &world()
    {
        static std::unique_ptr<World> instance;
        return instance;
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
}

// Each fatal assertion leaves the rest undone, so a failed step here means the variables after it
// are not set. The panel has to exist before its proxy address and its certificate can be passed
// on.
void JourneyWorld::SetUp()
{
    world() = std::make_unique<World>();
    World &w = *world();
    ASSERT_TRUE(w.shared.isValid());
    // The client's command runner keeps the tools folder it first finds: one
    // for the whole program.
    const QString tools = w.shared.filePath(u"tools"_s);
    // execute() blocks until the program ends. A program that cannot start or that crashes gives a
    // negative result, so comparing with 0 covers those cases as well as a failing exit code.
    ASSERT_EQ(QProcess::execute(binDir() + u"/macos-tools-standin"_s, { u"--link"_s, tools }), 0);
    qputenv("MELVORA_MACOS_TOOLS_DIR", QFile::encodeName(tools));

    w.panel = std::make_unique<DemoPanel>();
    ASSERT_TRUE(w.panel->isValid()) << w.panel->error().toStdString();
    const QString caPath = w.shared.filePath(u"demo-panel-ca.pem"_s);
    ASSERT_TRUE(TestFiles::writeFile(caPath, w.panel->ca().toPem()));
    // The development overrides the run command sets from the panel's file.
    qputenv("MELVORA_DEV_PANEL_BASE", DemoPanel::base);
    qputenv("MELVORA_DEV_PANEL_PROXY", w.panel->proxyAddress().toUtf8());
    qputenv("MELVORA_DEV_PANEL_CA", QFile::encodeName(caPath));
}

void JourneyWorld::TearDown()
{
    world().reset();
}

DemoPanel &JourneyWorld::panel()
{
    return *world()->panel;
}

QString JourneyWorld::binDir()
{
    return QStringLiteral(MELVORA_BINARY_DIR "/bin");
}

JourneySteps::JourneySteps(std::string journey)
    : m_journey(std::move(journey))
{
}

JourneySteps::~JourneySteps() = default;

void JourneySteps::begin(const char *file, int line, const std::string &step)
{
    // The old trace must go before the new one is made. GoogleTest keeps traces on a stack and a
    // trace's destructor takes off the top one: assigning straight away would push "exit" above
    // "open every page" and then remove "exit", leaving the finished step in the failure messages.
    m_trace.reset();
    m_trace = std::make_unique<testing::ScopedTrace>(file, line, m_journey + ": " + step);
}

JourneyMachine::JourneyMachine()
{
    EXPECT_TRUE(m_data.isValid());
    QDir().mkpath(path(u"tmp"_s));
    QDir().mkpath(path(u"downloads"_s));
    TestFiles::writeFile(macStatePath(), macMachine());
}

JourneyMachine::~JourneyMachine()
{
    endHangingStandInTools(macStatePath(), JourneyWorld::binDir() + u"/macos-tools-standin"_s);
}

JourneySystemLanguage::JourneySystemLanguage(const QByteArray &lang)
{
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are cleared for the
    // given value to count. A variable that was not set is saved as nullopt, apart from one set to
    // an empty text, so that the destructor can unset the first and give back the second.
    for (const char *name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        m_saved.append({ name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt });
        qunsetenv(name);
    }
    qputenv("LANG", lang);
}

JourneySystemLanguage::~JourneySystemLanguage()
{
    for (const auto &[name, value] : std::as_const(m_saved)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

JourneyClient::JourneyClient(JourneyMachine &machine)
    : m_machine(machine)
    , m_ipcLibraryPath(QStringLiteral(MELVORA_IPC_LIBRARY))
{
}

// quit() can run twice: after an explicit call the pointers are null, so this second call finds
// nothing left to wait for or destroy.
JourneyClient::~JourneyClient()
{
    quit();
}

// Builds the client from the bottom up: root, channels, hooks, runtime. It returns once the
// runtime is created, not when the start-up has ended, so a journey waits for the page or title it
// needs.
void JourneyClient::start()
{
    // The variable belongs to the whole process, so each start points the tools at the state file
    // of its own machine.
    qputenv("MELVORA_MACOS_STANDIN_STATE", QFile::encodeName(m_machine.macStatePath()));
    m_root = makeRoot();
    // The connection captures this client and lives on the root's print object. quit() destroys
    // the root while the client still exists, so lines logged during the shutdown are still
    // gathered.
    QObject::connect(&m_root->print(), &CommonPrint::entryLogged, &m_root->print(),
        [this](LogLevel, const QString &line, const QDateTime &) { m_logged << line; });
    // Lines reach the signal once the logger is attached, which the client
    // does when its start-up has ended; the journeys read the start-up too.
    m_root->print().setAttached(true);
    // No privileged helper answers here, as on a machine without it.
    LinuxTunwardenChannel::Options tunwarden;
    tunwarden.socketPath = m_machine.path(u"tunwarden.sock"_s);
    m_channels = std::make_unique<LinuxShellChannels>(m_root->print(), std::move(tunwarden));
    ClientRuntime::Hooks hooks;
    // Plain pointers into the machine, so the machine must outlive the runtime. A test gets that
    // by declaring the machine before the client. It also lets a second client on the same machine
    // find what the first one stored.
    hooks.credentials = &m_machine.keyring;
    hooks.links = &m_machine.links;
    // The detection page measures, but never beyond this machine: every
    // outside host it knows is the loopback address, where nothing answers.
    auto detection = std::make_shared<DetectionSettings>();
    DetectionHosts &hosts = detection->hosts;
    for (QString *host : { &hosts.ipInfoA, &hosts.ipInfoB, &hosts.ipInfoC, &hosts.cdnSite, &hosts.aiChatSite,
             &hosts.aiChatApi, &hosts.aiAssistantSite, &hosts.videoPlatformApi, &hosts.searchDomestic, &hosts.shopping,
             &hosts.videoPlatformSite, &hosts.messengerStatic, &hosts.shortVideoDomestic, &hosts.portalDomestic,
             &hosts.searchEngine, &hosts.videoImages, &hosts.packageCdn, &hosts.videoService, &hosts.streamingSpeedTest,
             &hosts.streaming, &hosts.streamingSecond, &hosts.music, &hosts.shortVideo })
        *host = QStringLiteral("127.0.0.1");
    // Caps the wait for a host that gives no answer at one second per step, so a journey through
    // the detection page is not held up by it.
    detection->stepTimeout = std::chrono::milliseconds(1000);
    detection->plainLatencyTimeout = std::chrono::milliseconds(1000);
    detection->streamReceiveTimeout = std::chrono::milliseconds(1000);
    hooks.detection = std::move(detection);
    // No journey asks the public services for the machine's address.
    hooks.ipInfoSources = ipInfoSources.isEmpty()
        ? QList<IpInfoSource> { { QUrl(u"http://127.0.0.1:9/ip"_s), IpInfo::fromIpCountryCodeJson } }
        : ipInfoSources;
    hooks.updateCheckDelay = updateCheckDelay;
    // The callback refers to the root object itself and not to the member. The root stays at its
    // address until quit() resets it, which happens after the runtime is gone.
    AppRoot &started = *m_root;
    m_runtime = ClientRuntime::create(
        started, &m_channels->channels(), [&started] { AppEntry::prepareProcess(started); }, std::move(hooks));
    ASSERT_NE(m_runtime, nullptr) << "another client holds the data folder";
    // Journeys run side by side: on the default mixed port the core of one
    // would fail to listen while another's carried (and logged) its traffic.
    // Once the start-up has built the settings, this machine takes a port of
    // its own; one the user chose, or given on an earlier start, stays.
    auto *portSeeder = new QTimer(&m_root->print());
    // Fires every 5 ms until the container exists, then does its work once. Stopping it prevents a
    // second run, and deleteLater() leaves the timer alive until its own slot has returned.
    QObject::connect(portSeeder, &QTimer::timeout, portSeeder, [this, portSeeder] {
        StateContainer *state = m_runtime ? ClientRuntimeProbe::container(*m_runtime) : nullptr;
        if (!state)
            return;
        portSeeder->deleteLater();
        portSeeder->stop();
        // Just a port equal to the default is replaced. A client started again on the same machine
        // reads the port stored by the first start, finds it different and leaves it alone.
        if (state->read(patchClashConfigProvider).mixedPort != PatchClashConfig().mixedPort)
            return;
        const quint16 port = Loopback::freePort();
        state->notifier(patchClashConfigProvider).update([port](PatchClashConfig config) {
            config.mixedPort = port;
            return config;
        });
    });
    portSeeder->start(5);
}

std::unique_ptr<AppRoot> JourneyClient::makeRoot() const
{
    // Each call gives the same folders and the same core socket. That is what makes a second root
    // on this machine compete with the first one for the data folder.
    return std::make_unique<AppRoot>(AppRoot::Options {
        .locations
        = { m_machine.homeDir(), m_machine.path(u"downloads"_s), m_machine.path(u"tmp"_s), JourneyWorld::binDir() },
        .coreSocketPath = m_machine.path(u"core.sock"_s),
        .ipcLibraryPath = m_ipcLibraryPath,
    });
}

// Tries to create a client on the folders of the running one. create() answers null when the data
// folder is held, so true means that the second copy came up. The runtime is declared after its
// root and so is destroyed first.
bool JourneyClient::launchSecondCopy() const
{
    std::unique_ptr<AppRoot> second = makeRoot();
    const std::unique_ptr<ClientRuntime> stayed = ClientRuntime::create(*second, nullptr, {});
    return stayed != nullptr;
}

// The runtime goes first because it was given the channels and the root and may use them until it
// ends; the root, which the channels were built on, goes last.
void JourneyClient::quit()
{
    // What the client said helps to read a failed journey.
    if (m_runtime && testing::Test::HasFailure()) {
        // Keeps to the last 80 lines: of 200 lines it starts at 120, and with 30 lines the
        // difference of -50 is raised to 0.
        const qsizetype from = std::max<qsizetype>(0, m_logged.size() - 80);
        std::fprintf(stderr, "--- the client's last log lines ---\n");
        for (qsizetype i = from; i < m_logged.size(); ++i)
            std::fprintf(stderr, "%s\n", qPrintable(m_logged.at(i)));
    }
    // A switch of the system proxy runs its tools one after another and is
    // not stopped by the runtime going: in the client the process ends with
    // it, here the next journey would meet the tools' late answers.
    if (m_runtime && !TestWait::until([&] { return !ClientRuntimeProbe::proxySwitchBusy(*m_runtime); }))
        ADD_FAILURE() << "the system proxy switch did not settle";
    // Whoever reads objects of the runtime after this line needs a QPointer or a copy taken
    // before. window() gives null from here on.
    m_runtime.reset();
    m_channels.reset();
    m_root.reset();
    // The core's profile check went with the root.
    ProfileExtension::setValidator(nullptr);
}

// Null before start(), after quit() and when the runtime's window is not a MainWindow, so it can
// be polled at any time.
MainWindow *JourneyClient::window() const
{
    return m_runtime ? qobject_cast<MainWindow *>(m_runtime->window()) : nullptr;
}

// Follows the pointers without a check. It may be called once the container exists and until
// quit(); the steps that change settings share this condition.
StateContainer &JourneyClient::container() const
{
    return *ClientRuntimeProbe::container(*m_runtime);
}

void JourneyClient::setLanguage(std::optional<QString> locale) const
{
    // The update receives the current settings and gives them back with one field changed, so the
    // other settings keep their values.
    container().notifier(appSettingProvider).update([locale = std::move(locale)](AppSettingProps props) {
        props.locale = locale;
        return props;
    });
}

void JourneyClient::setWifiName(std::optional<QString> name) const
{
    container().notifier(currentSSIDProvider).setValue(std::move(name));
}

// Tests the port with a real connection to the loopback address, on the port the settings hold at
// this moment.
bool JourneyClient::mixedPortAccepts() const
{
    QTcpSocket socket;
    socket.connectToHost(
        QHostAddress::LocalHost, static_cast<quint16>(container().read(patchClashConfigProvider).mixedPort));
    // A refused connection falls back to UnconnectedState, so waiting for either end avoids
    // sitting out the time limit. The wait's own result is dropped because the state read below
    // tells success from refusal, and a wait that ran out also gives false.
    static_cast<void>(TestWait::until([&] {
        return socket.state() == QAbstractSocket::ConnectedState || socket.state() == QAbstractSocket::UnconnectedState;
    }));
    return socket.state() == QAbstractSocket::ConnectedState;
}

bool JourneyClient::loggedLineContaining(const QString &text) const
{
    return std::any_of(m_logged.cbegin(), m_logged.cend(), [&](const QString &line) { return line.contains(text); });
}

// The main window comes first, and is listed even while hidden. The others are listed when
// visible, and the check against the list keeps a visible main window from appearing twice.
QList<QWidget *> JourneyClient::topLevels() const
{
    QList<QWidget *> tops;
    if (QWidget *main = m_runtime ? m_runtime->window() : nullptr)
        tops << main;
    // Dialogs the client opens as windows of their own.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!tops.contains(top) && top->isVisible())
            tops << top;
    }
    return tops;
}

// An empty answer stands for no window, no gate or no page yet, so callers can compare the name
// while polling without checks of their own.
QString JourneyClient::gatePage() const
{
    MainWindow *main = window();
    auto *gate = main ? main->findChild<MelvoraGate *>() : nullptr;
    QWidget *page = gate ? gate->currentPage() : nullptr;
    if (!page)
        return {};
    // The home shell sits inside the frame the window builds around it.
    if (page->findChild<QWidget *>(u"homeShell"_s))
        return u"homeShell"_s;
    return page->objectName();
}

// Gives an empty text while no button is shown. A wait for a certain title then goes on instead of
// failing on a null button.
QString JourneyClient::connectTitle() const
{
    auto *button = findShown<ConnectButton>(u"connectButton"_s);
    return button ? button->title() : QString();
}

QStringList JourneyClient::sideBarItems() const
{
    QStringList items;
    auto *sidebar = findShown<AppSidebarContainer>(u"appSidebarContainer"_s);
    if (!sidebar)
        return items;
    for (const SidebarNavRow *row : sidebar->rows())
        items << row->text();
    return items;
}

// Measures the side bar as drawn and returns one line of text for each fault, so an empty list
// means nothing was found. It returns early when a part needed for the measuring is missing or the
// layout does not settle, since the positions would then mean nothing.
QStringList JourneyClient::sideBarFaults() const
{
    const auto *container = findShown<AppSidebarContainer>(u"appSidebarContainer"_s);
    if (!container)
        return { u"no side bar shown"_s };
    QWidget *bar = container->sideBar();
    auto *scroll = bar->findChild<QScrollArea *>(u"sideBarScroll"_s);
    const QWidget *divider = bar->findChild<QWidget *>(u"sideBarFooterDivider"_s);
    if (!scroll || !divider)
        return { u"the side bar has no list or divider"_s };
    // The side bar fits its list a turn or two after a resize or a new language.
    if (!WidgetTestSupport::untilLaidOut(bar))
        return { u"the side bar does not settle"_s };

    QStringList faults;
    // Gives a part's rectangle in the side bar's coordinates. The parts have different parents, so
    // their own geometries could not be compared.
    const auto where = [bar](const QWidget *part) { return QRect(part->mapTo(bar, QPoint()), part->size()); };
    // The viewport is the window onto the list, not its full length, and its place stays the same
    // while the items scroll below it.
    const QRect list = where(scroll->viewport());
    const QRect line = where(divider);
    const QWidget *icon = bar->findChild<QWidget *>(u"appIconTile"_s);
    if (!icon || !icon->isVisibleTo(bar))
        faults << u"the mark is not shown"_s;
    for (const QString &name : { u"brandLabel"_s, u"brandCnLabel"_s }) {
        const auto *label = bar->findChild<QLabel *>(name);
        if (!label || !label->isVisibleTo(bar)) {
            faults << name + u": not shown"_s;
            continue;
        }
        // A label is cut when it is smaller than its text asks for, when something covers or clips
        // part of it, or when it reaches into the list. QRect::bottom() is the last row inside: a
        // label at y 10 with height 20 ends at 29, which passes with a list that starts at 30 and
        // is a fault with one that starts at 29.
        if (label->width() < label->sizeHint().width() || label->height() < label->sizeHint().height()
            || label->visibleRegion() != QRegion(label->rect()) || where(label).bottom() >= list.top())
            faults << name
                    + u": cut (%1x%2 at %3,%4)"_s.arg(label->width())
                          .arg(label->height())
                          .arg(where(label).x())
                          .arg(where(label).y());
    }
    for (SidebarItem *item : bar->findChildren<SidebarItem *>()) {
        const QString name = u"\"%1\" (%2)"_s.arg(item->text(), item->objectName());
        if (!item->isVisibleTo(bar)) {
            faults << name + u": not shown"_s;
            continue;
        }
        // Items within the scroll area may lie out of sight, so each is scrolled into view before
        // it is measured. The others stand outside the list and are measured where they are.
        const bool inList = scroll->isAncestorOf(item);
        if (inList)
            scroll->ensureWidgetVisible(item, 0, 0);
        const QRect shown = where(item);
        if (inList && !list.contains(shown))
            faults << name
                    + u": not whole inside the list scrolled to it (%1,%2 %3x%4)"_s.arg(shown.x())
                          .arg(shown.y())
                          .arg(shown.width())
                          .arg(shown.height());
        if (!bar->rect().contains(shown))
            faults << name + u": outside the side bar"_s;
        // An item of the list is drawn only within the viewport, so the part beyond it cannot
        // touch the divider. With a viewport ending at row 299 and the divider at 300, an item
        // over rows 280 to 320 counts up to 299 and is no fault here, though the check on being
        // whole reports it.
        if ((inList ? shown & list : shown).intersects(line))
            faults << name + u": on the divider"_s;
        if (material::LineBreaks::leavesOneAlone(item->labelLines()))
            faults << name + u": one character alone on its last line"_s;
    }
    // The loop left the list at the last item it measured. Going back to the top gives the next
    // step or picture the same starting point.
    scroll->verticalScrollBar()->setValue(0);
    return faults;
}

// Compares the fullText property, not the text() of the label, and passes over labels that are
// hidden.
bool JourneyClient::statusShown(const QString &text) const
{
    for (QLabel *label : findAll<QLabel>(u"statusText"_s)) {
        if (label->isVisible() && label->property("fullText").toString() == text)
            return true;
    }
    return false;
}

// Asks the label's window which widget lies at the label's centre. Another widget there, such as a
// dialog's cover in the same window, gives false; a child of the label still counts as the label.
// The first visible label with this text decides, and a separate window lying above is not
// noticed.
bool JourneyClient::statusOnTop(const QString &text) const
{
    for (QLabel *label : findAll<QLabel>(u"statusText"_s)) {
        if (!label->isVisible() || label->property("fullText").toString() != text)
            continue;
        QWidget *top = label->window();
        const QWidget *there = top->childAt(label->mapTo(top, label->rect().center()));
        return there == label || (there && label->isAncestorOf(there));
    }
    return false;
}

// Takes the first visible dialog that has a label of this name and passes over dialogs without
// one. No dialog and a label without text both give an empty string.
QString JourneyClient::dialogLabel(const QString &name) const
{
    for (QWidget *dialog : findAll<QWidget>(u"materialDialog"_s)) {
        if (!dialog->isVisible())
            continue;
        if (auto *label = dialog->findChild<QLabel *>(name))
            return label->text();
    }
    return {};
}

QString JourneyClient::webPageTitle(const QString &name) const
{
    // The engine's view carries the page's title as a property; the journeys
    // do not link the engine.
    const QWidget *view = findShown<QWidget>(name);
    return view ? view->property("title").toString() : QString();
}

QString JourneyClient::dialogTitle() const
{
    return dialogLabel(u"dialogTitleLabel"_s);
}

QString JourneyClient::dialogText() const
{
    return dialogLabel(u"dialogTextLabel"_s);
}

QStringList JourneyClient::dialogButtons() const
{
    QStringList texts;
    for (QWidget *dialog : findAll<QWidget>(u"materialDialog"_s)) {
        if (!dialog->isVisible())
            continue;
        // Buttons without text, such as those with just an icon, are left out. With several
        // dialogs open, the buttons of all visible ones end up in one list.
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && !button->text().isEmpty())
                texts << button->text();
        }
    }
    return texts;
}

bool JourneyClient::dialogShows(const QString &text) const
{
    for (QWidget *dialog : findAll<QWidget>(u"materialDialog"_s)) {
        if (!dialog->isVisible())
            continue;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text)
                return true;
    }
    return false;
}

// A group's grid may exist while another tab is in front, so it counts only when visible.
// openProxiesTab() depends on this to see that the tab has really changed.
ProxyGridView *JourneyClient::proxiesTab(const QString &group) const
{
    // The page carries its navigation name; there is one proxies page.
    auto *page = findShown<ProxiesView>(QString());
    ProxiesTabView *tabs = page ? page->tabView() : nullptr;
    if (!tabs)
        return nullptr;
    ProxyGridView *grid = tabs->page(group);
    return grid && grid->isVisible() ? grid : nullptr;
}

// Works out the card's state from a snapshot of the state container, not from what is painted. The
// grid must be shown and offer the proxy; otherwise the default state comes back, whose fields a
// caller sees as if the card had none set.
ProxyCardState JourneyClient::proxyCard(const QString &group, const QString &proxy) const
{
    ProxyGridView *grid = proxiesTab(group);
    if (!grid)
        return {};
    const ProxiesSnapshot snapshot = ProxiesSnapshot::read(container());
    for (const Proxy &candidate : grid->proxies()) {
        if (candidate.name == proxy)
            return proxyCardState(
                snapshot, grid->group(), snapshot.selectedName(group), snapshot.storedSelection(group), candidate);
    }
    return {};
}

// Searches level by level: a menu's entries are looked through before the submenus queued from
// them. If the same text stands in the tray menu and in a submenu, the entry of the tray menu is
// found.
QAction *JourneyClient::trayEntry(const QString &text) const
{
    QList<QMenu *> menus;
    if (QMenu *menu = m_runtime ? ClientRuntimeProbe::trayMenu(*m_runtime) : nullptr)
        menus << menu;
    while (!menus.isEmpty()) {
        QMenu *menu = menus.takeFirst();
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
            if (action->menu())
                menus << action->menu();
        }
    }
    return nullptr;
}

// The point is in the widget's own coordinates and defaults to its centre. The fatal checks come
// first, so a hidden widget fails the journey instead of receiving a click no user could make.
void JourneyClient::click(QWidget *widget, std::optional<QPoint> at)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString() << " is not shown";
    // The click lands on whatever is drawn at that point, as a pointer's would.
    QPoint point = at.value_or(widget->rect().center());
    QWidget *target = widget;
    // childAt() gives the innermost visible child at the point, or null when the widget itself is
    // hit. The point is moved into the child's coordinates: (50, 20) becomes (10, 10) in a child
    // placed at (40, 10). An event the child ignores goes on to its parent.
    if (QWidget *child = widget->childAt(point)) {
        point = child->mapFrom(widget, point);
        target = child;
    }
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, point);
}

void JourneyClient::click(const QString &name) const
{
    QWidget *widget = shown(name);
    ASSERT_NE(widget, nullptr);
    click(widget);
}

// Replaces the content: everything is selected, Backspace clears it, and the new text is typed key
// by key. The final comparison catches a field that drops or changes characters.
void JourneyClient::type(const QString &name, const QString &text) const
{
    auto *field = shown<material::TextField>(name);
    ASSERT_NE(field, nullptr);
    // A field of more than one line edits through its plain-text editor.
    QWidget *input = field->input();
    if (auto *edit = qobject_cast<QLineEdit *>(input))
        edit->selectAll();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(input))
        plain->selectAll();
    QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClicks(input, text);
    ASSERT_EQ(field->text(), text);
}

void JourneyClient::openUserCentre() const
{
    ASSERT_NO_FATAL_FAILURE(openPage(PageLabel::tools));
    QWidget *card = shown(u"melvoraAccountCard"_s);
    ASSERT_NE(card, nullptr);
    // Pressed below the avatar and the pills, which act on their own.
    ASSERT_NO_FATAL_FAILURE(click(card, QPoint(card->width() / 2, card->height() - 20)));
    ASSERT_NE(shown(u"melvoraUserCenterPage"_s), nullptr);
}

void JourneyClient::pullDown(const QString &name) const
{
    auto *list = shown<QAbstractScrollArea>(name);
    ASSERT_NE(list, nullptr);
    QWidget *viewport = list->viewport();
    // The same point serves every notch, a quarter of the way down the viewport and thus inside it
    // at any size.
    const QPointF at(viewport->width() / 2.0, viewport->height() / 4.0);
    // The notches that bring the list to its top, then those past it.
    const int notches = list->verticalScrollBar()->value() / std::max(1, list->verticalScrollBar()->singleStep())
        + static_cast<int>(std::ceil(PullToRefresh::threshold / PullToRefresh::wheelNotch)) + 1;
    for (int notch = 0; notch < notches; ++notch) {
        // A delta of 120 is one notch of a usual wheel, and the positive sign scrolls towards the
        // top. sendEvent() delivers at once, so the event can live on the stack.
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
}

// Waits for a visible dialog with this button, then clicks it as a pointer would. The search does
// not stop at a match, so with the same text in several dialogs the last one found is answered.
void JourneyClient::answerDialog(const QString &text) const
{
    QAbstractButton *answer = nullptr;
    const bool there = TestWait::until([&] {
        for (QWidget *dialog : findAll<QWidget>(u"materialDialog"_s)) {
            if (!dialog->isVisible())
                continue;
            for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
                if (button->isVisible() && button->text() == text)
                    answer = button;
            }
        }
        return answer != nullptr;
    });
    ASSERT_TRUE(there) << "no dialog offers " << text.toStdString();
    click(answer);
}

// Searches all buttons of the client and not just those in dialogs. Disabled ones are skipped
// because QAbstractButton::click() does nothing on them, and the step would pass without effect.
void JourneyClient::clickText(const QString &text) const
{
    QAbstractButton *found = nullptr;
    const bool there = TestWait::until([&] {
        for (QAbstractButton *button : findAll<QAbstractButton>(QString())) {
            if (button->isVisible() && button->isEnabled() && button->text() == text)
                found = button;
        }
        return found != nullptr;
    });
    ASSERT_TRUE(there) << "no button " << text.toStdString();
    // Menu entries slide in: press the entry itself, wherever it is drawn now.
    found->click();
}

void JourneyClient::openOverridePage() const
{
    container().notifier(appSettingProvider).update([](AppSettingProps props) {
        props.developerMode = true;
        return props;
    });
    ASSERT_NO_FATAL_FAILURE(openPage(PageLabel::tools));
    ASSERT_NO_FATAL_FAILURE(click(u"toolsManageSubscriptionButton"_s));
    const AppLocalizations texts = AppLocalizations::current();
    // The cards are built anew while the imported profile settles, and a menu
    // opened on a card that is gone opens nothing: the user opens it again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(click(u"profileMenuButton"_s));
        ASSERT_NO_FATAL_FAILURE(clickText(texts.more()));
        ASSERT_NO_FATAL_FAILURE(clickText(texts.override()));
        // Each attempt gives the page three seconds, so up to nine seconds are spent waiting for
        // it across the three. A step that cannot find its button ends the function at once,
        // without another attempt.
        if (TestWait::until([&] { return isShown(u"overwriteView"_s); }, std::chrono::seconds(3)))
            return;
    }
    FAIL() << "the override page did not open";
}

// Starts from the sign-in page and ends when the home shell has replaced it. The subscription may
// still be on its way then; signInAndAwaitImport() waits for that too.
void JourneyClient::signIn() const
{
    ASSERT_TRUE(TestWait::until([&] { return gatePage() == u"signInPage"_s; }))
        << "the sign-in page is not shown but " << gatePage().toStdString();
    ASSERT_NO_FATAL_FAILURE(type(u"emailTextField"_s, QString::fromLatin1(DemoPanel::email)));
    ASSERT_NO_FATAL_FAILURE(type(u"passwordTextField"_s, QString::fromLatin1(DemoPanel::password)));
    ASSERT_NO_FATAL_FAILURE(click(u"submitButton"_s));
    ASSERT_TRUE(TestWait::until([&] { return gatePage() == u"homeShell"_s; }))
        << "not signed in; the gate shows " << gatePage().toStdString();
}

void JourneyClient::signInAndAwaitImport() const
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    const AppLocalizations texts = AppLocalizations::current();
    ASSERT_TRUE(TestWait::until([&] { return connectTitle() == texts.mvTurnOnMelvora(); }))
        << "the connect button reads " << connectTitle().toStdString();
    // The title comes from the running client and the file from the disk, so one does not prove
    // the other. Exactly one profile is expected, which calls for a machine that had none before.
    ASSERT_TRUE(TestWait::until([&] { return profileFiles().size() == 1; }))
        << profileFiles().join(u", "_s).toStdString();
}

void JourneyClient::turnOnDeveloperMode() const
{
    container().notifier(appSettingProvider).update([](AppSettingProps props) {
        props.developerMode = true;
        return props;
    });
}

// Returns once the address is submitted. Whether the profile arrives is for the caller to wait
// for.
void JourneyClient::addProfileByUrl(const QString &url) const
{
    ASSERT_NO_FATAL_FAILURE(click(u"addProfileButton"_s));
    ASSERT_NO_FATAL_FAILURE(click(u"addProfileUrlItem"_s));
    ASSERT_NE(shown(u"addProfileUrlDialog"_s), nullptr);
    ASSERT_NO_FATAL_FAILURE(type(u"inputDialogField"_s, url));
    ASSERT_NO_FATAL_FAILURE(click(u"inputSubmitButton"_s));
}

// The object name is built from the label: if enumName() gives "proxies", the row sought is
// "proxiesNavRow". It does not wait for the page itself, so callers look for something on it next.
void JourneyClient::openPage(PageLabel label) const
{
    ASSERT_NO_FATAL_FAILURE(click(enumName(label) + u"NavRow"_s));
}

void JourneyClient::connectFromDashboard() const
{
    ASSERT_NO_FATAL_FAILURE(openPage(PageLabel::dashboard));
    ASSERT_NO_FATAL_FAILURE(click(u"connectCircle"_s));
    ASSERT_TRUE(TestWait::until([&] { return connectTitle() == AppLocalizations::current().mvConnected(); }))
        << "the connect button reads " << connectTitle().toStdString();
}

// Needs the proxies page to be open already, as chooseProxy() sees to.
void JourneyClient::openProxiesTab(const QString &group) const
{
    auto *tabs = shown<QTabBar>(u"proxiesTabBar"_s);
    ASSERT_NE(tabs, nullptr);
    int index = -1;
    // The tabs can appear after the bar does, so the search is repeated until the group has one.
    ASSERT_TRUE(TestWait::until([&] {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == group)
                index = i;
        }
        return index >= 0;
    })) << "no tab of the group "
        << group.toStdString();
    // tabRect() is in the tab bar's coordinates, which is what the click expects for its point.
    ASSERT_NO_FATAL_FAILURE(click(tabs, tabs->tabRect(index).center()));
    ASSERT_TRUE(TestWait::until([&] { return proxiesTab(group) != nullptr; }))
        << "the tab of " << group.toStdString() << " is not shown";
}

void JourneyClient::chooseProxy(const QString &group, const QString &proxy) const
{
    ASSERT_NO_FATAL_FAILURE(openPage(PageLabel::proxies));
    ASSERT_NO_FATAL_FAILURE(openProxiesTab(group));
    int index = -1;
    ASSERT_TRUE(TestWait::until([&] {
        const ProxyGridView *cards = proxiesTab(group);
        // Reset on every poll, because the grid may have been filled again in another order, and
        // an index from an earlier poll would then point at the wrong card or past the end.
        index = -1;
        for (qsizetype i = 0; cards && i < cards->proxies().size(); ++i) {
            if (cards->proxies().at(i).name == proxy)
                index = static_cast<int>(i);
        }
        return index >= 0;
    })) << proxy.toStdString()
        << " is not offered in " << group.toStdString();
    // Fetched again instead of being kept from the wait, which yields the index alone.
    ProxyGridView *cards = proxiesTab(group);
    ASSERT_NE(cards, nullptr);
    // The click goes to the viewport, where the cards are drawn. Nothing here scrolls the grid, so
    // the card has to lie in its visible part.
    ASSERT_NO_FATAL_FAILURE(click(cards->viewport(), cards->cardRect(index).center().toPoint()));
    ASSERT_TRUE(TestWait::until([&] { return proxyCard(group, proxy).selected; }))
        << proxy.toStdString() << " is not shown as chosen in " << group.toStdString();
}

QByteArray JourneyClient::configYaml() const
{
    return TestFiles::readFile(homeDir() + u"/config.yaml"_s);
}

QStringList JourneyClient::profileFiles() const
{
    QStringList ids;
    // Cuts the five characters of ".yaml", so "12.yaml" gives "12". A folder that does not exist
    // yet gives an empty list, which lets callers poll from the start.
    for (const QString &file : QDir(homeDir() + u"/profiles"_s).entryList({ u"*.yaml"_s }, QDir::Files))
        ids << file.chopped(5);
    return ids;
}

// Reads the file on disk, so it shows what has been saved and not what the client holds in memory.
// Exceptions are turned off in the parser: broken or half-written text gives a value that is no
// object, and the answer is nullopt.
std::optional<QString> JourneyClient::storedPreference(const QString &key) const
{
    const Json stored
        = Json::parse(TestFiles::readFile(homeDir() + u"/shared_preferences.json"_s).toStdString(), nullptr, false);
    if (!stored.is_object())
        return std::nullopt;
    const auto value = stored.find(key.toStdString());
    if (value == stored.end())
        return std::nullopt;
    // A string comes back without its quotes and other values as JSON text, so the flag true and
    // the string "true" both read as true.
    return QString::fromStdString(value->is_string() ? value->get<std::string>() : value->dump());
}

// Looks in the keyring, then in the token file, then in the preferences, and the first place that
// has the token answers. An empty file counts as having none. A journey can thus check the token
// wherever the client had to keep it.
std::optional<QString> JourneyClient::storedToken() const
{
    const auto secret = m_machine.keyring.secrets().constFind(QString::fromLatin1(MelvoraTokenStore::key));
    if (secret != m_machine.keyring.secrets().cend())
        return *secret;
    const QByteArray file = TestFiles::readFile(homeDir() + u"/melvora-token"_s);
    if (!file.isEmpty())
        return QString::fromUtf8(file);
    return storedPreference(QString::fromLatin1(MelvoraTokenStore::key));
}

// Needs a running client with its main window. Pending events are handled first so that changes
// waiting in the event queue reach the picture. The checks do not end the function, so a picture
// that cannot be saved marks the journey as failed but lets it go on.
void JourneyClient::saveShot(const QString &folder, const QString &name) const
{
    QCoreApplication::processEvents();
    const QString path = QStringLiteral(MELVORA_TEST_ARTIFACTS_DIR) + u'/' + folder;
    QDir().mkpath(path);
    const QPixmap shot = window()->grab();
    EXPECT_FALSE(shot.isNull()) << name.toStdString();
    EXPECT_TRUE(shot.save(path + u'/' + name + u".png"_s)) << name.toStdString();
}
