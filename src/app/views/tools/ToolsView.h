#pragma once

#include <QCoroTask>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "enum/Enums.h"
#include "models/Profile.h"
#include "providers/StateContainer.h"

class AdaptivePresenter;
class Clock;
class ClockTimer;
class GlobalState;
class ListItem;
class QScrollArea;
class QVBoxLayout;
class SidebarServices;

namespace material
{
    class BottomSheet;
}

/// The entries of the tools page that open pages or panels of other screens.
enum class ToolsEntry
{
    customNodes,
    buyOrRenew,
    contactSupport,
    userCenter,
    referralRewards,
    announcements,
    dataUsage,
    reportIssue,
    myTickets,
    quickTour,
    theme,
    developer,
    about,
    application,
    basicConfig,
    backupAndRestore,
    hotkeys,
    advancedConfig,
    resources,
};

inline size_t qHash(ToolsEntry entry, size_t seed = 0)
{
    return ::qHash(static_cast<int>(entry), seed);
}

/// What the tools page works with. The page offers the entries whose page or
/// panel is in `pages` or `actions` (the composition gives every one).
struct ToolsViewServices
{
    StateContainer *container = nullptr;
    Clock *clock = nullptr;
    GlobalState *global = nullptr;
    /// The service session: subscription import and refresh, the plan
    /// guidance, the confirmation dialog and the sign-out steps.
    std::shared_ptr<SidebarServices> session;
    /// The mode action's change (keeps the global group bound).
    std::function<void(Mode)> changeMode;
    /// Explains global mode when the change enters it.
    std::function<QCoro::Task<>(QWidget *context, Mode previous, Mode next)> globalModeNotice;
    /// The manual update check; shows its own outcome.
    std::function<QCoro::Task<>()> manualCheckUpdate;
    QString appVersion;
    /// The account card at the top.
    std::function<QWidget *()> accountCard;
    /// "My subscription": the profiles page.
    std::function<QWidget *()> profilesPage;
    /// The live logs page.
    std::function<QWidget *()> logsPage;
    /// The network settings list.
    std::function<QWidget *()> networkSettings;
    /// Pages of other screens, built anew for every opening.
    QHash<ToolsEntry, std::function<QWidget *()>> pages;
    /// Panels and pages of the service that open themselves over `context`.
    QHash<ToolsEntry, std::function<void(QWidget *context)>> actions;
};

/// "Account & settings": the account, the subscription, help, the few
/// settings an ordinary user needs and the way to the advanced ones.
class ToolsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolsView)

public:
    explicit ToolsView(ToolsViewServices services, QWidget *parent = nullptr);
    ~ToolsView() override;

    /// The title an entry is shown under.
    [[nodiscard]] static QString entryTitle(ToolsEntry entry);

    [[nodiscard]] bool isCheckingVersion() const { return m_checking; }
    /// The manual update check; a second call while one runs does nothing.
    QCoro::Task<> checkVersion();
    /// Imports the service's subscription when there is none, else refreshes it.
    QCoro::Task<> updateSubscription();
    /// Asks, then signs out; the session ends even when clearing fails.
    QCoro::Task<> signOut();
    /// Opens the routing choice.
    void openRouting();
    /// Shows the dashboard and starts the guided tour over it.
    void replayTour();

Q_SIGNALS:
    void versionCheckFinished();
    void subscriptionUpdateFinished();

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    [[nodiscard]] QWidget *subscriptionCard();
    [[nodiscard]] QWidget *quickActions();
    [[nodiscard]] QWidget *routingItem();
    [[nodiscard]] QWidget *languageItem();
    [[nodiscard]] QWidget *versionItem();
    [[nodiscard]] QWidget *signOutItem();
    /// The row of `entry`; nothing when the entry has neither page nor action.
    [[nodiscard]] ListItem *entryItem(ToolsEntry entry, char32_t icon, const std::optional<QString> &subtitle,
        const QString &objectName, QWidget *leading = nullptr);
    /// A row opening `page`; nothing without a page.
    [[nodiscard]] ListItem *pageItem(char32_t icon, const QString &title, const std::optional<QString> &subtitle,
        std::function<QWidget *()> page, const QString &objectName, QWidget *leading = nullptr);
    [[nodiscard]] std::optional<Profile> serviceProfile() const;
    [[nodiscard]] QWidget *advancedSettingsPage();
    void chooseMode(Mode mode, Mode previous);

    ToolsViewServices m_services;
    std::unique_ptr<AdaptivePresenter> m_presenter;
    QScrollArea *m_scroll = nullptr;
    QPointer<QWidget> m_versionSpinner;
    QPointer<material::BottomSheet> m_routingSheet;
    bool m_checking = false;
    std::unique_ptr<ClockTimer> m_tourTimer;
    std::vector<StateSubscription> m_subscriptions;
    /// The rows that follow a value of their own, dropped with each rebuild.
    std::vector<StateSubscription> m_rowSubscriptions;
};
