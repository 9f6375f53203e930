#pragma once

#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

#include "melvora/MelvoraAccountModels.h"
#include "melvora/MelvoraShopModels.h"
#include "views/melvora/MelvoraUi.h"

class QScrollArea;
class QVBoxLayout;
struct MelvoraServiceKit;

namespace material
{
    class IconButton;
}

/// The plan description as at most two plain lines: tags, entities and
/// Markdown marks removed, rules dropped; nothing when nothing is left.
[[nodiscard]] std::optional<QString> melvoraPlanSubtitle(const std::optional<QString> &content);
/// A traffic reset is offered: the user holds this plan, it has not expired,
/// it has a quota and the plan has a reset price.
[[nodiscard]] bool melvoraCanResetTraffic(
    const std::optional<MelvoraUser> &user, const MelvoraPlan &plan, qint64 nowSec);
/// The user may buy `key` of `plan`.
[[nodiscard]] bool melvoraEligibleFor(
    const MelvoraPlan &plan, const QString &key, const std::optional<MelvoraUser> &user, qint64 nowSec);
/// Columns of the plan grid for a width: 2 from 760 on, else 1.
[[nodiscard]] int melvoraPlanColumns(int width);

/// The signed-in user's shop: balance, the plans with their billing periods
/// and, on a second entry, the traffic options of the current plan.
class MelvoraShopPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraShopPage)

public:
    MelvoraShopPage(MelvoraServiceKit &kit, bool trafficOnly, QWidget *parent = nullptr);
    ~MelvoraShopPage() override;

    static void open(MelvoraServiceKit &kit, QWidget *context);
    static void openTrafficOptions(MelvoraServiceKit &kit, QWidget *context);

    /// Reads plans and balance again; only the newest of overlapping loads
    /// is shown, and only for the session it started with.
    QCoro::Task<> load();
    /// Orders `period` of `plan`, with the replace and pending-order
    /// recovery, then pays it.
    QCoro::Task<> placeOrder(MelvoraPlan plan, MelvoraPlanPeriod period);

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const QList<MelvoraPlan> &plans() const { return m_plans; }
    [[nodiscard]] std::optional<QString> error() const { return m_error; }
    [[nodiscard]] qint64 balance() const { return m_balance; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class OrderingUi;

    void render();
    void renderGrid();
    void renderTrafficOptions();
    QWidget *planCard(const MelvoraPlan &plan, int width, QWidget *parent);
    void openPlanSheet(const MelvoraPlan &plan);
    [[nodiscard]] bool isCurrent() const;
    QCoro::Task<> afterPaid();
    QCoro::Task<> orderTraffic(MelvoraPlan plan, MelvoraPlanPeriod offer);

    MelvoraServiceKit &m_kit;
    bool m_trafficOnly = false;
    bool m_loading = true;
    bool m_busy = false;
    std::optional<QString> m_error;
    QList<MelvoraPlan> m_plans;
    qint64 m_balance = 0;
    std::optional<MelvoraSessionCapture> m_captured;
    quint64 m_loadSerial = 0;
    material::IconButton *m_refresh = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QWidget *m_gridHost = nullptr;
    int m_gridWidth = -1;
};
