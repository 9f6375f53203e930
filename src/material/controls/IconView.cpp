/*
 * Draws one theme glyph centred in a fixed-size widget. Setters store their value and schedule a
 * repaint; paintEvent() resolves the colour anew from the current theme each time, so no colour is
 * cached here.
 */
#include "controls/IconView.h"

#include "theme/Theme.h"

#include <QPainter>

namespace material
{
    IconView::IconView(QWidget *parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    IconView::IconView(Icon icon, int size, QWidget *parent)
        : IconView(parent)
    {
        m_icon = icon;
        // Keeps the size at 1 px or more, so the size hint and glyph square are not empty; 0 or -5
        // becomes 1.
        m_size = std::max(1, size);
    }

    void IconView::setIcon(Icon icon)
    {
        m_icon = icon;
        update();
    }

    void IconView::setIconSize(int size)
    {
        m_size = std::max(1, size);
        updateGeometry();
        update();
    }

    void IconView::setColorRole(ColorRole role)
    {
        m_role = role;
        update();
    }

    void IconView::setColor(std::optional<QColor> color)
    {
        m_color = color;
        update();
    }

    void IconView::paintEvent(QPaintEvent *)
    {
        const Theme &theme = Theme::instance();
        QColor color = m_color.value_or(theme.color(m_role));
        // Disabled wins over both the role and a fixed colour.
        if (!isEnabled())
            color = theme.color(&ColorScheme::onSurface, StateOpacity::disabledContent);
        QPainter p(this);
        const QRectF r(QRectF(rect()).center() - QPointF(m_size / 2.0, m_size / 2.0), QSizeF(m_size, m_size));
        Icons::paint(p, r, m_icon, color, layoutDirection() == Qt::RightToLeft && Icons::isDirectional(m_icon));
    }
}
