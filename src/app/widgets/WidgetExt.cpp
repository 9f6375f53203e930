/*
 * Small helpers without state of their own for colours, fonts, text measuring and layouts. role()
 * reads the theme's scheme at each call, so a colour stored by the caller does not follow a later
 * change of scheme.
 */
#include "widgets/WidgetExt.h"

#include <QFontMetricsF>
#include <QLayout>
#include <QLayoutItem>
#include <QTextLayout>
#include <QWidget>

#include <cmath>

#include "theme/Theme.h"

namespace WidgetExt
{
    QColor withAlpha(QColor color, int alpha)
    {
        color.setAlpha(qBound(0, alpha, 255));
        return color;
    }

    QColor role(material::ColorRole role)
    {
        // fromRgb() ignores the alpha bits, which makes the result opaque.
        return QColor::fromRgb(material::Theme::instance().scheme().*role);
    }

    QFont font(material::TextStyle style, bool bold)
    {
        QFont result = material::TypeScale::font(style);
        if (bold)
            result.setWeight(QFont::Bold);
        return result;
    }

    bool computeTextIsOverflow(const QString &text, const QFont &font, qreal maxWidth, int maxLines)
    {
        if (text.isEmpty())
            return false;
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(maxLines <= 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        bool tooWide = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Unwrapped lines still need a finite width (the layout works in fixed point).
            line.setLineWidth(maxLines <= 1 ? 1e6 : maxWidth);
            ++lines;
            // The tolerance keeps a line that fits exactly from counting as too wide through
            // rounding.
            if (line.naturalTextWidth() > maxWidth + 1e-6)
                tooWide = true;
        }
        layout.endLayout();
        // With maxLines 2 a third line makes this true; a limit of zero or less counts as one.
        return lines > std::max(1, maxLines) || tooWide;
    }

    qreal measuredLineHeight(material::TextStyle style)
    {
        return QFontMetricsF(material::TypeScale::font(style)).height();
    }

    QMargins rounded(const QMarginsF &margins)
    {
        return margins.toMargins();
    }

    void clearLayout(QWidget *widget)
    {
        QLayout *layout = widget->layout();
        if (!layout)
            return;
        // takeAt() hands over the item, so it and its widget are deleted here, at once and not
        // through deleteLater(). A widget in the layout must therefore not trigger this from its
        // own signal.
        while (QLayoutItem *item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
}
