#pragma once

#include <QWidget>

#include <functional>

class StateContainer;
class UiHost;
class WifiNameService;

/// What the advanced settings pages work with.
struct AdvancedSettingsServices
{
    StateContainer *container = nullptr;
    /// Messages and dialogs over the window.
    UiHost *ui = nullptr;
    /// The Wi-Fi name and its permission; absent: the permission row does nothing.
    WifiNameService *wifi = nullptr;
    /// The network settings list; the page offers it when given.
    std::function<QWidget *()> networkSettings;
    /// The global added rules page; the page offers it when given.
    std::function<QWidget *()> addedRulesPage;
    /// The scripts page; the page offers it when given.
    std::function<QWidget *()> scriptsPage;
};

/// "Advanced configuration": network, on demand, DNS, added rules and
/// scripts, each opening its own page.
class AdvancedConfigView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdvancedConfigView)

public:
    explicit AdvancedConfigView(AdvancedSettingsServices services, QWidget *parent = nullptr);

private:
    AdvancedSettingsServices m_services;
};

/// The "Application" page: the application switches under their title.
[[nodiscard]] QWidget *makeApplicationSettingPage(StateContainer &container);
