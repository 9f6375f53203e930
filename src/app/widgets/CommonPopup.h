#pragma once

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>

#include "models/PopupMenuItemData.h"
#include "overlays/Overlay.h"

class AnimatedCrossSlide;
class QAbstractButton;
class QVBoxLayout;

/// Places a popup so that its right edge sits at the anchor, at least 16 px
/// from the right and bottom window edges.
namespace OverflowAwareLayout
{
    inline constexpr qreal edgeMargin = 16;

    /// Top-left of a child of `child` size in `space` for the anchor `offset`:
    /// x = offset.x − width within [0, space width − 16 − width], y = offset.y
    /// within [0, space height − 16 − height]. A child too large for that
    /// range is pinned to 0 on that axis.
    [[nodiscard]] QPointF place(const QPointF &offset, const QSizeF &child, const QSizeF &space);
}

/// The popup route: no dimming, closes on a press outside, and follows its
/// anchor; opens and closes with the back-out curve over 250 ms.
class CommonPopupRoute final : public material::Overlay
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonPopupRoute)

public:
    static constexpr int durationMs = 250;
    /// The anchor is moved this far before placing (right, up).
    static constexpr QPointF anchorShift { 48, -8 };

    /// `anchor` gives the anchor point in window coordinates, asked on every layout.
    CommonPopupRoute(QWidget *content, std::function<QPointF()> anchor, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *content() const;
    [[nodiscard]] QPointF anchor() const { return m_anchor ? m_anchor() : QPointF(); }
    [[nodiscard]] QRect popupGeometry() const;
    /// A fresh identifier per opening.
    [[nodiscard]] QString barrierLabel() const { return m_label; }

    /// The route value through the back-out curve.
    [[nodiscard]] static qreal curve(qreal t);

protected:
    void layoutSurface(qreal t) override;
    QTransform snapshotTransform(qreal t, const QRectF &surfaceRect) const override;
    qreal snapshotOpacity(qreal t) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<QPointF()> m_anchor;
    QString m_label;
};

/// Wraps a target (usually an icon button) that opens a popup anchored to it.
class CommonPopupBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonPopupBox)

public:
    /// Opens the popup; the offset is added to the anchor.
    using Open = std::function<void(QPointF offset)>;

    /// `popup` builds the content anew for every opening.
    CommonPopupBox(
        std::function<QWidget *(Open open)> targetBuilder, std::function<QWidget *()> popup, QWidget *parent = nullptr);

    void open(QPointF offset = {});
    [[nodiscard]] bool isOpen() const { return m_route != nullptr; }
    [[nodiscard]] CommonPopupRoute *route() const { return m_route; }
    [[nodiscard]] QWidget *target() const { return m_target; }
    /// The target's top-left in window coordinates plus the requested offset.
    [[nodiscard]] QPointF anchor() const;

private:
    std::function<QWidget *()> m_popup;
    QPointer<QWidget> m_target;
    QPointer<CommonPopupRoute> m_route;
    QPointF m_offset;
};

/// One level of a popup menu: its entries, and a sub-menu that slides in
/// over them when an entry with sub-items is pressed.
class CommonPopupMenuLevel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonPopupMenuLevel)

public:
    CommonPopupMenuLevel(
        const QList<PopupMenuItemData> &items, int minWidth, int itemPadding, int fontSize, QWidget *parent = nullptr);

    [[nodiscard]] bool isShowingSubMenu() const { return m_showingSub; }
    [[nodiscard]] QString subMenuTitle() const { return m_subTitle; }
    [[nodiscard]] CommonPopupMenuLevel *subLevel() const { return m_subLevel; }
    [[nodiscard]] QList<QAbstractButton *> entries() const { return m_entries; }
    [[nodiscard]] QWidget *itemList() const { return m_list; }

    void openSubMenu(const PopupMenuItemData &item);
    void closeSubMenu();

private:
    QWidget *buildEntry(const PopupMenuItemData &item);

    int m_minWidth;
    int m_itemPadding;
    int m_fontSize;
    QWidget *m_list;
    QWidget *m_subHolder;
    AnimatedCrossSlide *m_switch;
    QList<QAbstractButton *> m_entries;
    QPointer<CommonPopupMenuLevel> m_subLevel;
    QString m_subTitle;
    bool m_showingSub = false;
};

/// The app's popup menu card: entries, dividers, danger entries and sliding sub-menus.
class CommonPopupMenu final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonPopupMenu)

public:
    static constexpr int minWidth = 200;
    static constexpr int itemPadding = 16;
    static constexpr int fontSize = 15;
    static constexpr int cornerRadius = 14;

    explicit CommonPopupMenu(const QList<PopupMenuItemData> &items, QWidget *parent = nullptr);

    [[nodiscard]] CommonPopupMenuLevel *rootLevel() const { return m_level; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CommonPopupMenuLevel *m_level;
};
