#pragma once

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>

#include "enum/Enums.h"
#include "melvora/MelvoraCsWebView.h"
#include "providers/StateContainer.h"

class Clock;
class ClockTimer;
class ILinkOpener;
class QStackedWidget;

namespace material
{
    class TextLabel;
}

/// A chat address: the candidate at `host` (clamped to the list) with its
/// query replaced by embed, the e-mail (when not empty) and the application
/// version (when not empty), form-encoded ("+" becomes %2B). Empty for an
/// empty list.
[[nodiscard]] QUrl melvoraCsUri(
    const QStringList &candidates, qsizetype host, bool embedded, const QString &email, const QString &appVersion);

/// Loads the live-chat web view from the web view plugin under `parent`.
[[nodiscard]] tl::expected<std::unique_ptr<MelvoraCsWebView>, QString> loadMelvoraCsWebView(
    QWidget *parent, const QString &libraryPath = {});

/// What the live chat works with.
struct MelvoraCsServices
{
    StateContainer &container;
    Clock &clock;
    ILinkOpener &links;
    /// The chat's candidate page addresses, read anew at every use.
    std::function<QStringList()> candidates;
    /// The signed-in user's e-mail; empty when there is none.
    std::function<QString()> email;
    /// "1.2.0+45", or the version alone without a build number.
    QString appVersion;
    /// Makes the web view; the plugin's by default, opened off the UI thread
    /// while the panel shows it is loading.
    std::function<tl::expected<std::unique_ptr<MelvoraCsWebView>, QString>(QWidget *parent)> makeWebView;
    /// The report-an-issue sheet over `context`; may be empty.
    std::function<void(QWidget *context)> showFeedbackSheet;
    /// Stops keeping the panel alive after the user leaves.
    std::function<void()> destroyAlive;
    std::function<void(const QString &)> notify;
    std::function<void(const QString &, LogLevel)> log;
    /// Whether a host belongs to the service (the channel trusts only its pages).
    std::function<bool(const QString &host)> isTrustedHost;
};

/// The service's live chat in the embedded web view: tries the candidate
/// pages in turn, 10 s each, and ends in an all-failed view with reload and
/// the browser. The page talks back over the MelvoraCS channel.
class MelvoraCsPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraCsPanel)

public:
    static constexpr std::chrono::seconds loadTimeout { 10 };
    static constexpr std::chrono::milliseconds settleDelay { 300 };

    explicit MelvoraCsPanel(std::shared_ptr<MelvoraCsServices> services, QWidget *parent = nullptr);
    ~MelvoraCsPanel() override;

    /// Opens the chat from `context`: reloads it when it is on screen, else
    /// shows the support page (or an overlay or a pushed page without one).
    static void open(const std::shared_ptr<MelvoraCsServices> &services, QWidget *context);

    /// Starts again at the first candidate.
    void reloadFromFirst();
    /// Opens the first candidate in the default browser.
    void openInBrowser();
    /// Handles one message of the page's channel.
    void handleMessage(const QString &message);

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool allFailed() const { return m_allFailed; }
    [[nodiscard]] bool hasWebView() const { return m_view != nullptr; }
    [[nodiscard]] qsizetype hostIndex() const { return m_hostIndex; }
    [[nodiscard]] MelvoraCsWebView *webView() const { return m_view.get(); }

private:
    /// Takes the web view made (or why there is none) and loads the chat.
    void attachWebView(tl::expected<std::unique_ptr<MelvoraCsWebView>, QString> made);
    void loadCurrent();
    void fail(const QString &reason);
    void pageFinished();
    void resourceError(const MelvoraCsWebView::ResourceError &error);
    void render();

    std::shared_ptr<MelvoraCsServices> m_services;
    std::unique_ptr<MelvoraCsWebView> m_view;
    std::unique_ptr<ClockTimer> m_loadTimer;
    std::unique_ptr<ClockTimer> m_settleTimer;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_failedView = nullptr;
    QWidget *m_noViewView = nullptr;
    StateSubscription m_reloadTick;
    qsizetype m_hostIndex = 0;
    /// The web view's plugin is being opened; the panel shows it is loading.
    bool m_preparing = false;
    bool m_loading = true;
    bool m_allFailed = false;
    quint64 m_generation = 0;
};

/// The support page: the live chat under its app bar with a reload action;
/// the panel lives while the page shows and for the keep-alive after.
class MelvoraSupportPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraSupportPage)

public:
    explicit MelvoraSupportPage(std::shared_ptr<MelvoraCsServices> services, QWidget *parent = nullptr);

    [[nodiscard]] MelvoraCsPanel *panel() const { return m_panel; }

private:
    void sync();

    std::shared_ptr<MelvoraCsServices> m_services;
    QWidget *m_body = nullptr;
    QPointer<MelvoraCsPanel> m_panel;
    std::vector<StateSubscription> m_subscriptions;
};
