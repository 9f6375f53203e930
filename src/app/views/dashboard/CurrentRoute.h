#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "providers/StateContainer.h"
#include "views/dashboard/DashboardServices.h"

class EmojiText;
class QVBoxLayout;

namespace material
{
    class Button;
    class TextLabel;
}

/// What the current route card shows.
struct CurrentRouteState
{
    QString selectedName;
    bool hasProfile = false;
    Mode mode = Mode::rule;
    /// The route that global mode really uses; empty outside global mode.
    QString globalName;

    bool operator==(const CurrentRouteState &) const = default;
    [[nodiscard]] QString toString() const;
};
size_t qHash(const CurrentRouteState &state, size_t seed = 0);

extern const DerivedProvider<CurrentRouteState> currentRouteStateProvider;

/// The warning under the current route in global mode: domestic sites take
/// the overseas route too (and are billed at its rate when above 1); offers
/// to switch back to rule mode.
class GlobalModeBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GlobalModeBanner)

public:
    GlobalModeBanner(int rate, std::function<void()> onSwitch, QWidget *parent = nullptr);

    [[nodiscard]] QString text() const;
    [[nodiscard]] material::Button *switchButton() const { return m_switch; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    material::TextLabel *m_text;
    material::Button *m_switch;
};

/// The card naming the route in use; a tap leads to the proxies page.
class CurrentRoute final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CurrentRoute)

public:
    /// `services` must outlive the card.
    explicit CurrentRoute(SharedDashboardServices services, QWidget *parent = nullptr);

    [[nodiscard]] QString title() const;
    /// The banner while in global mode, else nullptr.
    [[nodiscard]] GlobalModeBanner *banner() const { return m_banner; }

private:
    void showState(const CurrentRouteState &state);

    SharedDashboardServices m_services;
    StateContainer &m_container;
    QVBoxLayout *m_column;
    QVBoxLayout *m_titleSlot;
    EmojiText *m_title = nullptr;
    QString m_titleText;
    QWidget *m_bannerHolder;
    GlobalModeBanner *m_banner = nullptr;
    StateSubscription m_subscription;
};
