#pragma once

#include <QList>
#include <QWidget>

#include <QCoroTask>

#include "melvora/MelvoraShopModels.h"

class QStackedWidget;
class QVBoxLayout;
struct MelvoraServiceKit;

namespace material
{
    class IconButton;
}

/// The signed-in user's orders, newest state on every load; an order that
/// awaits payment can be paid or cancelled.
class MelvoraOrdersPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraOrdersPage)

public:
    MelvoraOrdersPage(MelvoraServiceKit &kit, QWidget *parent = nullptr);

    /// Pushes the page on the navigator around `context`.
    static void open(MelvoraServiceKit &kit, QWidget *context);

    /// Fetches the list again; only the newest of overlapping loads is shown.
    QCoro::Task<> load();

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const QList<MelvoraOrder> &orders() const { return m_orders; }

    /// "2025-03-07 09:05" in local time; empty for 0.
    [[nodiscard]] static QString dateText(qint64 createdAt);
    /// The colour of a status chip.
    [[nodiscard]] static QColor statusColor(qint64 status);

private:
    void render();
    QWidget *orderCard(const MelvoraOrder &order, QWidget *parent);
    QCoro::Task<> cancel(MelvoraOrder order);
    QCoro::Task<> continuePayment(QString tradeNo);

    MelvoraServiceKit &m_kit;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    material::IconButton *m_refresh = nullptr;
    QList<MelvoraOrder> m_orders;
    quint64 m_loadSerial = 0;
    bool m_loading = true;
};
