#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "melvora/LocalDiagnosis.h"
#include "melvora/MelvoraDetection.h"
#include "providers/StateContainer.h"

class Clock;
class ClockTimer;
class CommonScaffold;
class QGridLayout;
class QLabel;
class QVBoxLayout;
class SystemProxySwitch;

namespace material
{
    class Button;
}

/// Unlock cards per row for the width the page has.
[[nodiscard]] int detectionUnlockColumns(int width);
/// Whether the two latency tables stand one above the other.
[[nodiscard]] bool detectionLatencyStacked(int width);
/// The flag of a two-letter region code; the globe for anything else.
[[nodiscard]] QString detectionCountryFlag(const QString &code);
/// The colour of a latency figure.
[[nodiscard]] QColor detectionLatencyColor(const std::optional<int> &ms);
/// The colour of an unlock status; `neutral` for the statuses without one.
[[nodiscard]] QColor detectionUnlockColor(UnlockStatus status, const QColor &neutral);
/// The logo asset of a service by its display name, if it has one.
[[nodiscard]] std::optional<QString> melvoraServiceIconAsset(const QString &name);

/// The network detection page: local environment, unlock checks, latency
/// and the split-routing test with the exit IP. Runs everything once shown
/// and again 3 s after the connection comes up.
class MelvoraDetectionView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraDetectionView)

public:
    /// The local diagnosis: connected, mixed port, TUN wanted.
    using DiagnoseLocal = std::function<QCoro::Task<LocalDiagnosis>(bool connected, int port, bool tun)>;

    struct Dependencies
    {
        StateContainer &container;
        Clock &clock;
        /// Hosts, trust and tokens of the measurements.
        DetectionSettings settings;
        /// Nothing to call yet: the local section stays "Not checked".
        DiagnoseLocal diagnoseLocal {};
        /// The system proxy of this platform; none where there is none.
        SystemProxySwitch *systemProxy = nullptr;
    };

    /// The spinners standing in for the buttons' icons while they run.
    static constexpr int checkAllSpinnerSize = 16;
    static constexpr int resetSpinnerSize = 14;
    /// The local findings' titles: at least this wide, wrapping past the
    /// maximum.
    static constexpr int diagTitleMinWidth = 116;
    static constexpr int diagTitleMaxWidth = 180;

    explicit MelvoraDetectionView(Dependencies dependencies, QWidget *parent = nullptr);
    ~MelvoraDetectionView() override;

    /// The full run; does nothing while one runs.
    void runAll();
    /// The local diagnosis alone; does nothing while one runs.
    void runDiag();
    /// Restores the system proxy and, while connected, points it at the core again.
    void resetOwnSystemProxy();

    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] const QList<UnlockResult> &unlockResults() const { return m_unlock; }
    [[nodiscard]] const std::optional<ExitIpInfo> &exitIpInfo() const { return m_ip; }
    [[nodiscard]] const QList<SplitRouteResult> &splitResults() const { return m_split; }
    [[nodiscard]] const QList<LatencyResult> &domesticLatency() const { return m_latDomestic; }
    [[nodiscard]] const QList<LatencyResult> &internationalLatency() const { return m_latIntl; }
    [[nodiscard]] int unlockColumns() const { return m_columns; }
    [[nodiscard]] bool latencyStacked() const { return m_stacked; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<> runAllTask(
        QPointer<MelvoraDetectionView> view, std::shared_ptr<DetectionService> service, bool connected);
    static QCoro::Task<> unlockWorker(QPointer<MelvoraDetectionView> view, std::shared_ptr<DetectionService> service,
        std::shared_ptr<int> next, QList<DetectionService::Check> checks);
    static QCoro::Task<> exitIpTask(QPointer<MelvoraDetectionView> view, std::shared_ptr<DetectionService> service);
    static QCoro::Task<> diagTask(
        QPointer<MelvoraDetectionView> view, DiagnoseLocal diagnose, bool connected, int port, bool tun);
    static QCoro::Task<> resetTask(
        QPointer<MelvoraDetectionView> view, SystemProxySwitch *proxy, bool connected, int port, QStringList bypass);
    [[nodiscard]] bool connected() const;

    void layoutForWidth();
    void renderCheckAll();
    void renderAll();
    void renderDiag();
    void renderUnlock();
    void renderLatency();
    void renderSplit();

    Dependencies m_deps;
    // Page state.
    QList<UnlockResult> m_unlock;
    std::optional<ExitIpInfo> m_ip;
    bool m_running = false;
    bool m_ipLoading = false;
    QList<LatencyResult> m_latDomestic;
    QList<LatencyResult> m_latIntl;
    QList<SplitRouteResult> m_split;
    std::optional<LocalDiagnosis> m_diag;
    bool m_diagLoading = false;
    bool m_resetting = false;
    bool m_firstRunScheduled = false;
    bool m_wasConnected = false;
    int m_columns = 2;
    bool m_stacked = true;

    /// The measurements of the run in progress, cancelled when the page goes.
    std::weak_ptr<DetectionService> m_run;
    CommonScaffold *m_scaffold;
    material::Button *m_checkAll;
    material::Button *m_recheck;
    QWidget *m_diagCard;
    QWidget *m_unlockGrid;
    QWidget *m_latency;
    QWidget *m_ipCard;
    QWidget *m_splitCard;
    QLabel *m_diagSpinnerSlot;
    std::unique_ptr<ClockTimer> m_rerun;
    StateSubscription m_connection;
};
