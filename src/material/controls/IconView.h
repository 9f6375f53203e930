#pragma once

#include "theme/Colors.h"
#include "theme/Icons.h"

#include <QWidget>

#include <optional>

namespace material
{
    /// Shows one glyph of the icon font in a colour role of the theme.
    class IconView final : public QWidget
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(IconView)

    public:
        explicit IconView(QWidget *parent = nullptr);
        explicit IconView(Icon icon, int size = 24, QWidget *parent = nullptr);

        Icon icon() const { return m_icon; }
        void setIcon(Icon icon);

        int iconSize() const { return m_size; }
        void setIconSize(int size);

        /// Colour role (on-surface-variant by default); a fixed colour overrides it.
        void setColorRole(ColorRole role);
        void setColor(std::optional<QColor> color);

        QSize sizeHint() const override { return { m_size, m_size }; }
        QSize minimumSizeHint() const override { return sizeHint(); }

    protected:
        void paintEvent(QPaintEvent *event) override;

    private:
        Icon m_icon = Icon::circle;
        int m_size = 24;
        ColorRole m_role = &ColorScheme::onSurfaceVariant;
        std::optional<QColor> m_color;
    };
}
