#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <vector>

#include "enum/Enums.h"
#include "models/NavigationState.h"
#include "providers/StateContainer.h"

class QHBoxLayout;

namespace material
{
    class Ink;
}

/// One destination of the bottom bar: the icon in its indicator pill, an
/// optional dot badge, and the short label below.
class HomeNavDestination final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeNavDestination)

public:
    /// A dot on the icon's corner.
    struct Badge
    {
        int size = 8;
        /// Absent: the theme's error colour, the badge's default.
        std::optional<QColor> color;

        bool operator==(const Badge &) const = default;
    };

    HomeNavDestination(char32_t icon, const QString &label, QWidget *parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setBadge(std::optional<Badge> badge);
    [[nodiscard]] const std::optional<Badge> &badge() const { return m_badge; }

    [[nodiscard]] QColor iconColor() const;
    [[nodiscard]] QColor labelColor() const;
    [[nodiscard]] std::optional<QColor> badgeColor() const;
    /// Where the indicator pill sits.
    [[nodiscard]] QRectF indicatorRect() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    bool m_selected = false;
    std::optional<Badge> m_badge;
    material::Ink *m_ink;
};

/// The bottom navigation bar of the narrow layout: one destination per page
/// of the layout; a tap writes the current page label.
class HomeNavigationBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeNavigationBar)

public:
    static constexpr int barHeight = 80;
    static constexpr int iconSize = 24;
    /// The support destination's dot.
    static constexpr QRgb supportDotColor = 0xFF22C55E;

    /// `container` must outlive the bar.
    explicit HomeNavigationBar(StateContainer &container, QWidget *parent = nullptr);
    ~HomeNavigationBar() override;

    [[nodiscard]] const std::vector<HomeNavDestination *> &destinations() const { return m_destinations; }
    [[nodiscard]] HomeNavDestination *destinationFor(PageLabel label) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void apply(const NavigationState &state);
    void refreshBadges();
    /// The page of destination `index`: destinations follow the shown items.
    [[nodiscard]] PageLabel labelAt(size_t index) const;

    StateContainer &m_container;
    QHBoxLayout *m_row;
    std::vector<HomeNavDestination *> m_destinations;
    SharedList<NavigationItem> m_shownItems;
    StateSubscription m_navigation;
    StateSubscription m_unread;
};
