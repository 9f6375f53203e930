#pragma once

#include <QList>
#include <QWidget>

#include <QCoroTask>

#include "providers/StateContainer.h"
#include "views/dashboard/DashboardServices.h"

class CommonTabBar;
class ListItem;

/// The modes the mode cards offer: every mode but direct, in declaration order.
[[nodiscard]] QList<Mode> offeredModes();

/// Whether a change from `previous` to `next` enters global mode.
[[nodiscard]] bool entersGlobalMode(Mode previous, Mode next);

/// Explains global mode in a dialog when the change enters it; completes when
/// the dialog closes (at once when nothing is shown).
QCoro::Task<> showGlobalModeNoticeIfNeeded(QWidget *context, Mode previous, Mode next);

/// The change of both mode cards: the mode first, then the notice.
void handleChangeMode(const DashboardServices &services, QWidget *context, Mode previous, Mode next);

/// The card choosing between rule ("Smart routing") and global mode.
class OutboundMode final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutboundMode)

public:
    /// `services` must outlive the card.
    explicit OutboundMode(SharedDashboardServices services, QWidget *parent = nullptr);

    /// The option rows, in offered order.
    [[nodiscard]] const QList<ListItem *> &items() const { return m_items; }
    /// The height of each option row for an available height.
    [[nodiscard]] static int itemHeight(int availableHeight);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(Mode next);
    void showMode(Mode mode);
    /// Sizes the option rows to the card.
    void layoutItems();

    SharedDashboardServices m_services;
    Mode m_mode = Mode::rule;
    QWidget *m_options;
    QList<ListItem *> m_items;
    StateSubscription m_subscription;
};

/// The one-row segmented variant of the mode card.
class OutboundModeV2 final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutboundModeV2)

public:
    explicit OutboundModeV2(SharedDashboardServices services, QWidget *parent = nullptr);

    [[nodiscard]] CommonTabBar *tabBar() const { return m_tabBar; }

private:
    void showMode(Mode mode);

    SharedDashboardServices m_services;
    Mode m_mode = Mode::rule;
    QWidget *m_holder;
    CommonTabBar *m_tabBar = nullptr;
    StateSubscription m_subscription;
};
