#pragma once

#include <QList>
#include <QWidget>

#include <QCoroTask>

#include "melvora/MelvoraShopModels.h"
#include "views/melvora/MelvoraLoadedPage.h"

class QStackedWidget;
class QVBoxLayout;
struct MelvoraServiceKit;

namespace material
{
    class IconButton;
}

/// The signed-in user's orders, newest state on every load; an order that
/// awaits payment can be paid or cancelled.
class MelvoraOrdersPage final : public MelvoraLoadedPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraOrdersPage)

public:
    MelvoraOrdersPage(MelvoraServiceKit &kit, QWidget *parent = nullptr);
    ~MelvoraOrdersPage() override;

    /// Fetches the list again; only the newest of overlapping loads is shown.
    QCoro::Task<> load() override;

    [[nodiscard]] const QList<MelvoraOrder> &orders() const { return m_orders; }

    /// "2025-03-07 09:05" in local time; empty for 0.
    [[nodiscard]] static QString dateText(qint64 createdAt);
    /// The colour of a status chip.
    [[nodiscard]] static QColor statusColor(qint64 status);

private:
    void render() override;
    QWidget *orderCard(const MelvoraOrder &order, QWidget *parent);
    QCoro::Task<> cancel(MelvoraOrder order);
    QCoro::Task<> continuePayment(QString tradeNo);

    QList<MelvoraOrder> m_orders;
};
