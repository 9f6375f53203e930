#pragma once

#include "theme/Colors.h"

#include <QPainterPath>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace material
{
    /// The raised surface of an overlay (dialog, sheet, menu): a rounded
    /// rectangle in a colour role that holds the overlay's content.
    class OverlaySurface final : public QWidget
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(OverlaySurface)

    public:
        explicit OverlaySurface(QWidget *parent = nullptr);

        void setColorRole(ColorRole role);
        /// A fixed colour instead of the role (may be transparent).
        void setColor(std::optional<QColor> color);
        QColor color() const;

        void setCornerRadii(qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft);
        void setCornerRadius(qreal radius) { setCornerRadii(radius, radius, radius, radius); }

        /// Shadow level the overlay draws under the surface.
        int elevation() const { return m_elevation; }
        void setElevation(int level) { m_elevation = level; }

        /// Replaces the content (taking ownership); the old content is deleted.
        void setContent(QWidget *content);
        QWidget *content() const { return m_content; }

        QVBoxLayout *contentLayout() const { return m_layout; }

        QPainterPath shape(const QRectF &rect) const;
        qreal maxRadius() const;

    protected:
        void paintEvent(QPaintEvent *event) override;

    private:
        QVBoxLayout *m_layout;
        QWidget *m_content = nullptr;
        ColorRole m_role = &ColorScheme::surfaceContainerHigh;
        std::optional<QColor> m_color;
        qreal m_radii[4] = { 28, 28, 28, 28 };
        int m_elevation = 0;
    };
}
