#pragma once

#include <QCoroTask>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "models/ClashConfig.h"
#include "models/Ids.h"
#include "providers/StateContainer.h"

class GlobalState;
class QVBoxLayout;

namespace material
{
    class TextLabel;
}

/// What the custom override editors work with.
struct CustomOverrideServices
{
    StateContainer *container = nullptr;
    GlobalState *global = nullptr;
    /// Draws the id of a new rule.
    std::function<qint64()> newId;
    /// The custom proxy groups list of a profile; a stand-in page while empty.
    std::function<QWidget *(ProfileId)> proxyGroupsPage;
};

/// The warning button beside an abnormal entry: shows its message.
class InfoMessageButton final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InfoMessageButton)

public:
    InfoMessageButton(QString message, GlobalState *global, QWidget *parent = nullptr);

    [[nodiscard]] const QString &message() const { return m_message; }
    /// Shows the message; the answer does not matter.
    void showMessage();

private:
    QString m_message;
    GlobalState *m_global;
};

/// The count at the end of a sub-page button.
class CountBadge final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CountBadge)

public:
    explicit CountBadge(QWidget *parent = nullptr);

    void setCount(qint64 count);
    [[nodiscard]] qint64 count() const { return m_count; }

private:
    material::TextLabel *m_label;
    qint64 m_count = -1;
};

/// The custom mode's body: how many custom proxy groups and rules the profile
/// keeps, the way to their lists, and a quick fill from its configuration
/// while one of them is empty and the configuration has that kind of data.
class CustomContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomContent)

public:
    CustomContent(CustomOverrideServices services, ProfileId profileId, QWidget *parent = nullptr);
    ~CustomContent() override;

    [[nodiscard]] ProfileId profileId() const { return m_profileId; }
    /// The counts shown (-1 while loading).
    [[nodiscard]] qint64 groupsCount() const { return m_groupsCount; }
    [[nodiscard]] qint64 rulesCount() const { return m_rulesCount; }
    [[nodiscard]] bool isBannerShown() const;

    void openProxyGroups();
    void openRules();
    /// Asks, then replaces both collections with the configuration's.
    QCoro::Task<> quickFill();
    /// Replaces both collections with `config`'s groups and rules, in one batch.
    QCoro::Task<> fill(ClashConfig config);

    /// Whether the quick-fill banner shows (a count of -1 is still loading).
    [[nodiscard]] static bool bannerShown(
        qint64 groupsCount, qint64 rulesCount, bool configHasGroups, bool configHasRules);

private:
    void refreshBanner();

    CustomOverrideServices m_services;
    ProfileId m_profileId;
    CountBadge *m_groupsBadge;
    CountBadge *m_rulesBadge;
    QWidget *m_banner;
    qint64 m_groupsCount = -1;
    qint64 m_rulesCount = -1;
    bool m_configHasGroups = false;
    bool m_configHasRules = false;
    std::vector<StateSubscription> m_subscriptions;
};
