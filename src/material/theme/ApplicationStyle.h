#pragma once

#include "color/ColorScheme.h"

#include <QPalette>
#include <QProxyStyle>

namespace material
{
    /// The app-wide look of Qt's own widgets that the toolkit does not draw
    /// itself (tool tips, scroll bars, plain text inputs, menus, sliders and
    /// progress bars), on top of Fusion. It paints from the palette and the
    /// current theme at paint time, so a theme change is only a palette change:
    /// nothing is re-polished.
    class ApplicationStyle final : public QProxyStyle
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(ApplicationStyle)

    public:
        ApplicationStyle();

        /// The application palette for a scheme.
        static QPalette palette(const ColorScheme &scheme);

        /// Corner radius of tool tips and menus.
        static constexpr qreal popupRadius = 4;

        void polish(QWidget *widget) override;
        void unpolish(QWidget *widget) override;
        using QProxyStyle::polish;
        using QProxyStyle::unpolish;

        int pixelMetric(
            PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
        int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
            QStyleHintReturn *returnData = nullptr) const override;
        QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
        QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
            const QWidget *widget) const override;
        QSize sizeFromContents(
            ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const override;
        void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
            const QWidget *widget = nullptr) const override;
        void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
            const QWidget *widget = nullptr) const override;
        void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
            const QWidget *widget = nullptr) const override;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;
    };
}
