/*
 * Lays out and paints a list row: a leading slot, a headline with optional supporting text, and a
 * trailing slot. Icons and texts are painted in paintEvent(), while slot widgets are real children
 * placed by layoutSlots(); both use the same paddings and slot widths, so they must change
 * together. Setters that affect size call updateGeometry(), and those for the slots also place the
 * children again. Press and focus feedback comes from an Ink and is painted only while the row is
 * clickable.
 */
#include "controls/ListTile.h"

#include "controls/Ink.h"
#include "internal/TextFit.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace material
{
    namespace
    {
        // Horizontal measures in pixels. Start and end follow the reading direction, so they swap
        // sides in right-to-left layouts.
        constexpr int paddingStart = 16;
        constexpr int paddingEnd = 24;
        constexpr int gap = 16;
        constexpr int tileIconPx = 24;

        // Lays text out in at most maxLines lines of the width, eliding the last.
        QStringList wrapLines(const QString &text, const QFont &font, qreal width, int maxLines)
        {
            QStringList lines;
            if (text.isEmpty() || width <= 0)
                return lines;
            QTextLayout layout(text, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            QList<std::pair<int, int>> ranges;
            layout.beginLayout();
            // The whole text is laid out, even beyond maxLines, because the number of lines tells
            // whether anything is cut off.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                ranges.append({ line.textStart(), line.textLength() });
            }
            layout.endLayout();
            const qsizetype count = std::min<qsizetype>(maxLines, ranges.size());
            for (qsizetype i = 0; i < count; ++i) {
                // True only for the final visible line when more text follows. With five lines and
                // maxLines 2 it is the second; with two lines it is neither.
                const bool lastShown = i == count - 1 && ranges.size() > count;
                const QString part
                    = lastShown ? text.mid(ranges[i].first) : text.mid(ranges[i].first, ranges[i].second);
                // The cut line takes all the remaining text, so eliding has something to shorten
                // and adds the ellipsis. simplified() turns line breaks into spaces, which keeps
                // the result on one line.
                lines.append(lastShown ? QFontMetricsF(font).elidedText(part.simplified(), Qt::ElideRight, width)
                                       : part.trimmed());
            }
            return lines;
        }
    }

    namespace
    {
        // A replaced slot widget may be the sender of the call that replaces it.
        void retire(QPointer<QWidget> &widget)
        {
            // The widget must not be null. It is hidden at once, but deleted only when control
            // returns to the event loop, so a signal handler of that widget can finish. The
            // caller's pointer is cleared here, so width and layout calculations stop counting it
            // immediately.
            widget->hide();
            widget->deleteLater();
            widget = nullptr;
        }
    }

    ListTile::ListTile(QWidget *parent)
        : QAbstractButton(parent)
        , m_ink(new Ink(this))
    {
        // The widget's own font serves as the headline font: sizeHint() measures with it and
        // paintEvent() draws with it. The headline itself is stored as the button's text.
        setFont(TypeScale::font(TextStyle::bodyLarge));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // The fixed vertical policy makes layouts use the height from sizeHint(), so rows do not
        // stretch.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    ListTile::ListTile(const QString &headline, const QString &supportingText, QWidget *parent)
        : ListTile(parent)
    {
        setText(headline);
        m_supporting = supportingText;
    }

    void ListTile::setHeadline(const QString &headline)
    {
        setText(headline);
        updateGeometry();
        update();
    }

    void ListTile::setSupportingText(const QString &text)
    {
        m_supporting = text;
        updateGeometry();
        update();
    }

    void ListTile::setSupportingLines(int lines)
    {
        // tileHeight() has heights for one or two supporting lines only; 0 becomes 1 and 5 becomes
        // 2.
        m_supportingLines = std::clamp(lines, 1, 2);
        updateGeometry();
        update();
    }

    void ListTile::setLeadingIcon(std::optional<Icon> icon)
    {
        m_leadingIcon = icon;
        // The leading slot holds an icon or a widget, not both. Setting an icon retires the
        // widget, but clearing the icon leaves a widget in place.
        if (icon && m_leadingWidget)
            retire(m_leadingWidget);
        updateGeometry();
        layoutSlots();
        update();
    }

    // The tile becomes the parent and owner of the widget, and a previous one is deleted. Passing
    // the current widget again keeps it; passing null empties the slot, including its icon.
    void ListTile::setLeadingWidget(QWidget *widget)
    {
        if (m_leadingWidget && m_leadingWidget != widget)
            retire(m_leadingWidget);
        m_leadingWidget = widget;
        m_leadingIcon.reset();
        if (widget) {
            widget->setParent(this);
            // Needed because setParent() hides a widget.
            widget->show();
        }
        updateGeometry();
        // A new size hint does not always lead to a resize, so the slots are placed here instead
        // of waiting for resizeEvent().
        layoutSlots();
    }

    void ListTile::setTrailingIcon(std::optional<Icon> icon)
    {
        m_trailingIcon = icon;
        updateGeometry();
        layoutSlots();
        update();
    }

    void ListTile::setTrailingText(const QString &text)
    {
        m_trailingText = text;
        updateGeometry();
        layoutSlots();
        update();
    }

    void ListTile::setTrailingWidget(QWidget *widget)
    {
        // Same ownership as for the leading widget: the old one is deleted later, unless it is
        // passed in again.
        if (m_trailingWidget && m_trailingWidget != widget)
            retire(m_trailingWidget);
        m_trailingWidget = widget;
        if (widget) {
            widget->setParent(this);
            widget->show();
        }
        updateGeometry();
        layoutSlots();
    }

    // A row that is not clickable takes no focus, paints no feedback and, in the mouse handlers,
    // lets presses pass to its parent.
    void ListTile::setClickable(bool clickable)
    {
        m_clickable = clickable;
        setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
        setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }

    void ListTile::setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

    void ListTile::setCornerRadius(qreal radius)
    {
        m_radius = std::max<qreal>(0, radius);
        update();
    }

    int ListTile::tileHeight() const
    {
        if (m_supporting.isEmpty())
            return 56;
        // The height follows the permitted number of lines, not the number the text needs. With
        // two lines allowed, a short supporting text still gives 88 px, so the height does not
        // depend on the row's width.
        return m_supportingLines > 1 ? 88 : 72;
    }

    int ListTile::leadingWidth() const
    {
        if (m_leadingWidget)
            return m_leadingWidget->sizeHint().width();
        return m_leadingIcon ? tileIconPx : 0;
    }

    int ListTile::trailingWidth() const
    {
        // The order sets which item determines the slot's width: widget, then icon, then text. A
        // result of 0 means an empty slot, for which sizeHint() and paintEvent() leave out the
        // gap.
        if (m_trailingWidget)
            return m_trailingWidget->sizeHint().width();
        if (m_trailingIcon)
            return tileIconPx;
        if (!m_trailingText.isEmpty())
            return QFontMetrics(TypeScale::font(TextStyle::labelSmall)).horizontalAdvance(m_trailingText);
        return 0;
    }

    QSize ListTile::sizeHint() const
    {
        const int leading = leadingWidth();
        const int trailing = trailingWidth();
        // Supporting text is assumed to spread evenly over its lines: 500 px on two lines asks for
        // 250. With a 120 px headline, a leading icon and no trailing item, the width is 16 + 24 +
        // 16 + 250 + 24 = 330. The text's share is capped at 360, so long texts wrap or are elided
        // instead of widening the row.
        const int textWidth = std::max(fontMetrics().horizontalAdvance(text()),
            QFontMetrics(TypeScale::font(TextStyle::bodyMedium)).horizontalAdvance(m_supporting)
                / std::max(1, m_supportingLines));
        int width = paddingStart + (leading ? leading + gap : 0) + std::min(textWidth, 360)
            + (trailing ? gap + trailing : 0) + paddingEnd;
        int height = tileHeight();
        if (m_trailingWidget)
            height = std::max(height, m_trailingWidget->sizeHint().height() + 16);
        return { width, height };
    }

    QSize ListTile::minimumSizeHint() const
    {
        return { paddingStart + paddingEnd + leadingWidth() + trailingWidth() + 48, tileHeight() };
    }

    void ListTile::resizeEvent(QResizeEvent *event)
    {
        QAbstractButton::resizeEvent(event);
        layoutSlots();
    }

    void ListTile::layoutSlots()
    {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        if (m_leadingWidget) {
            const QSize hint = m_leadingWidget->sizeHint();
            // Mirrors the slot by measuring from the other edge. In a 400 px row, a 50 px trailing
            // widget starts at 400 - 24 - 50 = 326, or at 24 in right-to-left layouts.
            const int x = rtl ? width() - paddingStart - hint.width() : paddingStart;
            m_leadingWidget->setGeometry(x, (height() - hint.height()) / 2, hint.width(), hint.height());
        }
        if (m_trailingWidget) {
            const QSize hint = m_trailingWidget->sizeHint();
            const int x = rtl ? paddingEnd : width() - paddingEnd - hint.width();
            m_trailingWidget->setGeometry(x, (height() - hint.height()) / 2, hint.width(), hint.height());
        }
    }

    // The button base class asks this to decide whether a mouse position counts as a hit, so the
    // whole rectangle reacts or none of it.
    bool ListTile::hitButton(const QPoint &pos) const
    {
        return m_clickable && rect().contains(pos);
    }

    void ListTile::mousePressEvent(QMouseEvent *event)
    {
        if (!m_clickable) {
            // An ignored mouse event goes on to the parent widget, which can then handle presses
            // on a plain row.
            event->ignore();
            return;
        }
        QAbstractButton::mousePressEvent(event);
    }

    void ListTile::mouseReleaseEvent(QMouseEvent *event)
    {
        if (!m_clickable) {
            event->ignore();
            return;
        }
        QAbstractButton::mouseReleaseEvent(event);
    }

    void ListTile::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        const bool enabled = isEnabled();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // A disabled row replaces every content role with faded on-surface, so icons and both
        // texts dim alike.
        const auto content = [&](ColorRole role) {
            return enabled ? QColor::fromRgb(s.*role) : withOpacity(s.onSurface, StateOpacity::disabledContent);
        };

        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        if (m_selected)
            p.fillPath(shape, QColor::fromRgb(s.secondaryContainer));
        // Painted above the selection fill but below icons and text, so the state layer does not
        // tint them.
        if (m_clickable)
            m_ink->paint(p, shape, m_selected ? QColor::fromRgb(s.onSecondaryContainer) : QColor::fromRgb(s.onSurface));

        // Slots along the row, mirrored in right-to-left text.
        const auto place = [&](qreal x, qreal w) { return rtl ? width() - x - w : x; };
        qreal start = paddingStart;
        if (m_leadingIcon) {
            const QRectF r(place(start, tileIconPx), (height() - tileIconPx) / 2.0, tileIconPx, tileIconPx);
            Icons::paint(p, r, *m_leadingIcon, content(&ColorScheme::onSurfaceVariant),
                rtl && Icons::isDirectional(*m_leadingIcon));
        }
        // Covers a leading widget too, which is a child and not painted here; the text has to
        // start after it just the same.
        const int leading = leadingWidth();
        if (leading > 0)
            start += leading + gap;
        qreal end = width() - paddingEnd;
        const int trailing = trailingWidth();
        if (trailing > 0) {
            const qreal tx = end - trailing;
            if (m_trailingIcon) {
                Icons::paint(p, QRectF(place(tx, tileIconPx), (height() - tileIconPx) / 2.0, tileIconPx, tileIconPx),
                    *m_trailingIcon, content(&ColorScheme::onSurfaceVariant),
                    rtl && Icons::isDirectional(*m_trailingIcon));
            } else if (!m_trailingText.isEmpty() && !m_trailingWidget) {
                p.setFont(TypeScale::font(TextStyle::labelSmall));
                p.setPen(content(&ColorScheme::onSurfaceVariant));
                p.drawText(QRectF(place(tx, trailing), 0, trailing, height()), Qt::AlignVCenter | Qt::AlignRight,
                    m_trailingText);
            }
            // The text ends one gap before the slot. In a 400 px row with a leading icon and a 50
            // px trailing text, it runs from 56 to 310, so it is 254 px wide.
            end = tx - gap;
        }
        // In a very narrow row the slots can overlap, which would make the width negative. At 0,
        // wrapLines() returns no lines and only the headline counts in the block height.
        const qreal textWidth = std::max<qreal>(0, end - start);
        const QFont headlineFont = font();
        const QFont supportingFont = TypeScale::font(TextStyle::bodyMedium);
        const int headlineHeight = TypeScale::lineHeight(TextStyle::bodyLarge);
        const int supportingHeight = TypeScale::lineHeight(TextStyle::bodyMedium);
        const QStringList supportingLines = wrapLines(m_supporting, supportingFont, textWidth, m_supportingLines);
        // Uses the lines actually produced, so a short text in a tall row is still centred
        // vertically as one block with its headline.
        const qreal blockHeight = headlineHeight + supportingLines.size() * supportingHeight;
        qreal y = (height() - blockHeight) / 2.0;
        const Qt::Alignment align = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);

        p.setFont(headlineFont);
        p.setPen(content(m_selected ? &ColorScheme::onSecondaryContainer : &ColorScheme::onSurface));
        p.drawText(QRectF(place(start, textWidth), y, textWidth, headlineHeight), align,
            fitText(QFontMetricsF(headlineFont), text(), textWidth));
        y += headlineHeight;
        p.setFont(supportingFont);
        p.setPen(content(&ColorScheme::onSurfaceVariant));
        for (const QString &line : supportingLines) {
            p.drawText(QRectF(place(start, textWidth), y, textWidth, supportingHeight), align, line);
            y += supportingHeight;
        }
        if (m_clickable)
            m_ink->paintFocusRing(p, QRectF(rect()).adjusted(3, 3, -3, -3), std::max<qreal>(0, m_radius - 3));
    }
}
