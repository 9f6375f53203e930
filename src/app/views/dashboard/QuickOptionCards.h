#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "providers/StateContainer.h"
#include "views/dashboard/DashboardServices.h"

class AdaptivePresenter;

namespace material
{
    class Switch;
}

/// A one-row card with a switch for a way of carrying traffic; a tap on the
/// card outside the switch opens that feature's settings in a sheet.
class QuickOptionCard : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuickOptionCard)

public:
    ~QuickOptionCard() override;

    [[nodiscard]] material::Switch *toggle() const { return m_switch; }
    /// Opens the settings sheet.
    void openSheet();

protected:
    struct Spec
    {
        QString label;
        char32_t icon = 0;
        QString sheetTitle;
        /// Reads the switch value and subscribes to its changes.
        std::function<StateSubscription(QObject *context, std::function<void(bool)> apply)> watch;
        std::function<void(bool)> change;
        /// The network setting rows the sheet shows.
        std::function<QList<QWidget *>()> sheetRows;
    };

    QuickOptionCard(SharedDashboardServices services, Spec spec, QWidget *parent);

private:
    Spec m_spec;
    material::Switch *m_switch;
    /// The value the state holds.
    bool m_value = false;
    std::unique_ptr<AdaptivePresenter> m_presenter;
    StateSubscription m_subscription;
};

/// TUN ("Enhanced mode").
class TUNButton final : public QuickOptionCard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUNButton)

public:
    explicit TUNButton(SharedDashboardServices services, QWidget *parent = nullptr);
};

/// The system proxy.
class SystemProxyButton final : public QuickOptionCard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemProxyButton)

public:
    explicit SystemProxyButton(SharedDashboardServices services, QWidget *parent = nullptr);
};

/// The Android VPN.
class VpnButton final : public QuickOptionCard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VpnButton)

public:
    explicit VpnButton(SharedDashboardServices services, QWidget *parent = nullptr);
};
