#pragma once

#include <QCoroTask>

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "enum/Enums.h"
#include "models/Profile.h"
#include "models/Rule.h"
#include "providers/StateContainer.h"

class CommonScaffold;
class GlobalState;
class NextTurnOnce;
class QHBoxLayout;
class QStackedLayout;
class QVBoxLayout;
class RuleListView;
class RuleSelectionHeader;

namespace material
{
    class PageStack;
    class TextLabel;
}

/// What the override page works with.
struct OverwriteViewServices
{
    StateContainer *container = nullptr;
    GlobalState *global = nullptr;
    /// Draws the id of a new rule.
    std::function<qint64()> newId;
    /// Applies the current profile once the page has closed.
    std::function<void()> autoApplyProfile;
    /// Re-applies the current profile's rules, forced (leaving standard mode).
    std::function<void()> reapplyRulesSoon;
    /// The profile preview; a stand-in page while empty.
    std::function<QWidget *(const Profile &)> previewPage;
    /// The bodies of the script and custom modes; a stand-in while empty.
    std::function<QWidget *()> scriptContent;
    std::function<QWidget *(ProfileId)> customContent;
};

/// Standard mode: the profile's own added rules, and the way to switch
/// global added rules off for it.
class StandardContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StandardContent)

public:
    StandardContent(OverwriteViewServices services, ProfileId profileId, QWidget *parent = nullptr);
    ~StandardContent() override;

    [[nodiscard]] RuleListView *list() const { return m_list; }
    [[nodiscard]] RuleSelectionHeader *ruleSelection() const { return m_selection; }

    /// The rule dialog for `rule` (a new rule when absent); stores what it returns.
    QCoro::Task<> openRuleDialog(std::optional<Rule> rule);
    /// Pushes the global added rules page for the profile.
    void openGlobalRules();

private:
    void placeHeaderActions(const QList<QWidget *> &actions);

    OverwriteViewServices m_services;
    ProfileId m_profileId;
    RuleListView *m_list;
    QHBoxLayout *m_headerActions;
    RuleSelectionHeader *m_selection = nullptr;
    std::vector<StateSubscription> m_subscriptions;
};

/// The global added rules, each with a switch that turns it off for one profile.
class EditGlobalAddedRulesView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditGlobalAddedRulesView)

public:
    EditGlobalAddedRulesView(StateContainer &container, ProfileId profileId, QWidget *parent = nullptr);

    [[nodiscard]] RuleListView *list() const { return m_list; }

private:
    RuleListView *m_list;
    QWidget *m_empty;
    std::vector<StateSubscription> m_subscriptions;
};

/// "Override": how one profile's configuration is overridden (standard,
/// script or custom) and the editor of the current mode. Changes are stored
/// at once; leaving the page, however it is left, applies the current
/// profile again.
class OverwriteView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverwriteView)

public:
    OverwriteView(OverwriteViewServices services, ProfileId profileId, QWidget *parent = nullptr);
    ~OverwriteView() override;

    [[nodiscard]] ProfileId profileId() const { return m_profileId; }
    [[nodiscard]] OverwriteType shownMode() const { return m_shownMode; }
    /// The standard mode body while it is shown.
    [[nodiscard]] StandardContent *standardContent() const { return m_standard; }

    /// Writes `mode` into the profile; nothing else changes.
    void chooseMode(OverwriteType mode);
    /// Pushes the preview of the profile, when it exists.
    void preview();
    /// A back gesture: true when the page may leave (after scheduling the
    /// re-application), false when it only cleared the selection.
    QCoro::Task<bool> handleBack();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showMode(OverwriteType mode);
    /// Schedules the application of the current profile (and, from the
    /// standard mode, the forced re-application of its rules), once, however
    /// the page is left.
    void leave();
    /// The side bar hides the page's whole navigator and keeps it: that
    /// leaves the page as well, until it is shown again.
    void leaveIfPutAway();

    OverwriteViewServices m_services;
    ProfileId m_profileId;
    OverwriteType m_shownMode = OverwriteType::standard;
    bool m_modeShown = false;
    bool m_left = false;
    bool m_putAway = false;
    CommonScaffold *m_scaffold;
    QList<QWidget *> m_modeCards;
    material::TextLabel *m_modeDesc;
    QVBoxLayout *m_contentHost;
    QPointer<QWidget> m_content;
    QPointer<StandardContent> m_standard;
    std::vector<StateSubscription> m_subscriptions;
    StateSubscription m_configKeepAlive;
    QPointer<material::PageStack> m_navigator;
    NextTurnOnce *m_checkPutAway;
};
