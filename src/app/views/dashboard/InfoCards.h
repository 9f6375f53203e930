#pragma once

#include <QObject>
#include <QWidget>

#include <memory>

#include "providers/StateContainer.h"
#include "views/dashboard/DashboardServices.h"

class ClockTimer;
class FadeThroughBox;
class QLabel;

/// The memory in use by the application and the core, shared by every memory card.
class MemoryValue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MemoryValue)

public:
    static MemoryValue &shared();

    [[nodiscard]] qint64 bytes() const { return m_bytes; }
    void setBytes(qint64 bytes);

Q_SIGNALS:
    void changed(qint64 bytes);

private:
    MemoryValue() = default;
    qint64 m_bytes = 0;
};

/// The memory of the application and the core, refreshed every 2 s while the
/// card exists; a tap asks the core to collect garbage.
class MemoryInfo final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MemoryInfo)

public:
    static constexpr std::chrono::milliseconds interval { 2000 };

    /// `services` must outlive the card.
    explicit MemoryInfo(SharedDashboardServices services, QWidget *parent = nullptr);
    ~MemoryInfo() override;

    [[nodiscard]] QString valueText() const;
    /// Whether the next refresh is waiting on its timer.
    [[nodiscard]] bool isWaiting() const;

private:
    void updateMemory();
    void readMemory();
    void finish(qint64 bytes);
    void showBytes(qint64 bytes);

    SharedDashboardServices m_services;
    std::unique_ptr<ClockTimer> m_timer;
    QLabel *m_value;
    QLabel *m_unit;
};

/// The device's local IP address.
class IntranetIP final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IntranetIP)

public:
    explicit IntranetIP(StateContainer &container, QWidget *parent = nullptr);

    /// The address or "No network"; empty while the loading mark shows.
    [[nodiscard]] QString valueText() const;

private:
    FadeThroughBox *m_value;
    StateSubscription m_subscription;
};

/// The public IP with its country's flag; a tap after a time-out checks again.
class NetworkDetectionCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkDetectionCard)

public:
    explicit NetworkDetectionCard(SharedDashboardServices services, QWidget *parent = nullptr);

    [[nodiscard]] QString valueText() const;
    [[nodiscard]] QString flagText() const;

private:
    SharedDashboardServices m_services;
    QLabel *m_flag;
    QWidget *m_noFlagIcon;
    FadeThroughBox *m_value;
    StateSubscription m_subscription;
};
