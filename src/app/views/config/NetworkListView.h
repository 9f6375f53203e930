#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "providers/StateContainer.h"
#include "views/config/WatchedRow.h"

class AppLocalizations;

/// What the network rows need: the state they watch and write, and the
/// setup action's guarded transport switches.
struct NetworkRowServices
{
    StateContainer *container = nullptr;
    /// Turns the system proxy on or off; refuses (false, with a notice) to
    /// leave no transport on.
    std::function<bool(bool on)> setSystemProxyByUser;
    /// The same for TUN.
    std::function<bool(bool on)> setEnhancedByUser;
};

/// One row of the network settings: a list row that follows one settings
/// field and writes it back through its container (or the setup action).
class NetworkSettingItem : public WatchedRow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkSettingItem)

protected:
    /// A switch row's title and subtitle.
    struct SwitchTexts
    {
        QString title;
        std::optional<QString> subtitle;
    };
    using SwitchTextsOf = std::function<SwitchTexts(const AppLocalizations &texts)>;

    explicit NetworkSettingItem(const QString &objectName, QWidget *parent);

    /// Shows a switch row named `switchName` on the value `select` picks
    /// from `provider`, built anew on every change; `change` asks for the
    /// new value, and the switch then shows what the state holds.
    template <class P, class S>
    void followSwitch(StateContainer *container, const P &provider, S select, SwitchTextsOf texts,
        const QString &switchName, std::function<void(bool)> change)
    {
        const P *source = &provider;
        std::function<bool()> current = [container, source, select] { return select(container->read(*source)); };
        follow(*container, provider, select, [this, texts, switchName, change, current](bool on) {
            return switchRow(texts, on, switchName, change, current);
        });
    }

private:
    [[nodiscard]] ListItem *switchRow(const SwitchTextsOf &texts, bool on, const QString &switchName,
        const std::function<void(bool)> &change, const std::function<bool()> &current);
};

/// The system-proxy switch.
class SystemProxyItem final : public NetworkSettingItem
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemProxyItem)

public:
    explicit SystemProxyItem(const NetworkRowServices &services, QWidget *parent = nullptr);
};

/// The domains that bypass the system proxy, edited as a list.
class BypassDomainItem final : public NetworkSettingItem
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BypassDomainItem)

public:
    explicit BypassDomainItem(const NetworkRowServices &services, QWidget *parent = nullptr);
};

/// The TUN (enhanced mode) switch.
class TUNItem final : public NetworkSettingItem
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUNItem)

public:
    explicit TUNItem(const NetworkRowServices &services, QWidget *parent = nullptr);
};

/// Whether the system DNS is set while TUN runs.
class AutoSetSystemDnsItem final : public NetworkSettingItem
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoSetSystemDnsItem)

public:
    explicit AutoSetSystemDnsItem(const NetworkRowServices &services, QWidget *parent = nullptr);
};

/// The TUN stack, chosen in an options dialog.
class TunStackItem final : public NetworkSettingItem
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunStackItem)

public:
    explicit TunStackItem(const NetworkRowServices &services, QWidget *parent = nullptr);
};

/// The VPN switch of the dashboard's VPN sheet.
class VPNItem final : public NetworkSettingItem
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VPNItem)

public:
    explicit VPNItem(const NetworkRowServices &services, QWidget *parent = nullptr);
};

/// The VPN's HTTP proxy switch of the dashboard's VPN sheet.
class VpnSystemProxyItem final : public NetworkSettingItem
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VpnSystemProxyItem)

public:
    explicit VpnSystemProxyItem(const NetworkRowServices &services, QWidget *parent = nullptr);
};

/// The network settings: "System" (system proxy, bypass domains) and
/// "Options" (TUN, automatic system DNS, TUN stack).
class NetworkListView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkListView)

public:
    explicit NetworkListView(const NetworkRowServices &services, QWidget *parent = nullptr);
};
