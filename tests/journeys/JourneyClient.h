#pragma once

// Journeys drive the whole client as a user does: the real ClientRuntime as
// the entry point composes it, on the stand-in core, the demo panel and the
// stand-in for the macOS tools, with the keyring in memory. Widgets are
// found by object name and driven with clicks and keys; checks look at what
// the window shows and what lands on disk.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "InMemoryCredentialStore.h"
#include "RecordingLinkOpener.h"
#include "Wait.h"
#include "enum/Enums.h"
#include "network/PublicIpLookup.h"

class AppRoot;
class QAction;
class ProxyGridView;
struct ProxyCardState;
class ClientRuntime;
class DemoPanel;
class LinuxShellChannels;
class MainWindow;
class QAbstractButton;
class QMenu;
class StateContainer;
struct ShellPageContext;

/// What the journey tests read inside the runtime (a friend of ClientRuntime).
class ClientRuntimeProbe
{
public:
    static StateContainer *container(const ClientRuntime &runtime);
    static bool startupDone(const ClientRuntime &runtime);
    /// A system-proxy switch runs or waits.
    static bool proxySwitchBusy(const ClientRuntime &runtime);
    /// The tray item's menu as the desktop shows it.
    static QMenu *trayMenu(const ClientRuntime &runtime);
    /// The keep-alive's periodic run is armed.
    static bool keepAliveRunning(const ClientRuntime &runtime);
    /// The state, an action and the service session the pages reach.
    static QList<std::pair<QString, QObject *>> reachedByPages(const ClientRuntime &runtime);
    /// What the pages work with, as the page factories get it.
    static const ShellPageContext *pageContext(const ClientRuntime &runtime);
};

/// The demo panel and the stand-in for the macOS tools, shared by every
/// journey of the program: created before the first, gone after the last.
class JourneyWorld final : public testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] static DemoPanel &panel();
    /// Where the test programs and the stand-ins were built.
    [[nodiscard]] static QString binDir();
};

/// Names the journey and its current step in every failure below it:
/// "<journey>: <step>". A new step replaces the one before.
class JourneySteps final
{
public:
    explicit JourneySteps(std::string journey);
    ~JourneySteps();
    JourneySteps(const JourneySteps &) = delete;
    JourneySteps &operator=(const JourneySteps &) = delete;

    void begin(const char *file, int line, const std::string &step);

private:
    std::string m_journey;
    std::unique_ptr<testing::ScopedTrace> m_trace;
};

#define JOURNEY_STEP(steps, name) (steps).begin(__FILE__, __LINE__, name)

/// A user's machine: the data folder, the keyring and the stand-in's model
/// of the network settings. Outlives the clients started on it, so a journey
/// can quit and start the client again on the same data.
class JourneyMachine final
{
public:
    JourneyMachine();
    ~JourneyMachine();
    JourneyMachine(const JourneyMachine &) = delete;
    JourneyMachine &operator=(const JourneyMachine &) = delete;

    [[nodiscard]] QString path(const QString &relative) const { return m_data.filePath(relative); }
    /// The client's data directory.
    [[nodiscard]] QString homeDir() const { return path(QStringLiteral("home")); }
    [[nodiscard]] QString macStatePath() const { return path(QStringLiteral("mac-state.json")); }

    InMemoryCredentialStore keyring;
    /// Links the client handed to the browser; none is opened for real.
    RecordingLinkOpener links;

private:
    QTemporaryDir m_data;
};

/// The user's system language for the clients started while it lives, as
/// the environment gives it (LANG alone, LANGUAGE and the LC_ variables
/// unset); the environment comes back afterwards.
class JourneySystemLanguage final
{
public:
    explicit JourneySystemLanguage(const QByteArray &lang);
    ~JourneySystemLanguage();
    JourneySystemLanguage(const JourneySystemLanguage &) = delete;
    JourneySystemLanguage &operator=(const JourneySystemLanguage &) = delete;

private:
    QList<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

/// One client on a machine, started as the entry point starts it.
class JourneyClient final
{
public:
    explicit JourneyClient(JourneyMachine &machine);
    /// Quits as the runtime's owner does: the window first, the core last.
    ~JourneyClient();
    JourneyClient(const JourneyClient &) = delete;
    JourneyClient &operator=(const JourneyClient &) = delete;

    /// The native IPC library the next start opens (the built one by default).
    void setIpcLibraryPath(QString path) { m_ipcLibraryPath = std::move(path); }
    void start();
    /// Where the network detection asks; set before start. The public
    /// services when empty.
    QList<IpInfoSource> ipInfoSources;
    /// The automatic update check's wait after start-up; the client's own when absent.
    std::optional<std::chrono::milliseconds> updateCheckDelay;
    /// Quits; the machine keeps what the client stored.
    void quit();
    /// Launches the client a second time on the same machine, as a user who
    /// starts it again does; whether that copy stayed (it should not).
    [[nodiscard]] bool launchSecondCopy() const;

    [[nodiscard]] ClientRuntime &runtime() const { return *m_runtime; }
    [[nodiscard]] AppRoot &root() const { return *m_root; }
    [[nodiscard]] LinuxShellChannels &channels() const { return *m_channels; }
    [[nodiscard]] MainWindow *window() const;
    /// Saves what the window shows as <folder>/<name>.png under the test
    /// artifacts.
    void saveShot(const QString &folder, const QString &name) const;
    [[nodiscard]] StateContainer &container() const;
    /// Every line the client logged.
    [[nodiscard]] const QStringList &logged() const { return m_logged; }
    [[nodiscard]] bool loggedLineContaining(const QString &text) const;

    // What the user sees.

    /// The visible widget named `name` inside the window (or in a dialog over
    /// it), once it is there; fails the test otherwise.
    template <typename W = QWidget> W *shown(const QString &name) const
    {
        W *found = nullptr;
        const bool there = TestWait::until([&] {
            found = findShown<W>(name);
            return found != nullptr;
        });
        EXPECT_TRUE(there) << "nothing named " << name.toStdString() << " is shown";
        return found;
    }
    template <typename W = QWidget> W *findShown(const QString &name) const
    {
        for (W *candidate : findAll<W>(name)) {
            if (candidate->isVisible())
                return candidate;
        }
        return nullptr;
    }
    template <typename W = QWidget> QList<W *> findAll(const QString &name) const
    {
        QList<W *> found;
        for (QWidget *top : topLevels())
            found += top->findChildren<W *>(name);
        return found;
    }
    [[nodiscard]] bool isShown(const QString &name) const { return findShown<QWidget>(name) != nullptr; }
    /// Which page the gate shows: "signInPage", "homeShell" or "melvoraSplashPage".
    [[nodiscard]] QString gatePage() const;
    /// The connect button's title as painted in its circle.
    [[nodiscard]] QString connectTitle() const;
    /// The texts of the side bar's destination rows, in order.
    [[nodiscard]] QStringList sideBarItems() const;
    /// What the side bar gets wrong once it has settled, one line each: the
    /// mark or the brand's name missing or cut, an item that does not come
    /// whole into view above the divider when the list scrolls to it, an item
    /// outside the side bar, a label leaving one character alone on its last
    /// line. Leaves the list scrolled to its top.
    [[nodiscard]] QStringList sideBarFaults() const;
    /// Whether the status message `text` is shown (or waiting its turn to be).
    [[nodiscard]] bool statusShown(const QString &text) const;
    /// Whether the status message `text` is shown with nothing of the window
    /// (a sheet, a dialog) drawn over it.
    [[nodiscard]] bool statusOnTop(const QString &text) const;
    /// Whether the core's mixed port takes a connection now.
    [[nodiscard]] bool mixedPortAccepts() const;
    /// The title of the dialog shown over the window; empty without one.
    [[nodiscard]] QString dialogTitle() const;
    /// The title of the page the shown web view named `name` has loaded;
    /// empty while it has none (or nothing of that name is shown).
    [[nodiscard]] QString webPageTitle(const QString &name) const;
    /// The text of the message dialog shown over the window; empty without one.
    [[nodiscard]] QString dialogText() const;
    /// The texts of the buttons the dialog over the window offers, in order.
    [[nodiscard]] QStringList dialogButtons() const;
    /// Whether the dialog shown over the window has a text `text`.
    [[nodiscard]] bool dialogShows(const QString &text) const;
    /// The proxies page's card grid of `group`, once its tab is shown.
    [[nodiscard]] ProxyGridView *proxiesTab(const QString &group) const;
    /// What the card of `proxy` in `group` shows: selection and latency.
    [[nodiscard]] ProxyCardState proxyCard(const QString &group, const QString &proxy) const;
    /// The tray menu's entry `text` (in a submenu too), as the desktop shows it.
    [[nodiscard]] QAction *trayEntry(const QString &text) const;

    // What the user does.

    /// A left click in the middle of `widget` (or at `at`), on whatever is
    /// drawn there.
    static void click(QWidget *widget, std::optional<QPoint> at = std::nullopt);
    /// Clicks the shown widget named `name`.
    void click(const QString &name) const;
    /// Replaces the text of the shown text field named `name` by typing.
    void type(const QString &name, const QString &text) const;
    /// Answers the dialog over the window by clicking its button `text`.
    void answerDialog(const QString &text) const;
    /// Turns the mouse wheel over the shown list named `name` past its top,
    /// as far as pulling it down to refresh takes.
    void pullDown(const QString &name) const;
    /// Clicks the shown, enabled button whose text is `text` (popup menu entries).
    void clickText(const QString &text) const;
    /// Account & settings, manage subscription, the profile card's menu, More,
    /// Override (developer mode shows the service profile's menu).
    void openOverridePage() const;
    /// Fills in the demo account on the sign-in page and submits it.
    void signIn() const;
    /// signIn, then waits until the subscription is imported: the connect
    /// button offers to turn on and one profile file is on disk.
    void signInAndAwaitImport() const;
    /// Turns developer mode on, as the about page's taps do.
    void turnOnDeveloperMode() const;
    /// On the profiles page (in developer mode): the add button, the URL
    /// row, `url` typed into its dialog and submitted.
    void addProfileByUrl(const QString &url) const;
    /// Opens a page through its row in the side bar.
    void openPage(PageLabel label) const;
    /// Opens the user centre as a user does: through the account card on the
    /// tools page.
    void openUserCentre() const;
    /// The dashboard's connect button, until it reads "Connected".
    void connectFromDashboard() const;
    /// Shows the proxies page's tab of `group` through the tab bar.
    void openProxiesTab(const QString &group) const;
    /// Opens the proxies page's tab of `group`, waits until it offers
    /// `proxy`, clicks its card and waits until the card shows it chosen.
    void chooseProxy(const QString &group, const QString &proxy) const;
    /// Sets the language the client shows; the system's when absent.
    void setLanguage(std::optional<QString> locale) const;
    /// Puts the machine on the Wi-Fi network `name` (none when absent), as
    /// the client learns it when the connection changes: this machine has no
    /// Wi-Fi to switch.
    void setWifiName(std::optional<QString> name) const;

    // What lands on disk.

    [[nodiscard]] QString homeDir() const { return m_machine.homeDir(); }
    [[nodiscard]] QByteArray configYaml() const;
    /// The profile files (ids) in the profiles folder.
    [[nodiscard]] QStringList profileFiles() const;
    /// A key of the preferences file as stored.
    [[nodiscard]] std::optional<QString> storedPreference(const QString &key) const;
    /// The sign-in token wherever the client keeps it: keyring or private file.
    [[nodiscard]] std::optional<QString> storedToken() const;

private:
    [[nodiscard]] QList<QWidget *> topLevels() const;
    /// The label `name` of the dialog shown over the window; empty without one.
    [[nodiscard]] QString dialogLabel(const QString &name) const;
    [[nodiscard]] std::unique_ptr<AppRoot> makeRoot() const;

    JourneyMachine &m_machine;
    std::unique_ptr<AppRoot> m_root;
    std::unique_ptr<LinuxShellChannels> m_channels;
    std::unique_ptr<ClientRuntime> m_runtime;
    QString m_ipcLibraryPath;
    QStringList m_logged;
};
