#pragma once

#include "theme/Icons.h"

#include <QAbstractButton>

#include <optional>

namespace material
{
    class Ink;

    enum class IconButtonVariant
    {
        standard,
        filled,
        tonal,
        outlined,
    };

    /// A material icon button. When checkable it is a toggle whose selected
    /// state may show another glyph.
    class IconButton final : public QAbstractButton
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(IconButton)

    public:
        explicit IconButton(QWidget *parent = nullptr);
        explicit IconButton(
            Icon icon, IconButtonVariant variant = IconButtonVariant::standard, QWidget *parent = nullptr);

        Icon glyph() const { return m_icon; }
        void setGlyph(Icon icon);

        /// Glyph shown while checked (defaults to the normal glyph).
        void setSelectedGlyph(std::optional<Icon> icon);

        IconButtonVariant variant() const { return m_variant; }
        void setVariant(IconButtonVariant variant);

        /// Glyph size in pixels (24 by default).
        int glyphSize() const { return m_glyphSize; }
        void setGlyphSize(int size);

        /// Compactness from 0 (40 px container) down to -3 (28 px).
        int density() const { return m_density; }
        void setDensity(int density);

        /// Overrides the content colour of the standard variant (e.g. for app bars).
        void setContentColor(std::optional<QColor> color);

        QSize sizeHint() const override;
        QSize minimumSizeHint() const override { return sizeHint(); }

    protected:
        void paintEvent(QPaintEvent *event) override;

    private:
        int containerSize() const;
        QRectF circleRect() const;

        Ink *m_ink;
        Icon m_icon = Icon::moreVert;
        std::optional<Icon> m_selectedIcon;
        IconButtonVariant m_variant = IconButtonVariant::standard;
        int m_glyphSize = 24;
        int m_density = 0;
        std::optional<QColor> m_contentColor;
    };
}
