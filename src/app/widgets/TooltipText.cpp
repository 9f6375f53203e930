/*
 * Paints a text in a theme colour role and offers the full text as a tooltip only while it does
 * not fit. Whether it fits depends on text, font, width and line limit, so a change to any of them
 * ends in refresh(), which decides anew and repaints.
 */
#include "widgets/TooltipText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

#include "theme/Theme.h"
#include "widgets/WidgetExt.h"

TooltipText::TooltipText(const QString &text, material::TextStyle style, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_style(style)
{
    setObjectName(QStringLiteral("tooltipText"));
    setFont(material::TypeScale::font(style));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&material::Theme::instance(), &material::Theme::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

void TooltipText::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    refresh();
}

void TooltipText::setTextStyle(material::TextStyle style)
{
    // The font is set before refresh(), which measures with font().
    m_style = style;
    setFont(material::TypeScale::font(style));
    updateGeometry();
    refresh();
}

void TooltipText::setColorRole(material::ColorRole role)
{
    m_role = role;
    update();
}

void TooltipText::setMaxLines(int lines)
{
    // Zero or negative limits count as one line.
    m_maxLines = std::max(1, lines);
    updateGeometry();
    refresh();
}

QSize TooltipText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const int lines = m_maxLines;
    // The width is that of the whole text on one line, rounded up plus 1: 80.2 gives 82. The
    // height reserves all permitted lines, even for a short text.
    return { static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))) + 1,
        static_cast<int>(std::ceil(metrics.height() * lines)) };
}

QSize TooltipText::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout squeeze the text until it is elided.
    return { 0, sizeHint().height() };
}

void TooltipText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void TooltipText::refresh()
{
    m_overflowing = WidgetExt::computeTextIsOverflow(m_text, font(), width(), m_maxLines);
    setToolTip(m_overflowing ? m_text : QString());
    update();
}

void TooltipText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(WidgetExt::role(m_role));
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    if (m_maxLines <= 1) {
        const QString shown = metrics.elidedText(m_text, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        return;
    }
    // Several lines are wrapped without an ellipsis.
    painter.drawText(rect(), Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap, m_text);
}
