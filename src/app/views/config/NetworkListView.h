#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "providers/StateContainer.h"
#include "views/config/ConfigRows.h"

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
class NetworkSettingItem final : public WatchedRow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkSettingItem)

public:
    /// A switch row's title and subtitle.
    struct SwitchTexts
    {
        QString title;
        std::optional<QString> subtitle;
    };
    using SwitchTextsOf = std::function<SwitchTexts(const AppLocalizations &texts)>;

    explicit NetworkSettingItem(const QString &objectName, QWidget *parent = nullptr);

    /// Shows a switch row named `switchName` on the value `select` picks
    /// from `provider`, built anew on every change; `change` asks for the
    /// new value, and the switch then shows what the state holds.
    template <class P, class S>
    void followSwitch(StateContainer *container, const P &provider, S select, SwitchTextsOf texts,
        const QString &switchName, std::function<void(bool)> change)
    {
        const P *source = &provider;
        std::function<bool()> current = [container, source, select] { return select(container->read(*source)); };
        followInRow(*this, *container, provider, select, [this, texts, switchName, change, current](bool on) {
            return switchRow(texts, on, switchName, change, current);
        });
    }

private:
    [[nodiscard]] ListItem *switchRow(const SwitchTextsOf &texts, bool on, const QString &switchName,
        const std::function<void(bool)> &change, const std::function<bool()> &current);
};

/// The system-proxy switch.
[[nodiscard]] NetworkSettingItem *systemProxyItem(const NetworkRowServices &services);
/// The domains that bypass the system proxy, edited as a list.
[[nodiscard]] NetworkSettingItem *bypassDomainItem(const NetworkRowServices &services);
/// The TUN (enhanced mode) switch.
[[nodiscard]] NetworkSettingItem *tunItem(const NetworkRowServices &services);
/// Whether the system DNS is set while TUN runs.
[[nodiscard]] NetworkSettingItem *autoSetSystemDnsItem(const NetworkRowServices &services);
/// The TUN stack, chosen in an options dialog.
[[nodiscard]] NetworkSettingItem *tunStackItem(const NetworkRowServices &services);
/// The VPN switch of the dashboard's VPN sheet.
[[nodiscard]] NetworkSettingItem *vpnItem(const NetworkRowServices &services);
/// The VPN's HTTP proxy switch of the dashboard's VPN sheet.
[[nodiscard]] NetworkSettingItem *vpnSystemProxyItem(const NetworkRowServices &services);

/// The network settings: "System" (system proxy, bypass domains) and
/// "Options" (TUN, automatic system DNS, TUN stack).
class NetworkListView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkListView)

public:
    explicit NetworkListView(const NetworkRowServices &services, QWidget *parent = nullptr);
};
