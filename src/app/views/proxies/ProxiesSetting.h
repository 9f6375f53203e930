#pragma once

#include <QWidget>

#include <vector>

#include "models/ProxiesStyleProps.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"

class QVBoxLayout;

/// Writes one field of the proxies style; nothing is stored when the value
/// is the current one.
template <class F> void updateProxiesStyle(StateContainer &container, F change)
{
    container.notifier(proxiesStyleSettingProvider).update([&change](const ProxiesStyleProps &current) {
        ProxiesStyleProps next = current;
        change(next);
        return next;
    });
}

/// The settings sheet of the proxies page: presentation, sort, layout, card
/// size and (for the list) the group icon style; every choice applies at once.
class ProxiesSetting final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxiesSetting)

public:
    explicit ProxiesSetting(StateContainer &container, QWidget *parent = nullptr);
    ~ProxiesSetting() override;

    /// Whether the icon-style section shows (list presentation only).
    [[nodiscard]] bool isIconStyleShown() const;

private:
    void rebuild(const ProxiesStyleProps &props);

    StateContainer &m_container;
    QVBoxLayout *m_column;
    std::optional<ProxiesStyleProps> m_shown;
    std::vector<StateSubscription> m_subscriptions;
};
