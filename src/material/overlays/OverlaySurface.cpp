/*
 * Draws a filled rounded rectangle and holds one content widget in a layout without margins. The
 * fill is a fixed colour if one is set, else the theme's colour for the role, looked up on each
 * paint. Corner radii are stored as asked and limited only when the path is built, so they adapt
 * to the size of the moment.
 */
#include "overlays/OverlaySurface.h"

#include "internal/Decoration.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace material
{
    OverlaySurface::OverlaySurface(QWidget *parent)
        : QWidget(parent)
        , m_layout(new QVBoxLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        // The surface moves and is snapshotted as a whole; what its controls draw goes with it.
        Decoration::markHost(this);
    }

    void OverlaySurface::setColorRole(ColorRole role)
    {
        m_role = role;
        // A fixed colour wins in color(), so it must be dropped for the new role to show.
        m_color.reset();
        update();
    }

    void OverlaySurface::setColor(std::optional<QColor> color)
    {
        m_color = color;
        update();
    }

    QColor OverlaySurface::color() const
    {
        return m_color.value_or(Theme::instance().color(m_role));
    }

    void OverlaySurface::setCornerRadii(qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft)
    {
        m_radii[0] = std::max<qreal>(0, topLeft);
        m_radii[1] = std::max<qreal>(0, topRight);
        m_radii[2] = std::max<qreal>(0, bottomRight);
        m_radii[3] = std::max<qreal>(0, bottomLeft);
        update();
    }

    qreal OverlaySurface::maxRadius() const
    {
        return *std::max_element(std::begin(m_radii), std::end(m_radii));
    }

    void OverlaySurface::setContent(QWidget *content)
    {
        // Without this check, setting the same widget again would schedule the deletion of the
        // content being kept.
        if (m_content == content)
            return;
        if (m_content) {
            m_layout->removeWidget(m_content);
            // Deferred, so the old content may itself trigger the replacement from one of its own
            // handlers.
            m_content->deleteLater();
        }
        m_content = content;
        if (content)
            m_layout->addWidget(content);
    }

    QPainterPath OverlaySurface::shape(const QRectF &r) const
    {
        // No radius may pass half the shorter side, or neighbouring arcs would overlap: in a 40 by
        // 20 rectangle a radius of 28 becomes 10.
        const qreal limit = std::min(r.width(), r.height()) / 2;
        const qreal tl = std::min(m_radii[0], limit);
        const qreal tr = std::min(m_radii[1], limit);
        const qreal br = std::min(m_radii[2], limit);
        const qreal bl = std::min(m_radii[3], limit);
        QPainterPath path;
        path.moveTo(r.left() + tl, r.top());
        path.lineTo(r.right() - tr, r.top());
        // Angles count anticlockwise from three o'clock, so 90 with a sweep of -90 runs clockwise
        // from the top to the right side. With a zero radius the lines already meet in the corner
        // and the arc is left out.
        if (tr > 0)
            path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
        path.lineTo(r.right(), r.bottom() - br);
        if (br > 0)
            path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
        path.lineTo(r.left() + bl, r.bottom());
        if (bl > 0)
            path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
        path.lineTo(r.left(), r.top() + tl);
        if (tl > 0)
            path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
        path.closeSubpath();
        return path;
    }

    void OverlaySurface::paintEvent(QPaintEvent *)
    {
        const QColor fill = color();
        if (fill.alpha() == 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape(QRectF(rect())), fill);
    }
}
